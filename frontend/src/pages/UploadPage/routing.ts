import {
  formatListText,
  isAcceptedDataFile,
  isFixedWidthData,
  isSetupFile,
  unsupportedFormatMessage,
} from "../../shared/upload/formats";

export type Route =
  | { kind: "error"; message: string }
  | { kind: "fixed-width"; data: File; setup: File }
  | { kind: "single"; file: File }
  | { kind: "batch"; files: File[]; skipped: string[] };

export function setupFileMessage(name: string): string {
  return `${name} is a setup file. It describes a fixed-width file's columns, but it has no data of its own. Drop it together with the matching .dat file.`;
}

/** Where a set of files goes: a setup-file error, a fixed-width pair, one file or a batch. */
export function routeFiles(files: File[]): Route | null {
  if (files.length === 0) return null;
  if (files.length === 1 && isSetupFile(files[0].name)) return { kind: "error", message: setupFileMessage(files[0].name) };
  if (files.length === 2) {
    const data = files.find((f) => isFixedWidthData(f.name));
    const setup = files.find((f) => isSetupFile(f.name));
    if (data && setup) return { kind: "fixed-width", data, setup };
  }
  const accepted = files.filter((f) => isAcceptedDataFile(f.name));
  const skipped = files.filter((f) => !isAcceptedDataFile(f.name)).map((f) => f.name);
  if (accepted.length === 0) return { kind: "single", file: files[0] };
  if (accepted.length === 1) return { kind: "single", file: accepted[0] };
  return { kind: "batch", files: accepted, skipped };
}

const MIB = 1024 * 1024;

/** Why one file cannot be taken, or null when it can. */
export function refuseFile(file: File, maxUploadBytes: number | null): string | null {
  if (!isAcceptedDataFile(file.name)) {
    return unsupportedFormatMessage([file.name], `Only ${formatListText()} files are supported.`);
  }
  if (maxUploadBytes !== null && file.size > maxUploadBytes) {
    return `This file is ${Math.round(file.size / MIB)}MB, which is larger than ORVEN can safely load on this machine (limit: ${Math.round(maxUploadBytes / MIB)}MB, based on your available RAM).`;
  }
  return null;
}

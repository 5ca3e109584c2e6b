import { pickFile } from "../shell/fileDialog";
import { rememberFilePath } from "./handOver";
import { spreadsheetFilter } from "./formats";

/** The asset-protocol address of a local file the shell admitted. */
export function assetUrl(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

export function lastPathSegment(path: string): string {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

/** Reads a native path into a file named after its last segment that remembers where it came from. */
export async function fileFromPath(path: string): Promise<File> {
  const res = await fetch(assetUrl(path));
  if (!res.ok) throw new Error(`could not read ${path}`);
  const blob = await res.blob();
  const file = new File([blob], lastPathSegment(path), { type: blob.type });
  rememberFilePath(file, path);
  return file;
}

/** Opens the native dialog with the spreadsheet filter; null when nothing was chosen. */
export async function pickDataFile(): Promise<File | null> {
  const path = await pickFile([spreadsheetFilter()]);
  if (!path) return null;
  return fileFromPath(path);
}

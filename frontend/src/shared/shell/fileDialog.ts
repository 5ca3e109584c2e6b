import { invoke, invokeRaw, isShell } from "./bridge";

export type FileFilter = [name: string, extensions: string[]];

export async function pickFile(filters: FileFilter[] = []): Promise<string | null> {
  if (!isShell()) return null;
  return (await invoke<string | null>("pick_file", { filters })) ?? null;
}

export async function pickFolder(): Promise<string | null> {
  if (!isShell()) return null;
  return (await invoke<string | null>("pick_folder")) ?? null;
}

export async function pickSavePath(defaultName: string, filters: FileFilter[] = []): Promise<string | null> {
  if (!isShell()) return null;
  return (await invoke<string | null>("pick_save_path", { defaultName, filters })) ?? null;
}

/** "Save a copy…" of a file the backend wrote: ask where, then let the shell copy it. */
export async function saveCopyTo(src: string | null | undefined, defaultName: string, filters: FileFilter[] = []): Promise<string | null> {
  if (!isShell() || !src) return null;
  const dest = await pickSavePath(defaultName, filters);
  if (!dest) return null;
  return (await invoke<string | null>("save_copy_to", { src, dest })) ?? null;
}

export const NO_NATIVE_SAVE = "no-native-save";

/** The bytes of a blob; FileReader covers engines whose Blob lacks arrayBuffer(). */
export function blobBytes(blob: Blob): Promise<ArrayBuffer> {
  if (typeof blob.arrayBuffer === "function") return blob.arrayBuffer();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

export class SaveIncompleteError extends Error {
  readonly code = "save-incomplete";
  constructor() {
    super("save incomplete");
    this.name = "SaveIncompleteError";
  }
}

/**
 * Saves bytes through the native save dialog. The body goes over as an
 * ArrayBuffer: posting a Blob to the shell's command scheme crashes the view.
 */
export async function saveBytesAs(blob: Blob, name: string, filters: FileFilter[] = []): Promise<string | null> {
  if (!isShell()) return NO_NATIVE_SAVE;
  const bytes = await blobBytes(blob);
  const reply = await invokeRaw<{ path?: string; bytes?: number } | null>("save_bytes_as", bytes, {
    "x-orven-name": encodeURIComponent(name),
    "x-orven-size": String(bytes.byteLength),
    "x-orven-filters": encodeURIComponent(JSON.stringify(filters)),
  });
  if (!reply || !reply.path) return null;
  if (typeof reply.bytes === "number" && reply.bytes !== bytes.byteLength) throw new SaveIncompleteError();
  return reply.path;
}

export async function revealInFolder(path: string): Promise<boolean> {
  if (!isShell()) return false;
  try {
    await invoke("reveal_item_in_dir", { path });
    return true;
  } catch {
    return false;
  }
}

export async function openDataFolder(): Promise<boolean> {
  if (!isShell()) return false;
  try {
    await invoke("open_data_folder");
    return true;
  } catch {
    return false;
  }
}

import { isShell } from "../../shared/shell/bridge";
import { pickDataFile } from "../../shared/upload/nativeFiles";
import { pastedTableFile } from "../../shared/upload/pasteTable";

export const READ_FAILED_TEXT = "Could not read the selected file.";
export const NO_TABLE_TEXT = "Clipboard didn’t contain a spreadsheet: opening the file picker instead.";
export const CLIPBOARD_FAILED_TEXT = "Could not read the clipboard. Choose a file instead.";

/** Chooses files: the native dialog in the shell, the page's file input in a browser. */
export async function chooseFiles(input: HTMLInputElement | null): Promise<{ files: File[] } | { error: string } | null> {
  if (!isShell()) {
    input?.click();
    return null;
  }
  try {
    const file = await pickDataFile();
    return file ? { files: [file] } : null;
  } catch {
    return { error: READ_FAILED_TEXT };
  }
}

export type PasteOutcome = { kind: "file"; file: File } | { kind: "no-table" } | { kind: "refused" } | { kind: "failed" };

/** Reads the clipboard as a table. A refused permission is silent. */
export async function readPastedTable(read: () => Promise<string> = () => navigator.clipboard.readText()): Promise<PasteOutcome> {
  let text: string;
  try {
    text = await read();
  } catch (e) {
    if (e instanceof Error && e.name === "NotAllowedError") return { kind: "refused" };
    return { kind: "failed" };
  }
  const file = pastedTableFile(text);
  return file ? { kind: "file", file } : { kind: "no-table" };
}

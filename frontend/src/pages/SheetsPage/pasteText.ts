import { splitCsvLine } from "../../shared/upload/pasteTable";

/** Pasted text as rows of cells: tabs or commas by the first line; otherwise one cell per line. */
export function splitPaste(text: string): string[][] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  while (lines.length && lines[lines.length - 1] === "") lines.pop();
  if (!lines.length) return [];
  const first = lines[0];
  if (first.includes("\t")) return lines.map((l) => l.split("\t"));
  if (first.includes(",")) return lines.map(splitCsvLine);
  return lines.filter((l) => l.trim() !== "").map((l) => [l]);
}

export const PASTE_NOT_SAVED = "This paste was not saved. The cells show it until you reload.";

export const PASTE_TEXT = {
  nothing: "Nothing to paste.",
  header: "The header row holds column names, not data. Paste into a data row instead.",
  tooWide: "The pasted block runs past the last column.",
};

/** The shortcut for pasting on this machine. */
export function pasteShortcut(platform = typeof navigator !== "undefined" ? navigator.platform : ""): string {
  return /Mac/i.test(platform) ? "⌘V" : "Ctrl+V";
}

const PLAIN_PASTES = new Set(["default-paste", "default-paste-rows", "default-paste-columns", "special-paste-value"]);

/** A menu paste that pastes values (formats, widths and formulas alone are not data). */
export function isPlainPaste(type: unknown): boolean {
  return type === undefined || type === null || PLAIN_PASTES.has(String(type));
}

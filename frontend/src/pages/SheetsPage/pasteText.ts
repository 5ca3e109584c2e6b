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

function splitCsvLine(line: string): string[] {
  const out: string[] = [];
  let cell = "";
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quoted) {
      if (ch === '"' && line[i + 1] === '"') {
        cell += '"';
        i++;
      } else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"' && cell === "") quoted = true;
    else if (ch === ",") {
      out.push(cell);
      cell = "";
    } else cell += ch;
  }
  out.push(cell);
  return out;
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

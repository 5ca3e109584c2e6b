const PLAIN_NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

/**
 * A value that is safe to paste into a spreadsheet: anything a spreadsheet
 * would run as a formula gets a leading apostrophe, and line breaks and tabs
 * become single spaces so the cell stays one cell.
 */
export function safeCell(value: unknown): string {
  if (value === null || value === undefined) return "";
  let text = String(value);
  const first = text[0];
  if (first === "=" || first === "@" || ((first === "+" || first === "-") && !PLAIN_NUMBER.test(text))) {
    text = `'${text}`;
  }
  return text.replace(/[\t\r\n]+/g, " ");
}

export function tsvRow(cells: unknown[]): string {
  return cells.map(safeCell).join("\t");
}

export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** Copies rich text where the browser can, plain text otherwise. */
export async function copyRich(html: string, plain: string): Promise<"rich" | "plain" | null> {
  if (typeof ClipboardItem !== "undefined" && navigator.clipboard?.write) {
    try {
      await navigator.clipboard.write([
        new ClipboardItem({
          "text/html": new Blob([html], { type: "text/html" }),
          "text/plain": new Blob([plain], { type: "text/plain" }),
        }),
      ]);
      return "rich";
    } catch {
      /* fall back to plain text */
    }
  }
  return (await copyText(plain)) ? "plain" : null;
}

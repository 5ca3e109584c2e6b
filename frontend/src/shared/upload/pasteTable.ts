/**
 * Splits one CSV line: a double quote that opens a cell groups it, a doubled quote
 * inside the group is a literal quote, and a quote inside an unquoted cell is text.
 */
export function splitCsvLine(line: string): string[] {
  const cells: string[] = [];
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
      cells.push(cell);
      cell = "";
    } else cell += ch;
  }
  cells.push(cell);
  return cells;
}

const count = (text: string, ch: string) => text.split(ch).length - 1;

/**
 * Reads clipboard text as a table: tab-separated when the first line has at
 * least as many tabs as commas, else comma-separated. Null when it is not a
 * table of at least two lines.
 */
export function parsePastedTable(text: string): string[][] | null {
  const lines = text
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .filter((l) => l.trim() !== "");
  if (lines.length < 2) return null;
  const tabs = count(lines[0], "\t");
  const commas = count(lines[0], ",");
  if (tabs > 0 && tabs >= commas) return lines.map((l) => l.split("\t"));
  if (commas > 0) return lines.map(splitCsvLine);
  return null;
}

export function csvCellText(cell: string): string {
  return /[",\n\r]/.test(cell) ? `"${cell.replace(/"/g, '""')}"` : cell;
}

export function tableToCsv(rows: string[][]): string {
  return rows.map((r) => r.map(csvCellText).join(",")).join("\n") + "\n";
}

const two = (n: number) => String(n).padStart(2, "0");

/** "Pasted data YYYY-MM-DD HH-MM-SS.csv" in local time. */
export function pastedFileName(at: Date = new Date()): string {
  const d = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  const t = `${two(at.getHours())}-${two(at.getMinutes())}-${two(at.getSeconds())}`;
  return `Pasted data ${d} ${t}.csv`;
}

/** The pasted text as a CSV file, or null when it holds no table. */
export function pastedTableFile(text: string, at: Date = new Date()): File | null {
  const rows = parsePastedTable(text);
  if (!rows) return null;
  return new File([tableToCsv(rows)], pastedFileName(at), { type: "text/csv" });
}

/** A CSV cell that a spreadsheet will not run as a formula. */
export function csvCell(value: unknown): string {
  if (value === null || value === undefined) return "";
  let text = String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
  return `"${text.replace(/"/g, '""')}"`;
}

export function fileSlug(text: string): string {
  return text.replace(/[^A-Za-z0-9_-]+/g, "_").replace(/^_+|_+$/g, "");
}

function yyyymmdd(d: Date): string {
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, "0")}${String(d.getDate()).padStart(2, "0")}`;
}

export function answerCsvName(dataset: string, question: string, date: Date = new Date()): string {
  const ds = fileSlug(dataset) || "dataset";
  const q = fileSlug(question.slice(0, 60)) || "answer";
  return `${ds}_${q}_${yyyymmdd(date)}.csv`;
}

export function csvHeaderLines(a: {
  datasetLabel?: string | null;
  question?: string | null;
  sql?: string | null;
  verified?: boolean;
  version?: string | null;
  truncated?: boolean;
  date?: Date;
}): string[] {
  const d = a.date ?? new Date();
  const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  const lines = [`# Dataset: ${a.datasetLabel || "unknown"}`, `# Question: ${a.question || "unknown"}`];
  if (a.sql) lines.push(`# Query: ${a.sql}`);
  lines.push(`# Exported by ORVEN ${a.version || "unknown"} on ${day}. Verified: ${a.verified ? "yes" : "no"}.`);
  if (a.truncated) lines.push("# This export is a saved partial result. There were more rows originally than were saved.");
  return lines.map(csvCell);
}

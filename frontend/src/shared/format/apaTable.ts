/** An APA-style results table and the formats it is copied in. */
export interface ApaTable {
  citation?: string | null;
  title?: string | null;
  columns?: string[] | null;
  rows?: unknown[][] | null;
  note?: string | null;
}

type CellFormat = (cell: unknown) => string;

const plainCell: CellFormat = (c) => (c === null || c === undefined ? "" : String(c));

function filled(s: string | null | undefined): string | null {
  const t = (s ?? "").trim();
  return t ? t : null;
}

/** Title, citation, headings and rows joined by tabs, then "Note. " + note. */
export function apaTableText(table: ApaTable, cell: CellFormat = plainCell): string {
  const lines: string[] = [];
  const title = filled(table.title);
  const citation = filled(table.citation);
  if (title) lines.push(title);
  if (citation) lines.push(citation);
  if (table.columns?.length) lines.push(table.columns.join("\t"));
  for (const row of table.rows ?? []) lines.push(row.map(cell).join("\t"));
  const note = filled(table.note);
  if (note) lines.push(`Note. ${note}`);
  return lines.join("\n");
}

function escapeHtml(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** The table as HTML in the APA look, for pasting into a word processor. */
export function apaTableHtml(table: ApaTable): string {
  const cols = table.columns ?? [];
  const caption = [filled(table.title), filled(table.citation)].filter(Boolean).join(". ");
  const cellStyle = "padding:2px 14px 2px 0;text-align:left";
  const head = cols.map((c) => `<th style="${cellStyle};border-top:1px solid #000;border-bottom:1px solid #000;font-weight:normal">${escapeHtml(c)}</th>`).join("");
  const rows = table.rows ?? [];
  const body = rows
    .map((r, i) => `<tr>${r.map((c) => `<td style="${cellStyle}${i === rows.length - 1 ? ";border-bottom:1px solid #000" : ""}">${escapeHtml(plainCell(c))}</td>`).join("")}</tr>`)
    .join("");
  const note = filled(table.note);
  const foot = note ? `<tfoot><tr><td colspan="${Math.max(1, cols.length)}" style="font-size:10pt;padding-top:6px"><i>Note.</i> ${escapeHtml(note)}</td></tr></tfoot>` : "";
  return (
    `<table style="font-family:'Times New Roman',serif;font-size:12pt;border-collapse:collapse">` +
    (caption ? `<caption style="text-align:left;font-weight:normal;padding-bottom:6px">${escapeHtml(caption)}</caption>` : "") +
    `<thead><tr>${head}</tr></thead><tbody>${body}</tbody>${foot}</table>`
  );
}

const LATEX_ESCAPES: Record<string, string> = {
  "\\": "\\textbackslash{}",
  "~": "\\textasciitilde{}",
  "^": "\\textasciicircum{}",
  "%": "\\%",
  $: "\\$",
  "#": "\\#",
  _: "\\_",
  "{": "\\{",
  "}": "\\}",
  "&": "\\&",
};

/** One pass, so the braces a replacement brings in are never escaped again. */
function escapeLatex(s: string): string {
  return s.replace(/[\\~^%$#_{}&]/g, (c) => LATEX_ESCAPES[c]);
}

/** The table as a LaTeX float with booktabs rules; empty without columns or rows. */
export function apaTableLatex(table: ApaTable): string {
  const cols = table.columns ?? [];
  const rows = table.rows ?? [];
  if (!cols.length || !rows.length) return "";
  const caption = [filled(table.title), filled(table.citation)].filter(Boolean).join(". ");
  const lines = ["\\begin{table}[htbp]", "\\centering"];
  if (caption) lines.push(`\\caption{${escapeLatex(caption)}}`);
  lines.push(`\\begin{tabular}{${"l".repeat(cols.length)}}`, "\\toprule", `${cols.map(escapeLatex).join(" & ")} \\\\`, "\\midrule");
  for (const r of rows) lines.push(`${r.map((c) => escapeLatex(plainCell(c))).join(" & ")} \\\\`);
  lines.push("\\bottomrule");
  const note = filled(table.note);
  if (note) lines.push(`\\multicolumn{${cols.length}}{l}{\\footnotesize \\textit{Note.} ${escapeLatex(note)}} \\\\`);
  lines.push("\\end{tabular}", "\\end{table}");
  return lines.join("\n");
}

/** The table in Markdown: bold title, italic citation, a pipe table and the note. */
export function apaTableMarkdown(table: ApaTable): string {
  const cell = (c: unknown) => plainCell(c).replace(/\r?\n|\r/g, " ").replace(/\|/g, "\\|");
  const parts: string[] = [];
  const title = filled(table.title);
  const citation = filled(table.citation);
  if (title) parts.push(`**${title}**`);
  if (citation) parts.push(`*${citation}*`);
  const cols = table.columns ?? [];
  if (cols.length) {
    const lines = [`| ${cols.map(cell).join(" | ")} |`, `| ${cols.map(() => "---").join(" | ")} |`, ...(table.rows ?? []).map((r) => `| ${r.map(cell).join(" | ")} |`)];
    if (parts.length) parts.push("");
    parts.push(lines.join("\n"));
  }
  const note = filled(table.note);
  if (note) {
    if (parts.length) parts.push("");
    parts.push(`*Note.* ${note}`);
  }
  return parts.join("\n");
}

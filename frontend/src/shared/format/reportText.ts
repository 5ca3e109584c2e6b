/** The answer followed by its caveat sentences; nothing when either is missing. */
export function methodsParagraph(text: string | null | undefined, caveats: string[] | null | undefined): string {
  const body = (text ?? "").trim();
  const notes = (caveats ?? []).map((c) => c.trim()).filter(Boolean);
  if (!body || notes.length === 0) return "";
  return [body, ...notes].join(" ");
}

function sentence(s: string | null | undefined): string | null {
  const t = (s ?? "").trim();
  if (!t) return null;
  return /[.!?]$/.test(t) ? t : `${t}.`;
}

/** A table's note for a report: title, citation and note, each ended with a period. */
export function apaNote(table: { title?: string | null; citation?: string | null; note?: string | null }): string {
  if (!(table.citation ?? "").trim() && !(table.note ?? "").trim()) return "";
  return [sentence(table.title), sentence(table.citation), sentence(table.note)].filter(Boolean).join(" ");
}

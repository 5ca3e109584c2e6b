import { ApiError, type ReplyOf } from "../../shared/api";

export type WritebackPlan = ReplyOf<"get", "/files/{file_id}/writeback/plan">;

export const baseName = (path: string | null | undefined) => (path ? (path.split(/[\\/]/).pop() ?? path) : "");

const n = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** The dialog's texts for a plan. */
export function planTexts(plan: WritebackPlan, mode: "beside" | "overwrite"): { title: string; intro: string; sheets: string[]; losses: string[]; confirm: string } {
  const file = baseName(plan.source_path);
  const title = mode === "overwrite" ? "Overwrite the original file?" : "Write a new file?";
  const intro =
    mode === "overwrite"
      ? `ORVEN will write the cleaned data directly into ${file}. A backup is made first, named ${baseName(plan.backup_path)}.`
      : `ORVEN will create ${baseName(plan.target_path)} next to ${file}. ${file} itself will not change.`;
  const sheets: string[] = [];
  if (!plan.is_csv) {
    if (plan.sheets_written.length) sheets.push(`Writing: ${plan.sheets_written.join(", ")}.`);
    if (plan.sheets_preserved.length) sheets.push(`${plan.sheets_preserved.join(", ")} ${plan.sheets_preserved.length === 1 ? "is" : "are"} carried over untouched.`);
  }
  const l = plan.losses;
  const losses: string[] = [];
  if (!plan.is_csv) {
    if (l.charts || l.images) {
      const items = l.charts + l.images;
      losses.push(`${n(l.charts, "chart", "charts")} and ${n(l.images, "image", "images")} cannot be kept: ORVEN's writer does not carry ${items === 1 ? "it" : "them"} over.`);
    }
    if (l.pivot_tables)
      losses.push(
        `${n(l.pivot_tables, "pivot table", "pivot tables")} will keep ${l.pivot_tables === 1 ? "its" : "their"} definition, but not ${l.pivot_tables === 1 ? "its" : "their"} cached values.`,
      );
    if (l.formulas_rewritten) losses.push(`${n(l.formulas_rewritten, "formula", "formulas")} in the sheet ORVEN is writing back will be replaced by the values it wrote.`);
    if (l.formulas_elsewhere)
      losses.push(
        `${n(l.formulas_elsewhere, "formula", "formulas")} elsewhere in the workbook will carry over as-is, but may show an outdated result if they refer to data ORVEN just changed.`,
      );
    if (losses.length === 0)
      losses.push(l.macros ? "This workbook has no formulas, charts or pivot tables to lose." : "This workbook has no formulas, charts, pivot tables or macros, so nothing will be lost.");
    if (l.macros) losses.push("This workbook's macros will be carried over.");
  }
  return { title, intro, sheets, losses, confirm: mode === "overwrite" ? "Overwrite this file" : "Write back" };
}

export function writtenMessage(mode: "beside" | "overwrite", r: { target_path: string; backup_written: boolean; backup_path?: string | null; sheets_written: string[] }): string {
  let text =
    mode === "overwrite"
      ? `ORVEN overwrote ${baseName(r.target_path)}.${r.backup_written && r.backup_path ? ` The previous version was saved as ${baseName(r.backup_path)}.` : ""}`
      : `ORVEN wrote ${baseName(r.target_path)}, next to the original file.`;
  if (r.sheets_written.length) text += ` Sheets written: ${r.sheets_written.join(", ")}.`;
  return text;
}

export function isRefusal(e: unknown, code: string): boolean {
  return e instanceof ApiError && (e.code === code || (typeof e.detail === "object" && e.detail !== null && "code" in e.detail && e.detail.code === code));
}

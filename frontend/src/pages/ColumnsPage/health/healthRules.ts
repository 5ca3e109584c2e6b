import { CONFIRMABLE_QUALITY_KINDS, type HealthIssue } from "../../../shared/health/useDataHealth";
import { count } from "../columns/columnsRules";

/** Issues the Clean page lists as findings. */
export function findings(issues: HealthIssue[] | null | undefined): HealthIssue[] {
  return (issues ?? []).filter((i) => i.kind !== "clean" && !(CONFIRMABLE_QUALITY_KINDS as readonly string[]).includes(i.kind));
}

/** The ring's colour: A and B good unless there are findings, C a warning, D and F danger. */
export function ringTone(grade: string, findingCount: number): "success" | "warning" | "danger" {
  if (grade === "A" || grade === "B") return findingCount > 0 ? "warning" : "success";
  if (grade === "C") return "warning";
  return "danger";
}

/** The empty-column threshold as typed: 10..99, with nonsense or 0 read as 50. */
export function thresholdValue(typed: string): number {
  const n = Number(typed);
  if (typed.trim() === "" || !Number.isFinite(n) || n === 0) return 50;
  return Math.min(99, Math.max(10, Math.round(n)));
}

const TRIGGERS: Record<string, string> = {
  ingest: "uploaded",
  refresh_from_file: "refreshed from file",
  janitor_apply: "cleaned in Clean",
  manual_refresh: "manual check",
};

export function triggerLabel(trigger: string | null | undefined): string {
  if (!trigger) return "recorded";
  return TRIGGERS[trigger] ?? trigger;
}

export interface ScoreEntry {
  score: number;
  triggered_by?: string | null;
  computed_at?: string | null;
}

/** The summary of a score history, newest first as the backend sends it. */
export function historySummary(entries: ScoreEntry[]): string {
  if (entries.length === 1) return `First recorded score: ${entries[0].score} (${triggerLabel(entries[0].triggered_by)})`;
  const oldest = entries[entries.length - 1];
  return `${oldest.score} → ${entries[0].score} over ${entries.length} recorded checks`;
}

/** Polyline points of a 72×20 sparkline, oldest to newest; null under two points. */
export function sparklinePoints(entries: ScoreEntry[], width = 72, height = 20): string | null {
  if (entries.length < 2) return null;
  const scores = [...entries].reverse().map((e) => e.score);
  const lo = Math.min(...scores);
  const range = Math.max(...scores) - lo || 1;
  return scores
    .map((s, i) => `${((i / (scores.length - 1)) * width).toFixed(1)},${(height - ((s - lo) / range) * height).toFixed(1)}`)
    .join(" ");
}

export interface MissingColumn {
  structural?: boolean;
  scope_rows?: number;
  fraction_missing?: number;
  missing?: number;
  missing_breakdown?: { count: number; label?: string | null; code?: unknown }[];
}
export interface MissingPattern {
  row_count: number;
  columns: Record<string, MissingColumn>;
  cross_column?: { complete_rows?: number; pairs?: { columns: string[]; flagged: boolean; text: string }[]; skipped_column_count?: number };
}

/** The sentences of the missing-data pattern card. */
export function missingPatternLines(p: MissingPattern, label: (c: string) => string): string[] {
  const lines: string[] = [];
  for (const [name, c] of Object.entries(p.columns ?? {})) {
    if (c.structural) {
      const pct = `${((c.fraction_missing ?? 0) * 100).toFixed(1)}%`;
      lines.push(
        `${label(name)} is recorded on one form only. Within that form's own ${c.scope_rows} rows, it is ${pct} missing (${c.missing} of ${c.scope_rows}). The Columns table below still shows the whole-dataset percentage for this column.`,
      );
    }
  }
  for (const [name, c] of Object.entries(p.columns ?? {})) {
    if (c.missing_breakdown?.length) {
      const parts = c.missing_breakdown.map((b) => `${b.count} ${b.label ? b.label : `code ${String(b.code)}`}`);
      lines.push(`${label(name)}'s missing values break down as declared in the source file: ${parts.join(", ")}.`);
    }
  }
  const cross = p.cross_column ?? {};
  lines.push(`${cross.complete_rows ?? 0} of ${p.row_count} rows have every column in this report filled in.`);
  const pairs = cross.pairs ?? [];
  const flagged = pairs.filter((x) => x.flagged);
  for (const f of flagged) lines.push(f.text);
  if (pairs.length > 0 && flagged.length === 0) {
    lines.push("No column tends to be missing alongside another: each column's missing values look independent of the others.");
  }
  const skipped = cross.skipped_column_count ?? 0;
  if (skipped > 0) lines.push(`Limited to the columns with the most missing values: ${skipped} more incomplete ${skipped === 1 ? "column" : "columns"} skipped for speed.`);
  return lines;
}

export interface KeyCheck {
  key_id: string;
  columns: string[];
  missing_columns?: string[];
  unique?: boolean | null;
  duplicate_row_count?: number;
  duplicate_group_count?: number;
  incomplete_rows?: number;
  fully_verified?: boolean;
  row_count?: number | null;
  duplicate_rows?: Record<string, unknown>[];
  duplicate_rows_truncated?: boolean;
}

const isAre = (n: number) => (n === 1 ? "is" : "are");

/** A declared key's status line and its tone. */
export function keyStatus(check: KeyCheck | null | undefined, label: (c: string) => string): { text: string; tone: string } {
  if (!check) return { text: "Not checked yet.", tone: "muted" };
  if (check.missing_columns?.length) {
    return { text: `This key names ${count(check.missing_columns.length, "column")} no longer in this dataset: ${check.missing_columns.map(label).join(", ")}.`, tone: "warning" };
  }
  const inc = check.incomplete_rows ?? 0;
  if (check.unique === false) {
    let text = `${count(check.duplicate_row_count ?? 0, "row")} share this key across ${count(check.duplicate_group_count ?? 0, "group")}.`;
    if (inc > 0) text += ` Another ${count(inc, "row")} ${isAre(inc)} missing part of the key and could not be checked.`;
    return { text, tone: "danger" };
  }
  if (check.fully_verified) return { text: `Unique across all ${check.row_count ?? 0} rows.`, tone: "success" };
  return { text: `No duplicates found, but ${count(inc, "row")} ${isAre(inc)} missing part of the key, so those rows aren't confirmed unique.`, tone: "warning" };
}

export interface KeySuggestion {
  columns: string[];
  sampled?: boolean;
  total_row_count?: number;
  row_count?: number;
  incomplete_rows?: number;
}

export function suggestionText(s: KeySuggestion, label: (c: string) => string): string {
  const n = s.total_row_count ?? s.row_count ?? 0;
  const span = s.sampled ? `a sample of ${n}` : `all ${n}`;
  return `${s.columns.map(label).join(" + ")} is unique across ${span} rows: is that the columns that identify one record here?`;
}

export function coverageText(search: { searched_all_columns?: boolean; candidate_columns?: number; total_columns?: number } | null, total: number): string | null {
  if (!search) return null;
  if (search.searched_all_columns) return `Checked all ${search.candidate_columns ?? total} eligible columns.`;
  return `Checked the ${search.candidate_columns ?? 0} most distinct of your ${search.total_columns ?? total} columns.`;
}

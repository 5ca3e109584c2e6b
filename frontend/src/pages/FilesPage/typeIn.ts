import { csvField } from "../../shared/charts/downloads";
import { sendUpload } from "../../shared/upload/uploadRequest";
import { followJob } from "../../shared/upload/followJob";

export type TypedColumnType = "text" | "integer" | "number" | "boolean" | "date" | "datetime";

export const TYPE_CHOICES: Array<{ value: TypedColumnType; label: string }> = [
  { value: "text", label: "Text" },
  { value: "integer", label: "Whole number" },
  { value: "number", label: "Decimal number" },
  { value: "boolean", label: "Yes / No" },
  { value: "date", label: "Date" },
  { value: "datetime", label: "Date and time" },
];

export interface TypedColumn {
  name: string;
  type: TypedColumnType;
  value: string;
}

export const NO_COLUMN_TEXT = "Add at least one column before creating the dataset.";
export const NO_VALUE_TEXT = "Type at least one value before creating the dataset.";
export const LOST_TEXT = "Lost connection to backend during processing. Check that the server is running.";
export const CREATE_FAILED_TEXT = "Could not create the dataset.";
export const POLL_INTERVAL_MS = 1_500;

/** The columns that count: named, and each name once (trimmed, ignoring case). */
export function usableColumns(columns: TypedColumn[]): TypedColumn[] {
  const seen = new Set<string>();
  const out: TypedColumn[] = [];
  for (const c of columns) {
    const name = c.name.trim();
    const key = name.toLowerCase();
    if (!name || seen.has(key)) continue;
    seen.add(key);
    out.push({ ...c, name });
  }
  return out;
}

export type TypedDataset = { ok: true; fileName: string; csv: string; typeOverrides: Record<string, TypedColumnType> } | { ok: false; error: string };

/** The two-line CSV (names, then the first row) and its column types, or why it cannot be made yet. */
export function typedDataset(name: string, columns: TypedColumn[]): TypedDataset {
  const cols = usableColumns(columns);
  if (cols.length === 0) return { ok: false, error: NO_COLUMN_TEXT };
  if (!cols.some((c) => c.value.trim() !== "")) return { ok: false, error: NO_VALUE_TEXT };
  const csv = `${cols.map((c) => csvField(c.name, ",")).join(",")}\n${cols.map((c) => csvField(c.value, ",")).join(",")}\n`;
  return {
    ok: true,
    fileName: `${name.trim() || "Untitled dataset"}.csv`,
    csv,
    typeOverrides: Object.fromEntries(cols.map((c) => [c.name, c.type])),
  };
}

/** Uploads a typed-in dataset and waits for its import; answers the new dataset's name or an error. */
export async function createTypedDataset(
  projectId: string,
  name: string,
  columns: TypedColumn[],
  signal?: AbortSignal,
): Promise<{ ok: true; name: string } | { ok: false; error: string }> {
  const made = typedDataset(name, columns);
  if (!made.ok) return made;
  const file = new File([made.csv], made.fileName, { type: "text/csv" });
  const start = await sendUpload({ file, projectId, headerRows: 1, wizardConfig: { type_overrides: made.typeOverrides } }, signal);
  if (start.kind === "refused" || start.kind === "unreachable") return { ok: false, error: start.message };
  if (start.kind !== "job") return { ok: false, error: CREATE_FAILED_TEXT };
  const end = await followJob(start.jobId, { intervalMs: POLL_INTERVAL_MS, tickTimeoutMs: 10_000, maxFailures: 3, signal });
  if (end.kind === "lost") return { ok: false, error: LOST_TEXT };
  if (end.kind === "done") {
    const result = (end.reading.result ?? {}) as { display_name?: unknown; dataset_name?: unknown };
    const created = typeof result.display_name === "string" ? result.display_name : typeof result.dataset_name === "string" ? result.dataset_name : made.fileName.replace(/\.csv$/, "");
    return { ok: true, name: created };
  }
  if (end.kind === "failed" || end.kind === "cancelled") return { ok: false, error: end.reading.error || CREATE_FAILED_TEXT };
  return { ok: false, error: CREATE_FAILED_TEXT };
}

import { api, type ReplyOf } from "../../../shared/api/api";
import { withTimeout } from "../../../shared/api/timeout";
import { extensionOf } from "../../../shared/upload/formats";
import type { HistoryMode, WizardConfig } from "./config";
import type { PreviewReply } from "./preview";

export type SheetList = ReplyOf<"post", "/janitor/sheets">;
/** A sheet of the list as the sheet rules read it: its name and whichever facts came. */
export type SheetInfo = Pick<SheetList["sheets"][number], "name"> & Partial<SheetList["sheets"][number]>;

export async function fetchSheets(file: File, signal?: AbortSignal): Promise<SheetList> {
  const form = new FormData();
  form.append("file", file);
  return api.post("/janitor/sheets", { body: form, signal });
}

const TEXT_PREVIEW_BYTES = 8 * 1024 * 1024;
const TEXT_FORMATS = ["csv", "tsv", "txt"];

/** What the preview reads: the head of a large text file is enough to show it. */
export function previewPart(file: File): File {
  if (!TEXT_FORMATS.includes(extensionOf(file.name)) || file.size <= TEXT_PREVIEW_BYTES) return file;
  return new File([file.slice(0, TEXT_PREVIEW_BYTES)], file.name, { type: file.type });
}

export async function fetchPreview(file: File, config: Partial<WizardConfig>, signal?: AbortSignal): Promise<PreviewReply> {
  const form = new FormData();
  form.append("file", previewPart(file));
  form.append("config", JSON.stringify(config));
  return api.post("/janitor/preview", { body: form, signal });
}

type ValidateColumns = ReplyOf<"post", "/janitor/validate-columns">;
/** Whether a file's width fits chat and import: the status always, the limits when the backend gave them. */
export type ColumnVerdict = Pick<ValidateColumns, "status"> & Partial<ValidateColumns>;

export async function validateColumns(datasetName: string, columnCount: number): Promise<ColumnVerdict | null> {
  try {
    return (await api.post("/janitor/validate-columns", { body: { dataset_name: datasetName, column_count: columnCount } })) ?? null;
  } catch {
    return null;
  }
}

export async function fetchHistoryMode(): Promise<HistoryMode | null> {
  try {
    return (await api.get("/settings/dataset-history-mode"))?.mode ?? null;
  } catch {
    return null;
  }
}

export async function fetchEmbedRowLimit(): Promise<number | null> {
  try {
    const v = (await api.get("/settings/embed-row-limit"))?.effective;
    return typeof v === "number" ? v : null;
  } catch {
    return null;
  }
}

export type BudgetPreview = ReplyOf<"get", "/projects/{project_id}/links/budget-preview">;

export async function fetchBudgetPreview(projectId: string, rows: number, cols: number, signal?: AbortSignal): Promise<BudgetPreview | null> {
  try {
    const reply = await api.get("/projects/{project_id}/links/budget-preview", {
      params: { path: { project_id: projectId }, query: { rows: Math.round(rows), cols: Math.round(cols) } },
      signal,
    });
    return reply ?? null;
  } catch {
    return null;
  }
}

export async function saveSummary(datasetName: string, summary: string): Promise<boolean> {
  try {
    const { signal, cleanup } = withTimeout(10_000);
    try {
      await api.patch("/janitor/summary", { body: { dataset_name: datasetName, summary }, signal });
    } finally {
      cleanup();
    }
    return true;
  } catch {
    return false;
  }
}

/** Something the import scan found worth a look. */
export type Finding = ReplyOf<"get", "/datasets/{dataset_id}/findings">["findings"][number];

export async function fetchFindings(datasetId: string | number, signal?: AbortSignal): Promise<Finding[] | null> {
  try {
    const reply = await api.get("/datasets/{dataset_id}/findings", { params: { path: { dataset_id: String(datasetId) } }, signal });
    return reply?.findings ?? [];
  } catch {
    return null;
  }
}

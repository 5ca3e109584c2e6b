import { errorText } from "../api/apiError";
import { apiFetch } from "../api/client";
import { ENGINE_UNREACHABLE_TEXT, isAbortError, isNetworkError } from "../api/errorMessages";
import { cancelUploadJob } from "./followJob";
import { filePathOf } from "./handOver";

export interface UploadFields {
  file: File;
  projectId?: string | null;
  wizardConfig?: unknown;
  headerRows?: number;
  sheet?: string;
  importGroup?: string;
  separator?: string;
  renameIfTaken?: boolean;
  siblingOf?: { datasetId: string; similarity: number } | null;
  linkDiscoveryOff?: boolean;
}

/** The multipart body of an upload, in the backend's field order, each only with a value. */
export function uploadForm(f: UploadFields): FormData {
  const form = new FormData();
  form.append("file", f.file);
  if (f.projectId) form.append("project_id", f.projectId);
  if (f.wizardConfig !== undefined) form.append("wizard_config", JSON.stringify(f.wizardConfig));
  form.append("header_rows", String(f.headerRows ?? 1));
  const path = filePathOf(f.file);
  if (path) form.append("source_path", path);
  if (f.sheet) form.append("sheet", f.sheet);
  if (f.importGroup) form.append("import_group", f.importGroup);
  if (f.separator) form.append("separator", f.separator);
  if (f.renameIfTaken) form.append("rename_if_taken", "true");
  if (f.siblingOf) {
    form.append("sibling_of_dataset_id", f.siblingOf.datasetId);
    form.append("sibling_similarity", String(f.siblingOf.similarity));
  }
  if (f.linkDiscoveryOff) form.append("link_discovery_off", "true");
  return form;
}

export const UPLOAD_FAILED_TEXT = "Upload failed. Try again in a moment.";

export type StartReply =
  | { kind: "job"; jobId: string }
  | { kind: "data"; data: Record<string, unknown> }
  /** `nameTaken`: the name is in use and a renamed copy may be uploaded; `alreadyCompleted`: this very file was imported before. */
  | { kind: "refused"; message: string; nameTaken: boolean; alreadyCompleted: boolean; code?: string }
  | { kind: "none" }
  | { kind: "unreachable"; message: string }
  | { kind: "aborted" };

/** Reads the reply of a request that starts a job (upload, fixed-width, append, refresh). */
export async function readStartReply(res: Response, fallback: string): Promise<StartReply> {
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = await res.json();
    if (typeof parsed === "object" && parsed !== null) body = parsed as Record<string, unknown>;
  } catch {
    /* an empty or broken body falls through to the texts below */
  }
  const detail = body.detail;
  if (!res.ok || body.success === false) {
    const d = typeof detail === "object" && detail !== null ? (detail as Record<string, unknown>) : null;
    const exists = res.status === 409 && d?.error === "dataset_exists";
    const code = typeof body.error_code === "string" ? body.error_code : typeof d?.code === "string" ? d.code : undefined;
    return {
      kind: "refused",
      code,
      message: errorText(body, fallback),
      nameTaken: exists && d?.already_completed !== true && d?.has_tracked_file !== true,
      alreadyCompleted: exists && d?.already_completed === true,
    };
  }
  const jobId = body.job_id ?? (body.data as Record<string, unknown> | undefined)?.job_id;
  if (typeof jobId === "string" && jobId) return { kind: "job", jobId };
  if (typeof body.data === "object" && body.data !== null) return { kind: "data", data: body.data as Record<string, unknown> };
  return { kind: "none" };
}

/**
 * POSTs a request that starts a job and reads its reply; network failures become the engine text.
 * It stays a plain request: uploads send multipart bodies, and callers act on a refusal's
 * detail (a name taken, a file imported before), which the reply reader above keeps in one place.
 */
export async function startJobRequest(path: string, body: BodyInit | null, signal: AbortSignal | undefined, fallback: string): Promise<StartReply> {
  try {
    const res = await apiFetch(path, { method: "POST", body, signal });
    return await readStartReply(res, fallback);
  } catch (e) {
    if (isAbortError(e)) return { kind: "aborted" };
    if (isNetworkError(e)) return { kind: "unreachable", message: ENGINE_UNREACHABLE_TEXT };
    return { kind: "refused", message: fallback, nameTaken: false, alreadyCompleted: false };
  }
}

/**
 * Starts an import. Stopping it while the request is under way does not cut the
 * request off: the backend may already have started the job, so the job is
 * cancelled as soon as its id arrives and nothing lands.
 */
export async function startImport(path: string, body: BodyInit, signal: AbortSignal | undefined, fallback: string): Promise<StartReply> {
  const reply = await startJobRequest(path, body, undefined, fallback);
  if (!signal?.aborted) return reply;
  if (reply.kind === "job") cancelUploadJob(reply.jobId);
  return { kind: "aborted" };
}

/** POST /janitor/upload. */
export function sendUpload(fields: UploadFields, signal?: AbortSignal): Promise<StartReply> {
  return startImport("/janitor/upload", uploadForm(fields), signal, UPLOAD_FAILED_TEXT);
}

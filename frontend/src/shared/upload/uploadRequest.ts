import { requestEnvelope } from "../api/api";
import { ApiError, errorText } from "../api/apiError";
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

/** What a refused job start says: the backend's sentence (or `fallback`), its code, and whether the name was taken. */
function refusal(status: number, body: Record<string, unknown>, fallback: string): StartReply {
  const detail = body.detail;
  const d = typeof detail === "object" && detail !== null ? (detail as Record<string, unknown>) : null;
  const exists = status === 409 && d?.error === "dataset_exists";
  const code = typeof body.error_code === "string" ? body.error_code : typeof d?.code === "string" ? d.code : undefined;
  return {
    kind: "refused",
    code,
    message: errorText(body, fallback),
    nameTaken: exists && d?.already_completed !== true && d?.has_tracked_file !== true,
    alreadyCompleted: exists && d?.already_completed === true,
  };
}

/** What an accepted job start answered: the job's id, or the data of a start that finished at once. */
function started(body: Record<string, unknown>): StartReply {
  const data = typeof body.data === "object" && body.data !== null ? (body.data as Record<string, unknown>) : null;
  const jobId = body.job_id ?? data?.job_id;
  if (typeof jobId === "string" && jobId) return { kind: "job", jobId };
  if (data) return { kind: "data", data };
  return { kind: "none" };
}

/**
 * POSTs a request that starts a job (upload, fixed-width, append, refresh) and reads its
 * reply; network failures become the engine text. The routes are named by the caller
 * (a file's or a sheet's path), and callers act on a refusal's detail (a name taken, a
 * file imported before), which is read here in one place.
 */
export async function startJobRequest(path: string, body: FormData | object | null, signal: AbortSignal | undefined, fallback: string): Promise<StartReply> {
  try {
    return started(await requestEnvelope("post", path, { body: body ?? undefined, signal }));
  } catch (e) {
    if (isAbortError(e)) return { kind: "aborted" };
    if (e instanceof ApiError && e.status > 0) return refusal(e.status, e.body ?? {}, fallback);
    if (isNetworkError(e) || (e instanceof ApiError && e.detail === "unreachable")) return { kind: "unreachable", message: ENGINE_UNREACHABLE_TEXT };
    return { kind: "refused", message: fallback, nameTaken: false, alreadyCompleted: false };
  }
}

/**
 * Starts an import. Stopping it while the request is under way does not cut the
 * request off: the backend may already have started the job, so the job is
 * cancelled as soon as its id arrives and nothing lands.
 */
export async function startImport(path: string, body: FormData, signal: AbortSignal | undefined, fallback: string): Promise<StartReply> {
  const reply = await startJobRequest(path, body, undefined, fallback);
  if (!signal?.aborted) return reply;
  if (reply.kind === "job") cancelUploadJob(reply.jobId);
  return { kind: "aborted" };
}

/** POST /janitor/upload. */
export function sendUpload(fields: UploadFields, signal?: AbortSignal): Promise<StartReply> {
  return startImport("/janitor/upload", uploadForm(fields), signal, UPLOAD_FAILED_TEXT);
}

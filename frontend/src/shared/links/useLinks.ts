import { useCallback, useEffect } from "react";
import { isRecord, listOf } from "../api/checked";
import { api, ApiError, asApiError, invalidateApiCache, useApiQuery, type ReplyOf } from "../api";
import { useEnrichment } from "../enrichment/EnrichmentContext";
import { useToast } from "../toast/ToastContext";
import type { DatasetId, LabelConflict, LinkRecord } from "./types";

export const LINKS_STATUSES = "proposed,confirmed,stale";

export interface ConfirmBody {
  override_budget?: boolean;
  columns?: string[];
  overwrite_labels?: boolean;
}

export interface ManyResult {
  id: DatasetId;
  ok: boolean;
  error?: string | null;
}

/** A code list refused because it would change labels that already exist. */
export class LabelConflictError extends Error {
  readonly conflicts: LabelConflict[];
  constructor(message: string, conflicts: LabelConflict[]) {
    super(message);
    this.name = "LabelConflictError";
    this.conflicts = conflicts;
  }
}

const isLabelConflict = (c: unknown): c is LabelConflict => isRecord(c) && typeof c.column === "string";

/** The conflicts a 409 reply to a confirm carries, or null for any other failure. */
export function labelConflictsOf(error: unknown): LabelConflictError | null {
  if (!(error instanceof ApiError) || error.status !== 409) return null;
  const detail = error.detail;
  if (typeof detail !== "object" || detail === null || !("conflicts" in detail) || !Array.isArray(detail.conflicts)) return null;
  const text = "message" in detail ? detail.message : null;
  const message = typeof text === "string" && text.trim() !== "" ? text : "This code list would change existing labels.";
  return new LabelConflictError(message, listOf(detail.conflicts, isLabelConflict));
}

const NO_LINKS: LinkRecord[] = [];
// Link ids are the backend's own strings; they go back as they came.
const linkIds = (ids: DatasetId[]) => ids as string[];
const link = (id: DatasetId) => ({ params: { path: { link_id: String(id) } } });

/** A failure with the operation's own text in front of the backend's reason. */
function failure(text: string, error: unknown): ApiError {
  const e = asApiError(error);
  const reason = e.message && e.message !== text ? `: ${e.message}` : "";
  return new ApiError(`${text}${reason}`, e.status, e.detail, e.code);
}

export interface LinksState {
  links: LinkRecord[];
  loading: boolean;
  error: string | null;
  reload: () => void;
  confirm: (id: DatasetId, body?: ConfirmBody) => Promise<void>;
  reject: (id: DatasetId) => Promise<void>;
  rebuild: (id: DatasetId) => Promise<void>;
  unlink: (id: DatasetId) => Promise<void>;
  unlinkImpact: (id: DatasetId) => Promise<{ chart_count?: number | null; board_count?: number | null }>;
  confirmMany: (ids: DatasetId[]) => Promise<ManyResult[]>;
  rejectMany: (ids: DatasetId[]) => Promise<ManyResult[]>;
}

/**
 * The project's dataset links and the actions on them. Every change drops the
 * cached project replies (datasets change with links) and reads the links again.
 */
export function useLinks(projectId: DatasetId | null | undefined): LinksState {
  const { toast } = useToast();
  const { linksRefreshNeeded, setLinksRefreshNeeded } = useEnrichment();
  const on = projectId !== null && projectId !== undefined;
  // The address keeps the status list as one comma-separated value, as the backend reads it.
  const read = useApiQuery<ReplyOf<"get", "/projects/{project_id}/links">>(
    on ? `/projects/${encodeURIComponent(String(projectId))}/links?status=${LINKS_STATUSES}` : null,
  );
  const links: LinkRecord[] = on && Array.isArray(read.data) ? read.data : NO_LINKS;
  // Before the first reply the links count as loading.
  const loading = on && (read.loading || (read.data === undefined && read.error === null));
  const error = on && read.error ? "Could not load dataset links." : null;
  const { reload } = read;

  useEffect(() => {
    if (!linksRefreshNeeded) return;
    setLinksRefreshNeeded(false);
    reload();
  }, [linksRefreshNeeded, setLinksRefreshNeeded, reload]);

  const changed = useCallback(() => invalidateApiCache("/projects/"), []);

  /** Runs one change; a success drops the project caches, a failure carries the operation's text. */
  const run = useCallback(
    async <T>(text: string, request: () => Promise<T>): Promise<T | undefined> => {
      let data: T | undefined;
      try {
        data = await request();
      } catch (e) {
        throw labelConflictsOf(e) ?? failure(text, e);
      }
      changed();
      return data;
    },
    [changed],
  );

  const confirm = useCallback(
    async (id: DatasetId, body: ConfirmBody = {}) =>
      void (await run("Could not confirm this link", () =>
        api.post("/links/{link_id}/confirm", { ...link(id), body }),
      )),
    [run],
  );

  const reject = useCallback(
    async (id: DatasetId) =>
      void (await run("Could not dismiss this link", () => api.post("/links/{link_id}/reject", link(id)))),
    [run],
  );

  const rebuild = useCallback(
    async (id: DatasetId) => {
      const data = await run("Could not rebuild this link", () =>
        api.post("/links/{link_id}/rebuild", { ...link(id), body: {} }),
      );
      if (data?.follow_notice) toast({ variant: "warning", message: data.follow_notice, duration: 0 });
    },
    [run, toast],
  );

  const unlink = useCallback(
    async (id: DatasetId) =>
      void (await run("Could not remove this link", () => api.delete("/links/{link_id}", link(id)))),
    [run],
  );

  const unlinkImpact = useCallback(async (id: DatasetId) => {
    try {
      return (await api.get("/links/{link_id}/unlink-impact", link(id))) ?? {};
    } catch (e) {
      throw failure("Could not check this link", e);
    }
  }, []);

  const confirmMany = useCallback(
    async (ids: DatasetId[]) => {
      const data = await run("Could not confirm these links", () =>
        api.post("/links/confirm-many", { body: { link_ids: linkIds(ids) } }),
      );
      return Array.isArray(data?.results) ? data.results : [];
    },
    [run],
  );
  const rejectMany = useCallback(
    async (ids: DatasetId[]) => {
      const data = await run("Could not dismiss these links", () =>
        api.post("/links/reject-many", { body: { link_ids: linkIds(ids) } }),
      );
      return Array.isArray(data?.results) ? data.results : [];
    },
    [run],
  );

  return { links, loading, error, reload, confirm, reject, rebuild, unlink, unlinkImpact, confirmMany, rejectMany };
}

import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError, apiJson, asApiError, invalidateApiCache, subscribeApiCache, matchesCachePrefix } from "../api";
import { useEnrichment } from "../enrichment/EnrichmentContext";
import { useToast } from "../toast/ToastContext";
import type { DatasetId, LabelConflict, LinkRecord } from "./types";

export const LINKS_STATUSES = "proposed,confirmed,stale";

export const linksPath = (projectId: DatasetId) =>
  `/projects/${encodeURIComponent(String(projectId))}/links?status=${LINKS_STATUSES}`;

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

/** The conflicts a 409 reply to a confirm carries, or null for any other failure. */
export function labelConflictsOf(error: unknown): LabelConflictError | null {
  if (!(error instanceof ApiError) || error.status !== 409) return null;
  const detail = error.detail;
  if (typeof detail !== "object" || detail === null) return null;
  const d = detail as { conflicts?: unknown; message?: unknown };
  if (!Array.isArray(d.conflicts)) return null;
  const message = typeof d.message === "string" && d.message.trim() !== "" ? d.message : "This code list would change existing labels.";
  return new LabelConflictError(message, d.conflicts as LabelConflict[]);
}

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
  const [links, setLinks] = useState<LinkRecord[]>([]);
  const [loading, setLoading] = useState(projectId !== null && projectId !== undefined);
  const [error, setError] = useState<string | null>(null);
  const [epoch, setEpoch] = useState(0);
  const current = useRef(0);

  const reload = useCallback(() => setEpoch((n) => n + 1), []);

  useEffect(() => {
    if (projectId === null || projectId === undefined) {
      setLinks([]);
      setLoading(false);
      return;
    }
    const ticket = ++current.current;
    setLoading(true);
    apiJson<LinkRecord[]>(`/projects/${encodeURIComponent(String(projectId))}/links?status=${LINKS_STATUSES}`).then(
      (body) => {
        if (ticket !== current.current) return;
        setLinks(Array.isArray(body.data) ? body.data : []);
        setError(null);
        setLoading(false);
      },
      () => {
        if (ticket !== current.current) return;
        setError("Could not load dataset links.");
        setLoading(false);
      },
    );
  }, [projectId, epoch]);

  // A change made elsewhere (another panel, a delete) reads the links again.
  useEffect(() => {
    if (projectId === null || projectId === undefined) return;
    const path = linksPath(projectId);
    return subscribeApiCache((prefix) => {
      if (matchesCachePrefix(path, prefix)) reload();
    });
  }, [projectId, reload]);

  useEffect(() => {
    if (!linksRefreshNeeded) return;
    setLinksRefreshNeeded(false);
    reload();
  }, [linksRefreshNeeded, setLinksRefreshNeeded, reload]);

  const changed = useCallback(() => invalidateApiCache("/projects/"), []);

  /** Runs one change; a success drops the project caches, a failure carries the operation's text. */
  const run = useCallback(
    async <T>(text: string, request: () => Promise<{ data?: T }>): Promise<T | undefined> => {
      let data: T | undefined;
      try {
        data = (await request()).data;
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
        apiJson(`/links/${encodeURIComponent(String(id))}/confirm`, { method: "POST", body: JSON.stringify(body) }),
      )),
    [run],
  );

  const reject = useCallback(
    async (id: DatasetId) =>
      void (await run("Could not dismiss this link", () => apiJson(`/links/${encodeURIComponent(String(id))}/reject`, { method: "POST", body: "{}" }))),
    [run],
  );

  const rebuild = useCallback(
    async (id: DatasetId) => {
      const data = await run("Could not rebuild this link", () =>
        apiJson<{ follow_notice?: string | null }>(`/links/${encodeURIComponent(String(id))}/rebuild`, { method: "POST", body: "{}" }),
      );
      if (data?.follow_notice) toast({ variant: "warning", message: data.follow_notice, duration: 0 });
    },
    [run, toast],
  );

  const unlink = useCallback(
    async (id: DatasetId) =>
      void (await run("Could not remove this link", () => apiJson(`/links/${encodeURIComponent(String(id))}`, { method: "DELETE" }))),
    [run],
  );

  const unlinkImpact = useCallback(async (id: DatasetId) => {
    try {
      const body = await apiJson<{ chart_count?: number | null; board_count?: number | null }>(
        `/links/${encodeURIComponent(String(id))}/unlink-impact`,
      );
      return body.data ?? {};
    } catch (e) {
      throw failure("Could not check this link", e);
    }
  }, []);

  const confirmMany = useCallback(
    async (ids: DatasetId[]) => {
      const data = await run("Could not confirm these links", () =>
        apiJson<{ results?: ManyResult[] }>("/links/confirm-many", { method: "POST", body: JSON.stringify({ link_ids: ids }) }),
      );
      return Array.isArray(data?.results) ? data.results : [];
    },
    [run],
  );
  const rejectMany = useCallback(
    async (ids: DatasetId[]) => {
      const data = await run("Could not dismiss these links", () =>
        apiJson<{ results?: ManyResult[] }>("/links/reject-many", { method: "POST", body: JSON.stringify({ link_ids: ids }) }),
      );
      return Array.isArray(data?.results) ? data.results : [];
    },
    [run],
  );

  return { links, loading, error, reload, confirm, reject, rebuild, unlink, unlinkImpact, confirmMany, rejectMany };
}

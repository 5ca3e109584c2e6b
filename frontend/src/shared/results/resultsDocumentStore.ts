import { ACTIVE_PROJECT_KEY, api, type ReplyOf } from "../api";
import { readStored, writeStored } from "../storage";
import { entryKey, freshId, mergeOnConflict, mergeOnLoad, parseEntries, unionEntries } from "./resultsMerge";
import type { DatasetState, ResultTable, ResultsDocument, ResultsEntry, ResultsStatus } from "./resultsTypes";

export const LOCAL_DOC_PREFIX = "orven-results-doc::";
export const LOST_DOC_PREFIX = "orven-results-doc-lost::";
export const MOVED_DOC_PREFIX = "orven-results-doc-moved::";
export const SAVE_DELAY_MS = 400;
export const MAX_SAVE_ATTEMPTS = 5;
export const KEEPALIVE_LIMIT = 60_000;
const NO_PROJECT = "none";

export type SaveReply =
  | { saved: true; version: number }
  | { saved: false; reason: string; current?: ResultsDocument };

export interface ResultsTransport {
  load(project: string): Promise<ResultsDocument>;
  save(project: string, body: { entries: ResultsEntry[]; base_version: number }, keepalive: boolean): Promise<SaveReply>;
}

type KeptEntry = ReplyOf<"get", "/projects/{project_id}/results-document">["entries"][number];

/** A kept entry as the backend holds it, read as the page's entry: a text it kept as null reads as empty. */
const entryOf = ({ datasetState, ...e }: KeptEntry): ResultsEntry => ({
  ...e,
  table: { ...e.table, title: e.table.title ?? "", citation: e.table.citation ?? "", note: e.table.note ?? "" },
  ...(datasetState ? { datasetState } : {}),
});

export const backendTransport: ResultsTransport = {
  async load(project) {
    const doc = await api.get("/projects/{project_id}/results-document", { params: { path: { project_id: project } } });
    return { entries: (doc?.entries ?? []).map(entryOf), version: doc?.version ?? 0 };
  },
  async save(project, body, keepalive) {
    const reply = await api.put("/projects/{project_id}/results-document", {
      params: { path: { project_id: project } },
      body,
      keepalive,
    });
    if (!reply) throw new Error("The Results document could not be saved.");
    if (reply.saved) return reply;
    return { saved: false, reason: reply.reason, current: { entries: reply.current.entries.map(entryOf), version: reply.current.version } };
  },
};

/** The fields a report or export carries for an entry's dataset state. */
export interface EntryExportFields {
  dataset_step?: string;
  dataset_rows?: number;
  dataset_step_settings_only?: boolean;
  dataset_id?: string;
  dataset_op_id?: string | number;
}

export function entryExportFields(e: ResultsEntry): EntryExportFields {
  const s = e.datasetState;
  if (!s) return {};
  const out: EntryExportFields = {};
  if (s.step !== undefined) out.dataset_step = s.step;
  if (s.rows !== undefined) out.dataset_rows = s.rows;
  if (s.settingsOnly !== undefined) out.dataset_step_settings_only = s.settingsOnly;
  if (s.datasetId !== undefined && s.opId !== undefined) {
    out.dataset_id = s.datasetId;
    out.dataset_op_id = s.opId;
  }
  return out;
}

export interface ResultsSnapshot {
  entries: ResultsEntry[];
  status: ResultsStatus;
  lost: boolean;
  project: string | null;
}

/**
 * The project's Results document as this window sees it. The backend holds the
 * document; this keeps the shown list, saves each change shortly after it is made
 * against the version it started from, and merges when another window saved first.
 * Copies left in local storage by older builds are merged in once and then removed.
 */
export class ResultsDocumentStore {
  private project: string | null = null;
  private generation = 0;
  private snap: ResultsSnapshot = { entries: [], status: "ok", lost: false, project: null };
  private listeners = new Set<() => void>();
  private base: ResultsEntry[] = [];
  private baseVersion = 0;
  private loaded = false;
  private loading: Promise<void> | null = null;
  private removedBeforeLoad = new Set<string>();
  private clearedBeforeLoad = false;
  private changedBeforeLoad = false;
  private localPending = false;
  private tookOverNone = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private queue: Promise<void> = Promise.resolve();
  private lastId = -Infinity;

  constructor(
    private transport: ResultsTransport = backendTransport,
    private activeProject: () => string | null = () => readStored(ACTIVE_PROJECT_KEY) || null,
  ) {}

  // -- reading ---------------------------------------------------------------
  subscribe = (listener: () => void): (() => void) => {
    this.sync();
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): ResultsSnapshot => this.snap;

  /** Follows the active project: call when it may have changed. */
  sync(): void {
    const now = this.activeProject();
    if (now !== this.project || this.snap.project !== now || this.generation === 0) this.switchTo(now);
  }

  // -- changes ---------------------------------------------------------------
  add(table: ResultTable, datasetName: string): number {
    this.sync();
    const ids = this.snap.entries.map((e) => e.id);
    if (Number.isFinite(this.lastId)) ids.push(this.lastId);
    const id = freshId(ids);
    this.lastId = id;
    const entry: ResultsEntry = { id, table, addedAt: Date.now(), datasetName };
    this.change([...this.snap.entries, entry]);
    return id;
  }

  setDatasetState(id: number, state: DatasetState): void {
    const hasStep = typeof state.step === "string" && state.step !== "";
    const hasRows = typeof state.rows === "number" && Number.isInteger(state.rows);
    if (!hasStep && !hasRows) return;
    if (!this.snap.entries.some((e) => e.id === id)) return;
    this.change(this.snap.entries.map((e) => (e.id === id ? { ...e, datasetState: { ...state } } : e)));
  }

  remove(id: number): void {
    const gone = this.snap.entries.find((e) => e.id === id);
    if (!gone) return;
    if (!this.loaded) this.removedBeforeLoad.add(entryKey(gone));
    this.change(this.snap.entries.filter((e) => e.id !== id));
  }

  clear(): void {
    if (!this.loaded) this.clearedBeforeLoad = true;
    this.change([]);
  }

  clearLost(): void {
    writeStored(LOST_DOC_PREFIX + (this.project ?? NO_PROJECT), null);
    this.set({ lost: false });
  }

  /** Sends a scheduled save at once, kept alive past the page's end when small enough. */
  flush(keepalive: boolean): void {
    if (this.timer === null || this.project === null) return;
    clearTimeout(this.timer);
    this.timer = null;
    const body = { entries: this.snap.entries, base_version: this.baseVersion };
    if (keepalive && JSON.stringify(body).length >= KEEPALIVE_LIMIT) {
      this.set({ status: "failed" });
      this.enqueueSave(false);
      return;
    }
    this.enqueueSave(keepalive);
  }

  /** Resolves once every queued request has finished (tests and page teardown). */
  settled(): Promise<void> {
    return Promise.all([this.loading ?? Promise.resolve(), this.queue]).then(() => undefined);
  }

  // -- internals -------------------------------------------------------------
  private set(patch: Partial<ResultsSnapshot>): void {
    this.snap = { ...this.snap, ...patch };
    for (const l of [...this.listeners]) l();
  }

  private change(entries: ResultsEntry[]): void {
    this.set({ entries });
    if (this.project === null) {
      this.set({ status: "failed" });
      return;
    }
    if (!this.loaded) {
      this.changedBeforeLoad = true;
      if (!this.loading) this.startLoad();
      return;
    }
    this.schedule();
  }

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.enqueueSave(false);
    }, SAVE_DELAY_MS);
  }

  private switchTo(project: string | null): void {
    // A save still waiting for the old project goes out now, for that project.
    if (this.timer !== null) this.flush(false);
    this.generation += 1;
    this.project = project;
    this.base = [];
    this.baseVersion = 0;
    this.loaded = false;
    this.loading = null;
    this.removedBeforeLoad = new Set();
    this.clearedBeforeLoad = false;
    this.changedBeforeLoad = false;
    this.localPending = false;
    this.tookOverNone = false;
    const key = project ?? NO_PROJECT;
    let lost = readStored(LOST_DOC_PREFIX + key) === "1";
    let entries: ResultsEntry[] = [];
    if (project !== null) {
      const own = this.readLocal(key);
      if (own === "lost") lost = true;
      else if (own) entries = unionEntries(entries, own);
      const moved = readStored(MOVED_DOC_PREFIX + NO_PROJECT);
      if (moved === null || moved === project) {
        const none = this.readLocal(NO_PROJECT);
        if (none !== "lost" && none && none.length) {
          entries = unionEntries(entries, none);
          writeStored(MOVED_DOC_PREFIX + NO_PROJECT, project);
          this.tookOverNone = true;
        }
      }
      this.localPending = entries.length > 0;
    }
    this.snap = { entries, status: "ok", lost, project };
    for (const l of [...this.listeners]) l();
    if (project !== null) this.startLoad();
  }

  /** A project's local copy: entries, null when none is waiting, "lost" when unreadable. */
  private readLocal(key: string): ResultsEntry[] | null | "lost" {
    if (readStored(MOVED_DOC_PREFIX + key) === "done") return null;
    const text = readStored(LOCAL_DOC_PREFIX + key);
    if (text === null) return null;
    const entries = parseEntries(text);
    if (entries === null) {
      writeStored(LOST_DOC_PREFIX + key, "1");
      writeStored(LOCAL_DOC_PREFIX + key, null);
      return "lost";
    }
    return entries;
  }

  private startLoad(): void {
    const project = this.project;
    if (project === null) return;
    const gen = this.generation;
    this.loading = this.transport.load(project).then(
      (doc) => {
        if (gen !== this.generation) return;
        const merged = mergeOnLoad(doc.entries, this.snap.entries, this.removedBeforeLoad, this.clearedBeforeLoad);
        this.base = doc.entries;
        this.baseVersion = doc.version;
        this.loaded = true;
        this.loading = null;
        const differs = JSON.stringify(merged) !== JSON.stringify(doc.entries);
        this.set({ entries: merged, status: "ok" });
        if (differs || this.localPending || this.changedBeforeLoad) this.enqueueSave(false);
      },
      () => {
        if (gen !== this.generation) return;
        this.loading = null;
        this.set({ status: "failed" });
      },
    );
  }

  private enqueueSave(keepalive: boolean): void {
    const project = this.project;
    if (project === null) return;
    const gen = this.generation;
    const asItStands = this.snap.entries;
    // A save of a project no longer shown is sent once, as it stood when it was queued.
    const run = () => this.saveLoop(project, gen, keepalive, gen === this.generation ? this.snap.entries : asItStands);
    this.queue = this.queue.then(run, run);
  }

  private async saveLoop(project: string, gen: number, keepalive: boolean, start: ResultsEntry[]): Promise<void> {
    let entries = start;
    let base = this.baseVersion;
    const pendingLocal = this.localPending;
    const tookOverNone = this.tookOverNone;
    for (let attempt = 1; attempt <= MAX_SAVE_ATTEMPTS; attempt++) {
      let reply: SaveReply;
      try {
        reply = await this.transport.save(project, { entries, base_version: base }, keepalive);
      } catch {
        if (gen === this.generation) this.set({ status: "failed" });
        return;
      }
      if (gen !== this.generation) return;
      if (reply.saved) {
        this.base = entries;
        this.baseVersion = reply.version;
        if (pendingLocal) {
          writeStored(LOCAL_DOC_PREFIX + project, null);
          writeStored(MOVED_DOC_PREFIX + project, "done");
          if (tookOverNone) writeStored(LOCAL_DOC_PREFIX + NO_PROJECT, null);
          this.localPending = false;
        }
        this.set({ status: "ok" });
        return;
      }
      if (reply.reason !== "conflict" || !reply.current) break;
      const merged = mergeOnConflict(this.base, this.snap.entries, reply.current.entries);
      this.base = reply.current.entries;
      this.baseVersion = reply.current.version;
      this.set({ entries: merged });
      entries = merged;
      base = reply.current.version;
    }
    if (gen === this.generation) this.set({ status: "failed" });
  }
}

/**
 * The rules behind the frame's notices, kept apart from the components so that
 * each can be read (and checked) on its own: which banners show, what they say,
 * when a dismissal still holds, and how background work is worded.
 */
import { recordOf } from "../../shared/api/checked";
import type { HealthData } from "../../shared/backend/healthData";
import type { QueueJob, QueueProgress } from "../../shared/enrichment/EnrichmentContext";
import { formatBytes } from "../../shared/format/numbers";
import type { DeepRun } from "../../shared/deepRuns/deepRunFeed";

/** "(s)" and "is/are" by count: singular for exactly one. */
export const countWord = (n: number, one: string, many: string) => (n === 1 ? one : many);
export const plural = (n: number, word: string) => `${n} ${countWord(n, word, `${word}s`)}`;

// -- system banners --------------------------------------------------------------

export type BannerTone = "warning" | "danger";

export interface SystemBanner {
  key: string;
  tone: BannerTone;
  title: string;
  body: string;
  /** "save" for the banners with "Try saving now": raw replies or through the envelope. */
  save?: "raw" | "envelope";
  /** Present on dismissable banners: the content a dismissal is stored for. */
  dismissKey?: string;
  missing?: string[];
}

export interface DegradedEntry {
  capability: string;
  message: string;
}

export const SAVE_STALL_MIN_BYTES = 1_024;
export const DEGRADED_DISMISSED_KEY = "orven-degraded-dismissed";
export const WAL_SET_ASIDE_DISMISSED_KEY = "orven-wal-set-aside-dismissed";

/** The pending size of a stalled save: " 2.4 MB of", " 12 KB of", or "" when unknown. */
export function pendingSizeText(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes)) return "";
  if (bytes >= 1024 * 1024) return ` ${(bytes / (1024 * 1024)).toFixed(1)} MB of`;
  return ` ${Math.round(bytes / 1024)} KB of`;
}

const asRecord = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

/** The capability list as a dismissal stores it: sorted names joined with ",". */
export function degradedKey(entries: DegradedEntry[]): string {
  return entries
    .map((e) => e.capability)
    .sort()
    .join(",");
}

/** Entries with both a capability and a message. */
export function usableDegraded(raw: unknown): DegradedEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter(
    (e): e is DegradedEntry =>
      !!e && typeof e === "object" && typeof e.capability === "string" && !!e.capability && typeof e.message === "string" && !!e.message,
  );
}

export interface Dismissals {
  degraded: string | null;
  walSetAside: string | null;
}

/** The banners the health data and the reduced-mode list call for, in their order. */
export function systemBanners(health: HealthData | null, degraded: DegradedEntry[], dismissed: Dismissals): SystemBanner[] {
  const out: SystemBanner[] = [];
  if (health) {
    const stall = asRecord(health.wal_stalled);
    const walBytes = stall?.wal_bytes;
    if (stall && !(typeof walBytes === "number" && walBytes < SAVE_STALL_MIN_BYTES)) {
      const n = Number(stall.consecutive_failures ?? 0);
      out.push({
        key: "save-stall",
        tone: "warning",
        title: "Recent work has not been written to disk yet.",
        body: `ORVEN has tried ${n} ${countWord(n, "time", "times")} to save${pendingSizeText(walBytes)} pending changes into your database and something is holding it open. Nothing is lost right now, but until this clears, that work exists in only one file. Quitting ORVEN normally, for example with Quit ORVEN in Settings, gives this save the best chance to finish; avoid force-quitting it.`,
        save: "raw",
      });
    }
    const aside = asRecord(health.wal_set_aside);
    if (aside && dismissed.walSetAside !== String(aside.size_bytes ?? "")) {
      out.push({
        key: "wal-set-aside",
        tone: "warning",
        title: "Changes made shortly before ORVEN last closed may not have been saved.",
        body: `When ORVEN started, it found a recovery log it could not read, so it set the log aside instead of deleting it. Your data opened normally. If something you did just before the last shutdown is missing, this is why. A copy of the unreadable log (${formatBytes(aside.size_bytes)}) was kept in case support needs it.`,
        dismissKey: String(aside.size_bytes ?? ""),
      });
    }
    if (health.migration_ok === false) {
      if (health.migration_ahead) {
        out.push({
          key: "migration",
          tone: "danger",
          title: "This version of ORVEN is older than the database it opened.",
          body: "A newer version of ORVEN already updated this database, and this version does not know that newer shape. Numbers shown here may be wrong until you update ORVEN. Update to the latest version and restart to fix this.",
        });
      } else {
        let body = "Some numbers or features may be wrong until this is fixed. Restart ORVEN to give the update another chance to run.";
        if (health.migration_failed_step) body += `\nStep that failed: ${health.migration_failed_step}.`;
        if (health.migration_error) body += ` Detail: ${health.migration_error}`;
        out.push({ key: "migration", tone: "danger", title: "ORVEN's database did not finish updating correctly on this launch.", body });
      }
    }
    const lock = health.external_access_lockdown;
    if (health.db_integrity !== false && lock?.enabled && !lock.armed) {
      let body =
        "ORVEN blocks its own AI chat from ever having a database query read or write files outside your data folder, as a second line of defence behind the checks that already stop it. That extra safety check did not start correctly this time. Restart ORVEN to give it another chance to turn on.";
      if (lock.error) body += `\nDetail: ${lock.error}`;
      out.push({ key: "lockdown", tone: "danger", title: "A safety check did not turn on this session.", body });
    }
    const collision = asRecord(health.wal_constant_collision);
    if (collision) {
      out.push({
        key: "save-refusals",
        tone: "danger",
        title: "Recent work has repeatedly not been written to disk.",
        body: `ORVEN has failed to save ${collision.refused} of the last ${collision.sampled} times it tried. Nothing is lost right now, but until this clears, your most recent changes exist in only one file. Quitting ORVEN normally, for example with Quit ORVEN in Settings, gives this save the best chance to finish; avoid force-quitting it.`,
        save: "envelope",
      });
    }
    const missing = health.schema?.busy ? [] : (health.schema?.missing_core_tables ?? []);
    if (missing.length > 0) {
      const n = missing.length;
      out.push({
        key: "missing-tables",
        tone: "danger",
        title: "Part of ORVEN's database is missing.",
        body: `ORVEN expects ${n} database ${countWord(n, "table", "tables")} that ${countWord(n, "is", "are")} not there right now. Features that use ${countWord(n, "it", "them")} may not work until this is fixed. Restart ORVEN to give it another chance to recreate the missing structure.`,
        missing,
      });
    }
  }
  if (degraded.length > 0 && dismissed.degraded !== degradedKey(degraded)) {
    out.push({
      key: "degraded",
      tone: "warning",
      title: degraded.length === 1 ? "One feature is running in a reduced mode." : "Some features are running in a reduced mode.",
      body: degraded.map((d) => d.message).join("\n"),
      dismissKey: degradedKey(degraded),
    });
  }
  return out;
}

/** The reduced-mode list is read every 3 s for two minutes after enabling, then every 30 s. */
export function degradedPollDelay(sinceEnabledMs: number): number {
  return sinceEnabledMs < 120_000 ? 3_000 : 30_000;
}

const DISK_FULL = /no space left on device|not enough space on the disk/i;

/** What "Try saving now" reports when the save still failed. */
export function saveFailureText(error: unknown): string {
  if (typeof error === "string" && DISK_FULL.test(error)) {
    return "Still could not save: there is not enough disk space. Free up some room and try again.";
  }
  return "Still could not save: a background task is holding the database.";
}

// -- drift -------------------------------------------------------------------------

export interface DriftColumn {
  column?: string;
  display_name?: string;
  severity?: string;
  psi?: number;
  weighted?: boolean;
}

export interface DriftReport {
  checked_at?: string;
  verdict?: string;
  summary?: string;
  outcomes_unchecked?: string[];
  outcome_summary?: string;
  weight_column?: string | null;
  columns?: DriftColumn[];
}

export const driftDismissKey = (dataset: string) => `orven-drift-dismissed-${dataset}`;

export interface DriftNotice {
  tone: BannerTone;
  text: string;
  columns: DriftColumn[];
  weightNote: string | null;
}

/** What the drift banner shows for a report, or null when it stays hidden. */
export function driftNotice(report: DriftReport | null | undefined, dismissedAt: string | null, formatDate: (iso: string) => string): DriftNotice | null {
  if (!report) return null;
  if (report.checked_at && dismissedAt === report.checked_at) return null;
  const unchecked = report.outcomes_unchecked ?? [];
  const stable = report.verdict === "stable";
  if (stable && unchecked.length === 0) return null;
  let text = stable
    ? `Drift monitoring could not cover every outcome: ${unchecked.join(", ")}.`
    : `Data drifted since your baseline. ${report.summary ?? ""}`.trimEnd();
  if (report.checked_at) text += ` Checked ${formatDate(report.checked_at)}.`;
  const columns = (report.columns ?? []).filter((c) => c.severity !== "stable");
  let weightNote: string | null = null;
  if (report.weight_column) {
    weightNote = columns.some((c) => c.weighted)
      ? `Weighted by ${report.weight_column}. PSI and mean figures below use the weight where possible, marked "(weighted)"; the significance test behind each column's severity does not.`
      : `Declared weight variable ${report.weight_column} did not change any distribution shown below. Figures below are unweighted.`;
  }
  return { tone: report.verdict === "significant" ? "danger" : "warning", text, columns, weightNote };
}

// -- background work ---------------------------------------------------------------

/** "less than a minute left", "about 3 minutes left", "about 1 hour 5 minutes left". */
export function timeLeftText(seconds: number | null | undefined): string | null {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return null;
  if (seconds < 60) return "less than a minute left";
  if (seconds < 3600) {
    const m = Math.round(seconds / 60);
    return `about ${plural(m, "minute")} left`;
  }
  const h = Math.floor(seconds / 3600);
  const m = Math.round((seconds - h * 3600) / 60);
  if (m === 0) return `about ${plural(h, "hour")} left`;
  if (m === 60) return `about ${plural(h + 1, "hour")} left`;
  return `about ${plural(h, "hour")} ${plural(m, "minute")} left`;
}

export type WorkState =
  | { kind: "none" }
  | { kind: "running"; job: QueueJob }
  | { kind: "pack"; count: number; needsModel: boolean }
  | { kind: "pending"; count: number }
  | { kind: "failed"; count: number; firstError: string | null }
  | { kind: "complete" };

/** The background line's state for the active project's jobs (and those of no project). */
export function workState(all: QueueJob[], projectId: string | null): WorkState {
  const jobs = all.filter((j) => !j.project_id || j.project_id === projectId);
  const running = jobs.find((j) => j.status === "running");
  if (running) return { kind: "running", job: running };
  const pending = jobs.filter((j) => j.status === "pending");
  if (pending.length > 0 && pending.every((j) => j.pack_blocked)) {
    return { kind: "pack", count: pending.length, needsModel: pending.every((j) => j.model_wait_no_download) };
  }
  if (pending.length > 0) return { kind: "pending", count: pending.length };
  const failed = jobs.filter((j) => j.status === "error");
  if (failed.length > 0) return { kind: "failed", count: failed.length, firstError: failed.find((j) => j.error)?.error ?? null };
  if (jobs.some((j) => j.status === "complete")) return { kind: "complete" };
  return { kind: "none" };
}

/** Whether "Run now" is offered. */
export function offersRunNow(all: QueueJob[], projectId: string | null): boolean {
  const jobs = all.filter((j) => !j.project_id || j.project_id === projectId);
  if (jobs.some((j) => j.status === "running")) return true;
  const pending = jobs.filter((j) => j.status === "pending");
  if (pending.length === 0 || pending.every((j) => j.pack_blocked)) return false;
  return pending.every((j) => !j.pending_reason) || pending.every((j) => j.pending_reason === "engine_unreachable");
}

/** " (3 of 7, about 2 minutes left)" or "" when neither is known. */
export function countAndTime(progress: QueueProgress): string {
  const parts: string[] = [];
  if (progress.total > 0) parts.push(`${progress.done} of ${progress.total}`);
  const time = timeLeftText(progress.eta_seconds);
  if (time) parts.push(time);
  return parts.length ? ` (${parts.join(", ")})` : "";
}

// -- Deep Analysis -----------------------------------------------------------------

export type { DeepRun };

export const runKey = (r: DeepRun) => `${r.project_id ?? "__unscoped__"}::${r.run_id}`;
const FINISHED = new Set(["complete", "error"]);

/** Runs that just finished: known before with a status other than complete/error, finished now. */
export function runsToAnnounce(previous: DeepRun[] | null, next: DeepRun[]): DeepRun[] {
  if (previous === null) return [];
  const before = new Map(previous.map((r) => [runKey(r), r.status]));
  return next.filter((r) => {
    const was = before.get(runKey(r));
    return was !== undefined && !FINISHED.has(was) && FINISHED.has(r.status);
  });
}

export function metricLabel(metric: string | null | undefined): string {
  if (metric === "r2") return "R²";
  if (metric === "accuracy") return "Accuracy";
  return metric || "score";
}

export function deepErrorText(run: DeepRun): string {
  const hint = run.error_hint || (run.resumable === false ? "Resuming it would fail the same way. Start a new search instead." : "You can resume it.");
  return `Deep Analysis for ${run.target_label || run.target || "the target"} could not finish. ${hint} (${run.dataset_name ?? ""})`;
}

export function deepChipText(status: string, percent: number | null, stageLabel: string | null): string {
  if (status === "paused") return percent === null ? "Paused" : `Paused at ${percent}%`;
  if (status === "interrupted") return percent === null ? "Interrupted" : `Interrupted at ${percent}%`;
  if (stageLabel) return percent === null ? stageLabel : `${stageLabel} · ${percent}%`;
  return "Deep Analysis running…";
}

// -- engine supervisor -------------------------------------------------------------

export const SUPERVISOR_SEEN_KEY = "orven.ollamaSupervisorToast.lastAnnouncedId";

export interface SupervisorReport {
  id?: string | number;
  action?: string;
  message?: string;
  first_observation?: boolean;
}

export type SupervisorToast = { variant: "success" | "error"; message: string; dismissEarlier: boolean } | null;

/** What a supervisor report announces; null when it was announced before or says nothing. */
export function supervisorToast(report: SupervisorReport | null | undefined, lastId: string | null): { toast: SupervisorToast; id: string } | null {
  if (!report || report.id === undefined || report.id === null) return null;
  const id = String(report.id);
  if (id === lastId) return null;
  const dismissEarlier = ["restarted", "foreign", "crash_loop", "remote_unreachable"].includes(report.action ?? "");
  switch (report.action) {
    case "restarted":
      return {
        id,
        toast: report.first_observation ? null : { variant: "success", message: "Ollama stopped and ORVEN restarted it automatically.", dismissEarlier },
      };
    case "foreign":
      return { id, toast: { variant: "error", message: report.message || "Another Ollama is using the AI engine’s port.", dismissEarlier } };
    case "crash_loop":
      return { id, toast: { variant: "error", message: report.message || "Ollama keeps crashing, so ORVEN stopped auto-restarting it.", dismissEarlier } };
    case "remote_unreachable":
      return { id, toast: { variant: "error", message: report.message || "The configured Ollama host isn't answering.", dismissEarlier } };
    default:
      return { id, toast: null };
  }
}

// -- category mappings -------------------------------------------------------------

/**
 * Columns whose order needs a person: not binary, and ordinal or with more than two codes.
 * The entries are a column's mapping as the enrichment job reported it (`needs_review`,
 * `encoding_type`, `encoded_value`, `mapping`), read field by field.
 */
export function needsReviewCount(entries: readonly unknown[]): number {
  return entries.map(recordOf).filter((e) => {
    if (!e.needs_review || e.encoding_type === "binary") return false;
    if (e.encoding_type === "ordinal") return true;
    const values = Array.isArray(e.mapping)
      ? new Set(e.mapping.map((m) => JSON.stringify(recordOf(m).encoded_value)))
      : new Set([JSON.stringify(e.encoded_value)]);
    return values.size > 2;
  }).length;
}

export function reviewSentence(n: number): string {
  return `ORVEN could not decide the order for ${plural(n, "column")}, so ${countWord(n, "it uses", "they use")} a default order until you review ${countWord(n, "it", "them")}.`;
}

export function mappingToastText(dataset: string, converted: number, review: number, note: string | null): string {
  let text = `Category mappings are ready for ${dataset}. ORVEN converted ${converted} text ${countWord(converted, "column", "columns")} to numbers.`;
  if (review > 0) {
    text += ` It could not decide the order for ${review} of them, so it ${countWord(review, "uses", "use")} a default order until you review ${countWord(review, "it", "them")}.`;
  }
  if (note) text += ` ${note}`;
  return text;
}

export const encodingShownKey = (dataset: string, project: string | null) =>
  project ? `orven-encoding-modal-${project}-${dataset}` : `orven-encoding-modal-${dataset}`;

// -- window file drop --------------------------------------------------------------

export type DropOutcome =
  | { result: "blocked"; message: string }
  | { result: "noop"; message: string }
  | { result: "ok"; files: File[] };

export const NO_PROJECT_DROP_TEXT = "Open or create a project first: every dataset is filed inside one.";

/** What a drop on the window does: refuse without a project, keep supported files. */
export function dropOutcome(
  files: File[],
  hasProject: boolean,
  isSupported: (name: string) => boolean,
  unsupportedText: (names: string[]) => string,
): DropOutcome {
  if (!hasProject) return { result: "blocked", message: NO_PROJECT_DROP_TEXT };
  const usable = files.filter((f) => isSupported(f.name));
  if (usable.length === 0) return { result: "noop", message: unsupportedText(files.map((f) => f.name)) };
  return { result: "ok", files: usable };
}

/** Whether a drag carries files (and not text or a link). */
export function dragHasFiles(types: readonly string[] | DOMStringList | null | undefined): boolean {
  if (!types) return false;
  return Array.from(types as ArrayLike<string>).includes("Files");
}

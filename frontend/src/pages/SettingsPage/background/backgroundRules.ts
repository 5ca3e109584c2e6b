/** The Background work tab's rules, free of the page. */

export interface ScheduleWindow {
  id: string;
  start: string;
  end: string;
}

export interface EnrichmentSettings {
  idle_only: boolean;
  idle_minutes: number;
  power_mode: "low" | "full";
  schedule_windows: ScheduleWindow[];
}

export const ENRICHMENT_DEFAULTS: EnrichmentSettings = { idle_only: true, idle_minutes: 5, power_mode: "low", schedule_windows: [] };
export const SCHEDULER_POPUP_KEY = "orven-scheduler-popup-shown";

/** A new window, or the text that refuses it; null while a field is empty. */
export function newWindow(start: string, end: string, now: number): ScheduleWindow | string | null {
  if (!start || !end) return null;
  if (end <= start) return "End time must be after start time.";
  return { id: String(now), start, end };
}

export function clampIdleMinutes(typed: string): number {
  const n = Number(typed.trim());
  if (typed.trim() === "" || !Number.isFinite(n)) return 1;
  return Math.min(60, Math.max(1, Math.round(n)));
}

export function cancelledText(n: number): { text: string; variant: "success" | "info" } {
  if (n <= 0) return { text: "No pending jobs to cancel.", variant: "info" };
  return { text: `Cancelled ${n} pending ${n === 1 ? "job" : "jobs"}. They will not restart on their own.`, variant: "success" };
}

export function watchKindLabel(kind: string): string {
  return kind === "health_score" ? "Data health score" : kind === "model_accuracy" ? "Model accuracy" : kind;
}

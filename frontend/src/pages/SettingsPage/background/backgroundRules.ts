import type { ReplyOf } from "../../../shared/api";
/** The Background work tab's rules, free of the page. */

export interface ScheduleWindow {
  id: string;
  start: string;
  end: string;
}

export type EnrichmentSettings = NonNullable<ReplyOf<"get", "/settings/enrichment">>;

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

/** Where the user turns notifications back on. */
export function notificationHint(mac: boolean): string {
  return mac ? "Turn them on in System Settings > Notifications > ORVEN." : "Turn them on in Settings > System > Notifications > ORVEN.";
}

export const BLOCKED_ALERT_TEXT = "Watched-metric alerts cannot be delivered: notifications are off for ORVEN. ";
export const TEST_NOTIFICATION_BODY = "This is what a watched-metric alert looks like.";
export const TEST_RESULT_MS = 12_000;

export type TestResult = "off" | "failed" | "sent";

export interface NotificationShell {
  permissionState: () => Promise<string>;
  requestPermission: () => Promise<string>;
  notify: (title: string, body: string) => Promise<boolean>;
}

/** Sends the test notification, asking for the permission first when it was never given
 *  or refused. The usage result is "denied", "error" or "ok". */
export async function sendTestNotification(shell: NotificationShell): Promise<{ result: TestResult; usage: "denied" | "error" | "ok" }> {
  let state = await shell.permissionState();
  if (state === "not_determined") state = await shell.requestPermission();
  if (state === "denied") return { result: "off", usage: "denied" };
  const shown = await shell.notify("ORVEN", TEST_NOTIFICATION_BODY);
  return shown ? { result: "sent", usage: "ok" } : { result: "failed", usage: "error" };
}

export function testResultText(result: TestResult, hint: string): string {
  if (result === "off") return `Notifications are off for ORVEN, so no test was sent. ${hint}`;
  if (result === "failed") return `The test notification could not be shown. ${hint}`;
  return `Test notification requested. If no banner appeared, notifications may be off for ORVEN. ${hint}`;
}

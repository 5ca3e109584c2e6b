import { sendUsageEvent } from "./sendUsageEvent";
import { clampCount, clampDuration, clampPercent, isValidUsageName } from "./screens";

/** One typed sender per usage event, so every caller sends the same fields. */

export function sendTiming(span: string, durationMs: number, success: boolean, screen: string): void {
  if (!isValidUsageName(span)) return;
  sendUsageEvent("timing", { span, duration_ms: clampDuration(durationMs), success, screen });
}

export function sendScreenEnter(screen: string, navMethod: "initial" | "back" | "button", fromScreen: string | null): void {
  sendUsageEvent("screen_enter", { screen, nav_method: navMethod, from_screen: fromScreen });
}

export function sendScreenExit(screen: string, dwellMs: number, maxScrollPct: number, interactionCount: number): void {
  sendUsageEvent("screen_exit", {
    screen,
    dwell_ms: clampDuration(dwellMs),
    max_scroll_pct: clampPercent(maxScrollPct),
    interaction_count: clampCount(interactionCount),
  });
}

export function sendUiAction(a: {
  action: string;
  target: string;
  screen: string;
  result?: string;
  durationMs?: number;
  valueKind?: string;
}): void {
  if (!isValidUsageName(a.target)) return;
  sendUsageEvent("ui_action", {
    action: a.action,
    target: a.target,
    screen: a.screen,
    result: a.result ?? "ok",
    duration_ms: a.durationMs === undefined ? undefined : clampDuration(a.durationMs),
    value_kind: a.valueKind,
  });
}

export function sendDeadClick(screen: string, xPct: number, yPct: number): void {
  sendUsageEvent("dead_click", { screen, x_pct: clampPercent(xPct), y_pct: clampPercent(yPct) });
}

export function sendRageClick(screen: string, target: string | null, clickCount: number, withinMs: number): void {
  sendUsageEvent("rage_click", {
    screen,
    target: isValidUsageName(target) ? target : null,
    click_count: clampCount(clickCount),
    within_ms: clampDuration(withinMs),
  });
}

export function sendFormField(f: {
  screen: string;
  field: string;
  edits: number;
  timeToFirstInputMs: number | null;
  totalFocusMs: number;
  changed: boolean;
  abandoned: boolean;
}): void {
  if (!isValidUsageName(f.field)) return;
  sendUsageEvent("form_field", {
    screen: f.screen,
    field: f.field,
    edits: clampCount(f.edits),
    time_to_first_input_ms: f.timeToFirstInputMs === null ? null : clampDuration(f.timeToFirstInputMs),
    total_focus_ms: clampDuration(f.totalFocusMs),
    changed: f.changed,
    abandoned: f.abandoned,
  });
}

export function sendDisabledInteraction(screen: string, target: string, reason?: string | null): void {
  if (!isValidUsageName(target)) return;
  sendUsageEvent("disabled_interaction", { screen, target, reason: reason || "unknown" });
}

export function sendFeedbackOpened(screen: string): void {
  sendUsageEvent("feedback_opened", { screen });
}

export type RenderCrashKind =
  | "type_error"
  | "reference_error"
  | "range_error"
  | "syntax_error"
  | "chunk_load_error"
  | "other";

export function renderCrashKind(error: unknown): RenderCrashKind {
  const name = error instanceof Error ? error.name : "";
  if (name === "ChunkLoadError" || /loading chunk/i.test(name)) return "chunk_load_error";
  if (error instanceof TypeError) return "type_error";
  if (error instanceof ReferenceError) return "reference_error";
  if (error instanceof RangeError) return "range_error";
  if (error instanceof SyntaxError) return "syntax_error";
  return "other";
}

export function sendRenderCrash(screen: string, error: unknown): void {
  sendUsageEvent("render_crash", { screen, kind: renderCrashKind(error) });
}

export function sendEmptyStateShown(screen: string, emptyKind: string): void {
  sendUsageEvent("empty_state_shown", { screen, empty_kind: emptyKind });
}

export function sendHelpViewed(screen: string, helpTarget: string, dwellMs: number): void {
  if (!isValidUsageName(helpTarget)) return;
  sendUsageEvent("help_viewed", { screen, help_target: helpTarget, dwell_ms: clampDuration(dwellMs) });
}

export function sendSearchPerformed(screen: string, scope: string, queryLength: number, resultCount: number, durationMs: number): void {
  sendUsageEvent("search_performed", {
    screen,
    scope,
    query_length: clampCount(queryLength),
    result_count: clampCount(resultCount),
    duration_ms: clampDuration(durationMs),
  });
}

export function sendWizardStepComplete(wizard: string, stepIndex: number, stepName: string, durationMs: number, retries: number): void {
  sendUsageEvent("wizard_step_complete", {
    wizard,
    step_index: clampCount(stepIndex),
    step_name: stepName,
    duration_ms: clampDuration(durationMs),
    retries: clampCount(retries),
  });
}

export function sendWizardAbandoned(wizard: string, lastStepName: string, stepCountReached: number, totalSteps: number, msInWizard: number): void {
  sendUsageEvent("wizard_abandoned", {
    wizard,
    last_step_name: lastStepName,
    step_count_reached: clampCount(stepCountReached),
    total_steps: clampCount(totalSteps),
    ms_in_wizard: clampDuration(msInWizard),
  });
}

export function sendDemoPickerShown(hasProjects: boolean, demoCount: number): void {
  sendUsageEvent("demo_picker_shown", { has_projects: hasProjects, demo_count: clampCount(demoCount) });
}

export function sendDemoSelected(demoId: string, level: string): void {
  sendUsageEvent("demo_selected", { demo_id: demoId, level });
}

/** Stops seen, kept between 1 and the number of stops of the tour. */
export function sendTourCompleted(stopsSeen: number, totalStops: number): void {
  sendUsageEvent("tour_completed", { stops_seen: Math.min(Math.max(1, totalStops), Math.max(1, clampCount(stopsSeen))) });
}

/** The stop the tour was left at, kept between 0 and the last stop. */
export function sendTourSkipped(stopIndex: number, totalStops: number): void {
  sendUsageEvent("tour_skipped", { stop_index: Math.min(Math.max(0, totalStops - 1), clampCount(stopIndex)) });
}

export function sendLinkOverBudgetShown(estimatedMb: number, budgetMb: number): void {
  sendUsageEvent("link_over_budget_shown", { estimated_mb: clampCount(estimatedMb), budget_mb: clampCount(budgetMb) });
}

export function sendFilesMapViewed(): void {
  sendUsageEvent("files_map_viewed", {});
}

export function sendPatternsMapViewed(strength: string, focusRequired: string): void {
  if (strength !== "weak" && strength !== "moderate" && strength !== "strong") return;
  const focus = focusRequired === "columns" || focusRequired === "links" ? focusRequired : "none";
  sendUsageEvent("patterns_map_viewed", { strength, focus_required: focus });
}

export function sendSheetsOpened(): void {
  sendUsageEvent("sheets_opened", {});
}

export function sendSheetsMountFailed(): void {
  sendUsageEvent("sheets_mount_failed", {});
}

export function sendSheetsTruncated(shown: number, total: number): void {
  sendUsageEvent("sheets_truncated", { shown: clampCount(shown), total: clampCount(total) });
}

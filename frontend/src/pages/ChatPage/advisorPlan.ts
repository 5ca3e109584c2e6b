/** The rules of the cleaning plan under an advisor answer: its header, link steps, and when "Undo" and "Apply all" are offered. */
import { ApiError, describeError } from "../../shared/api";
import { isRecord, listOf } from "../../shared/api/checked";

export interface AdviceStep {
  op: string;
  params?: Record<string, unknown> | null;
  why?: string | null;
  threshold_from?: string | null;
  mutating?: boolean;
  id?: string;
}

export interface Advice {
  summary?: string | null;
  mutate_enabled?: boolean;
  steps?: AdviceStep[] | null;
  dataset_id?: string | null;
  dataset_name?: string | null;
}

const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

function adviceStepOf(s: Record<string, unknown>): AdviceStep[] {
  if (typeof s.op !== "string") return [];
  const step: AdviceStep = { op: s.op, params: isRecord(s.params) ? s.params : null, why: textOrNull(s.why), threshold_from: textOrNull(s.threshold_from) };
  if (typeof s.mutating === "boolean") step.mutating = s.mutating;
  if (typeof s.id === "string") step.id = s.id;
  return [step];
}

/** An answer's advice as the plan reads it, each field checked; null when it is not advice. */
export function adviceOf(value: unknown): Advice | null {
  if (!isRecord(value)) return null;
  return {
    summary: textOrNull(value.summary),
    mutate_enabled: value.mutate_enabled === true,
    steps: listOf(value.steps, isRecord).flatMap(adviceStepOf),
    dataset_id: textOrNull(value.dataset_id),
    dataset_name: textOrNull(value.dataset_name),
  };
}

export const planHeader = (a: Advice) => (a.mutate_enabled ? "Suggested plan" : "Suggested steps (read-only)");

export interface StepLink {
  route: string;
  button: string;
  tab: string | null;
  payload: unknown;
}

const given = (v: unknown) => v !== undefined && v !== null && v !== "";

/** Where a step that changes nothing leads, or null for an op without a link. */
export function stepLink(step: AdviceStep): StepLink | null {
  const p = step.params ?? {};
  switch (step.op) {
    case "run_factors":
      return { route: "/factors", button: "Open in Factor Finder", tab: "factors", payload: given(p.target) ? { target: p.target } : null };
    case "run_deep":
      return { route: "/sandbox", button: "Open in Train", tab: "predict", payload: given(p.target) ? { target: p.target, tier: p.tier } : null };
    case "create_chart":
      return { route: "/charts", button: "Open in Charts", tab: "charts", payload: null };
    case "run_health":
      return { route: "/schema?view=health", button: "Open Data health", tab: null, payload: null };
    default:
      return null;
  }
}

export const changing = (steps: AdviceStep[]) => steps.map((s, i) => ({ s, i })).filter(({ s }) => s.mutating !== false);

/** Whether "Apply all (<n>)" is offered. */
export function applyAllOffered(a: Advice, appliedOneByOne: number, planApplied: boolean): boolean {
  return !!a.mutate_enabled && changing(a.steps ?? []).length >= 2 && appliedOneByOne === 0 && !planApplied;
}

/** The step index that shows "Undo": only the most recently applied one. */
export const undoable = (stack: { index: number }[]) => (stack.length ? stack[stack.length - 1].index : null);

/** The banner text of a failed advisor request. */
export function advisorError(e: unknown): string {
  if (e instanceof ApiError) return e.status === 403 ? "Editing from chat is disabled (advise-only mode)." : e.message || "Request failed.";
  return describeError(e, "Request failed.");
}

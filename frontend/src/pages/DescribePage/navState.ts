// What another screen asks the Describe page to open, kept apart from the page so that
// it can be read (and tested) without the page's components.

export type TabId = "summary" | "tests" | "blocks" | "disaggregate" | "results" | "log";

export interface NavState {
  tab?: string;
  target?: string;
  features?: string[];
  model?: string;
  testType?: string;
  prefill?: Record<string, unknown>;
  starter?: string;
}

export interface TestRequest {
  testType: string;
  prefill?: Record<string, unknown>;
}

/** What the navigation state asks the page to open, read once. */
export function initialChoice(state: unknown): { tab: TabId; test: TestRequest | null; trial: boolean } {
  const s = (state && typeof state === "object" ? state : {}) as NavState;
  const tab: TabId = s.tab === "analysis-log" ? "log" : s.tab === "tests" || s.tab === "regression" ? "tests" : "summary";
  let test: TestRequest | null = null;
  if (s.tab === "regression") {
    test = { testType: s.model === "logistic" ? "logistic" : "regression", prefill: { target: s.target, features: s.features ?? [] } };
  } else if (s.tab === "tests" && s.testType) {
    test = { testType: s.testType, prefill: s.prefill };
  }
  return { tab, test, trial: s.starter === "trial" };
}

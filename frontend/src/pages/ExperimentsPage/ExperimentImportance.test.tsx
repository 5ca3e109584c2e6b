import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import ExperimentsPage from "./ExperimentsPage";

vi.mock("../../shared/charts/ChartView", () => ({ ChartView: () => <div data-testid="chart" /> }));
// The page's own limit, shortened so the test need not wait a minute.
vi.mock("./experimentRules", async (importOriginal) => ({ ...(await importOriginal<object>()), IMPORTANCE_TIMEOUT_MS: 300 }));

const experiment = {
  id: "e1",
  name: "Yield",
  outcome_column: "yield",
  direction: "maximize",
  outcome_levels: null,
  factors: [{ column: "temp", kind: "numeric", low: 150, high: 250 }],
  constants: [],
  trials: [],
  best: null,
  trajectory: [],
  constraints: [],
  n_trials: 4,
  n_warm_start_rows: 0,
  n_runs_total: 4,
  n_runs_listed: 4,
  updated_at: new Date().toISOString(),
};

let backend: FakeBackend;

beforeEach(() => {
  backend = installFakeBackend();
  // A fetch that gives up when its signal fires, as the browser's does.
  vi.stubGlobal(
    "fetch",
    (input: RequestInfo | URL, init: RequestInit = {}) =>
      new Promise<Response>((resolve, reject) => {
        init.signal?.addEventListener("abort", () => reject(new DOMException("The operation was aborted.", "AbortError")));
        backend.fetch(input, init).then(resolve, reject);
      }),
  );
  backend
    .on("GET", "/experiments/gate", ok({ observational: false, unit_column: null }))
    .on("GET", "/experiments/gate/designed-runs", ok({ designed: false }))
    .on("GET", "/experiments", ok({ experiments: [experiment] }))
    .on("GET", "/experiments/e1", ok(experiment));
});

const cancels = () => backend.requests.filter((r) => r.method === "POST" && r.path.startsWith("/experiments/importance/cancel/"));

describe("the importance ranking's time limits", () => {
  it("gives up on a ranking that never answers, tells the backend to stop once, and asks afresh on Try again", async () => {
    backend.on("GET", "/experiments/e1/importance", (_req, n) =>
      n === 0 ? new Promise<Response>(() => {}) : ok({ importances: [{ column: "temp", importance: 1 }], method: "fANOVA", n_trials: 4, n_ranked: 4, n_observed: 0, sampled: false, insufficient_data: false, message: null }),
    );
    renderWithProviders(<ExperimentsPage activeProject="p1" activeDataset="runs" />, { route: "/experiments" });
    await userEvent.click(await screen.findByRole("button", { name: "Open Yield" }));
    expect(await screen.findByText(/Ranking factors is taking longer than expected for this experiment\./)).toBeInTheDocument();
    await waitFor(() => expect(cancels()).toHaveLength(1));
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("temp explains most of the variation in your results.")).toBeInTheDocument();
    // Leaving after the answer came sends no cancel: nothing is outstanding.
    await userEvent.click(screen.getByRole("button", { name: "All experiments" }));
    await screen.findByRole("button", { name: "Open Yield" });
    expect(cancels()).toHaveLength(1);
  });

  it("shows the backend's 504 as the same time-out", async () => {
    backend.on("GET", "/experiments/e1/importance", () => new Response(JSON.stringify({ detail: "timed out" }), { status: 504 }));
    renderWithProviders(<ExperimentsPage activeProject="p1" activeDataset="runs" />, { route: "/experiments" });
    await userEvent.click(await screen.findByRole("button", { name: "Open Yield" }));
    expect(await screen.findByRole("button", { name: "Try again" })).toBeInTheDocument();
    expect(cancels()).toHaveLength(0);
  });
});

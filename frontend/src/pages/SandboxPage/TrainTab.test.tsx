import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { jobKey } from "./predictRules";
import { TrainTab } from "./TrainTab";

const RESULT = {
  task_type: "regression",
  metrics: { r2: 0.45, rmse: 50 },
  feature_importance: [{ feature: "bmi", importance: 1 }],
  training_time_seconds: 3,
  model_saved: true,
  quality: { band: "moderate", metric: "r2", score: 0.45, rmse: 50, baseline_rmse: 70 },
  provenance: { n_test: 88 },
};

let backend: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
  backend.on("GET", "/janitor/schema", { columns: { target: "DOUBLE", bmi: "DOUBLE", bp: "DOUBLE" } });
  backend.on("GET", "/janitor/columns", [
    { column_name: "target", classification: "outcome" },
    { column_name: "bmi", classification: "collected" },
    { column_name: "bp", classification: "collected" },
  ]);
  backend.on("GET", "/encodings", []);
  backend.on("GET", "/hardware", { tier: "cpu" });
  backend.on("GET", "/automl/pretrain/status", { baselines: [] });
  backend.on("GET", "/automl/deep", { runs: [] });
});

describe("coming back to the Train tab", () => {
  it("a quick run that finished while the page was away shows its result without polling", async () => {
    localStorage.setItem(jobKey("p1", "diabetes"), JSON.stringify({ jobId: "j1", target: "target", projectId: "p1", budget: 60, startedAt: Date.now() - 5_000 }));
    backend.on("GET", "/jobs/j1", { id: "j1", status: "complete", result: RESULT, created_at: new Date().toISOString() });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    expect(await screen.findByTestId("quick-report")).toHaveTextContent("Held-out Variation explained 0.45");
    await new Promise((r) => setTimeout(r, 2_300));
    expect(backend.calls("GET", "/jobs/j1")).toHaveLength(1);
    expect(localStorage.getItem(jobKey("p1", "diabetes"))).toBeNull();
  });

  it.each([
    ["a running search whose worker died is offered for resuming", { status: "running", worker_alive: false, resumable: true }, /is recoverable at 40%/],
    ["a paused search is offered for resuming", { status: "paused", worker_alive: false, resumable: true }, /is paused at 40%/],
  ])("%s, not watched", async (_what, state, text) => {
    backend.on("GET", "/automl/deep", { runs: [{ run_id: "r1", target_column: "target", progress: 40, stages: [], leaderboard: [], config: {}, ...state }] });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Resume" })).toBeInTheDocument();
    expect(backend.requests.some((r) => r.path.startsWith("/automl/deep/r1"))).toBe(false);
  });
});

describe("starting", () => {
  it("a deep tier with two outcomes cannot start", async () => {
    backend.on("GET", "/janitor/columns", [
      { column_name: "target", classification: "outcome" },
      { column_name: "bp", classification: "outcome" },
      { column_name: "bmi", classification: "collected" },
    ]);
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("checkbox", { name: "bp" }));
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await userEvent.click(await screen.findByRole("radio", { name: /Coffee break/ }));
    await screen.findByText("ORVEN uses the 1 input column below and picks the settings for you.");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(await screen.findByText(/available on the Quick look tier only/)).toBeInTheDocument();
    expect(screen.getByText("Input columns that will be used: bmi")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Start" })).toBeDisabled();
  });

  it("a quick start consults the stored result first and starts no job when it is current", async () => {
    backend.on("GET", "/automl/quick-status", { satisfied: true, result: RESULT });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    // the automatic choice kept both inputs; by hand, only bmi stays
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    await userEvent.click(await screen.findByRole("radio", { name: "Manual" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "bp" }));
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await userEvent.click(await screen.findByRole("button", { name: "Start" }));
    expect(await screen.findByTestId("quick-report")).toBeInTheDocument();
    await waitFor(() => expect(backend.calls("POST", "/automl/run")).toHaveLength(0));
    const asked = backend.requests.find((r) => r.path.startsWith("/automl/quick-status"));
    expect(new URLSearchParams(asked!.path.split("?")[1]).get("feature_columns")).toBe("bmi");
  });
});

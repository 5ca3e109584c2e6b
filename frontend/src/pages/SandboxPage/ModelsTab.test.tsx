import { screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { ModelsTab } from "./ModelsTab";

const model = (over: Record<string, unknown> = {}) => ({
  model_path: "/data/models/a.joblib",
  target_column: "score",
  feature_columns: '["age","bmi"]',
  task_type: "regression",
  trained_at: "2026-12-01T10:00:00+00:00",
  kind: "quick",
  metrics: { r2: 0.4 },
  quality: { band: "moderate", metric: "r2", score: 0.4 },
  provenance: {},
  ...over,
});
const run = (i: number) => ({ run_id: `r${i}`, target_column: "score", status: "complete", created_at: "2026-12-01T10:00:00+00:00", stages: [], leaderboard: [], config: {} });

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/sandbox/champion-challenger", { status: "insufficient", comparable: false });
});

describe("My models", () => {
  it("lists a saved model whose inputs arrive as JSON text, with where it lives", async () => {
    backend.on("GET", "/sandbox/model-meta", { models: [model({ project_id: "p1", project_name: "Ward study", trained_on: "survey" })], ambiguous: false });
    backend.on("GET", "/automl/deep", { runs: [] });
    renderWithProviders(<ModelsTab dataset="survey" project="p1" onViewRun={() => {}} />);
    expect(await screen.findByText(/Predicts score · In this project · Trained on survey · 2 inputs: age, bmi/)).toBeInTheDocument();
    expect(await screen.findByText(/No comparison yet/)).toBeInTheDocument();
  });

  it.each([
    [8, false],
    [9, true],
  ])("%s past searches offer Show all: %s", async (n, offered) => {
    backend.on("GET", "/sandbox/model-meta", { models: [], ambiguous: false });
    backend.on("GET", "/automl/deep", { runs: Array.from({ length: n }, (_, i) => run(i)) });
    renderWithProviders(<ModelsTab dataset="survey" onViewRun={() => {}} />);
    expect(await screen.findByText(`Past searches (${n})`)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Show all" }) !== null).toBe(offered);
  });

  it.each([
    [false, "No saved models yet"],
    [true, "Models for this dataset exist in more than one project"],
  ])("with nothing saved (ambiguous %s)", async (ambiguous, text) => {
    backend.on("GET", "/sandbox/model-meta", { models: [], ambiguous });
    backend.on("GET", "/automl/deep", { runs: [] });
    renderWithProviders(<ModelsTab dataset="survey" onViewRun={() => {}} />);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it.each([
    [
      "comparable, the older one the automatic baseline",
      { status: "compared", comparable: true, within_noise: true, metric: "r2", from_score: 0.41, to_score: 0.43, champion: { trained_at: "2026-11-01T00:00:00Z", triggered_by: "pretrain_baseline" }, challenger: { trained_at: "2026-12-01T00:00:00Z", triggered_by: "user" } },
      "R2 moved 0.410 → 0.430 (within normal variation). Champion is ORVEN's own quick baseline, not something you trained",
    ],
    [
      "not comparable, started under different row filters",
      {
        status: "compared",
        comparable: false,
        champion: { trained_at: "2026-11-01T00:00:00Z", triggered_by: "user", scope: { checked: true, active: false, description: null } },
        challenger: { trained_at: "2026-12-01T00:00:00Z", triggered_by: "user", scope: { checked: true, active: true, description: "age > 30" } },
      },
      "These two runs were started under different conditions: no scope was active when the first started, and a scope was active (age > 30) when the second started.",
    ],
  ])("champion and challenger: %s", async (_name, reply, text) => {
    backend.on("GET", "/sandbox/model-meta", { models: [model({ dataset_id: "d1" })], ambiguous: false });
    backend.on("GET", "/automl/deep", { runs: [] });
    backend.on("GET", "/sandbox/champion-challenger", reply);
    backend.on("GET", "/activity/watches/model_accuracy/d1", { watched: false });
    renderWithProviders(<ModelsTab dataset="survey" project="p9" onViewRun={() => {}} />);
    expect(await screen.findByText(text, { exact: false })).toBeInTheDocument();
    // the watch is offered whatever the comparison says
    expect(await screen.findByRole("button", { name: "Watch" })).toBeInTheDocument();
    expect(backend.requests.some((r) => r.path.startsWith("/sandbox/champion-challenger?") && r.path.includes("project_id=p9"))).toBe(true);
  });
});

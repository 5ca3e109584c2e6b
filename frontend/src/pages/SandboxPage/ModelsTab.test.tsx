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
  ...over,
});
const run = (i: number) => ({ run_id: `r${i}`, target_column: "score", status: "complete", created_at: "2026-12-01T10:00:00+00:00", stages: [], leaderboard: [], config: {} });

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/sandbox/champion-challenger", { status: "insufficient", comparable: false });
});

describe("My models", () => {
  it("lists a saved model whose inputs arrive as JSON text", async () => {
    backend.on("GET", "/sandbox/model-meta", { models: [model()], ambiguous: false });
    backend.on("GET", "/automl/deep", { runs: [] });
    renderWithProviders(<ModelsTab dataset="survey" onViewRun={() => {}} />);
    expect(await screen.findByText(/2 inputs: age, bmi/)).toBeInTheDocument();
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
});

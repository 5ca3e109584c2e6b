import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { renderWithProviders } from "../../test/renderWithProviders";
import { PENDING_ACTION_KEY, setPendingAction } from "../../shared/pendingAction";
import { jobKey, outcomeKey } from "./predictRules";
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
    localStorage.setItem(jobKey("p1", "diabetes"), JSON.stringify({ jobId: "j1", kind: "automl", target: "target", projectId: "p1", budget: 60, startedAt: Date.now() - 5_000 }));
    backend.on("GET", "/jobs/j1", { id: "j1", kind: "automl", status: "complete", result: RESULT, created_at: new Date().toISOString() });
    fakeClock();
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    expect(await screen.findByTestId("quick-report")).toHaveTextContent("Held-out Variation explained 0.45");
    await elapse(2_300);
    expect(backend.calls("GET", "/jobs/j1")).toHaveLength(1);
    expect(localStorage.getItem(jobKey("p1", "diabetes"))).toBeNull();
  });

  it.each([
    ["shows the result once the job completes", () => ok({ id: "j3", kind: "automl", status: "complete", result: RESULT, created_at: new Date().toISOString() }), "Held-out Variation explained 0.45"],
    ["gives the job up after three reads in a row fail", () => json({ success: false, error: "down", error_code: "internal", detail: "down" }, { status: 500 }), "Lost connection to backend during processing. Check that the server is running."],
  ])("a quick run still going when the page comes back is watched until it ends: %s", async (_what, later, text) => {
    localStorage.setItem(jobKey("p1", "diabetes"), JSON.stringify({ jobId: "j3", kind: "automl", target: "target", projectId: "p1", budget: 60, startedAt: Date.now() }));
    let reads = 0;
    backend.on("GET", "/jobs/j3", () => (++reads <= 2 ? ok({ id: "j3", kind: "automl", status: "running", created_at: new Date().toISOString() }) : later()));
    fakeClock();
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    const shown = screen.findByText(text, { exact: false });
    await elapse(12_000);
    expect(await shown).toBeInTheDocument();
  });

  it("a slow check for the stored run reads as reconnecting after four seconds", async () => {
    localStorage.setItem(jobKey("p1", "diabetes"), JSON.stringify({ jobId: "j2", kind: "automl", target: "target", projectId: "p1", budget: 60, startedAt: Date.now() }));
    backend.on("GET", "/jobs/j2", () => new Promise<Response>(() => {}));
    fakeClock();
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    expect(await screen.findByText("Checking for a run in progress…")).toBeInTheDocument();
    await elapse(4_000);
    expect(await screen.findByText("Reconnecting to your running model…")).toBeInTheDocument();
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

  it("a current quick model is shown as already computed, and Retrain anyway starts a job with the dataset id", async () => {
    const trainedAt = new Date(Date.now() - 3 * 3_600_000).toISOString();
    backend.on("GET", "/projects/p1/datasets", [{ id: "d7", display_name: "diabetes" }]);
    backend.on("GET", "/automl/quick-status", (req) =>
      json({ success: true, data: new URLSearchParams(req.path.split("?")[1]).get("feature_columns") === "bmi" ? { satisfied: true, trained_at: trainedAt, result: RESULT } : { satisfied: false } }),
    );
    backend.on("POST", "/automl/run", { job_id: "j5" });
    backend.on("GET", "/jobs/j5", { id: "j5", kind: "automl", status: "running", created_at: new Date().toISOString() });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    // the automatic choice kept both inputs; by hand, only bmi stays
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    expect(screen.queryByText(/Done/)).toBeNull();
    await userEvent.click(await screen.findByRole("radio", { name: "Manual" }));
    await userEvent.click(screen.getByRole("checkbox", { name: /^bp$/i }));
    // asked again for the new inputs: the quick tier now reads as done
    expect(await screen.findByText("Done 3 hours ago")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await userEvent.click(await screen.findByRole("button", { name: "Start" }));
    expect(await screen.findByTestId("already-computed")).toHaveTextContent("This was already computed (3 hours ago). Taking you to the results.");
    expect(screen.getByTestId("quick-report")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "← Predict something else" })).toBeInTheDocument();
    expect(backend.calls("POST", "/automl/run")).toHaveLength(0);
    await userEvent.click(screen.getByRole("button", { name: "Retrain anyway" }));
    await waitFor(() => expect(backend.calls("POST", "/automl/run")).toHaveLength(1));
    const sent = JSON.parse(String(backend.calls("POST", "/automl/run")[0].body)) as Record<string, unknown>;
    expect(sent).toMatchObject({ dataset_name: "diabetes", dataset_id: "d7", target_column: "target", feature_columns: ["bmi"] });
    expect(await screen.findByTestId("quick-progress")).toBeInTheDocument();
  });

  it.each([
    ["a recorded derivation is left out with its reason", ok({ left_out_derived: [{ name: "bp", reason: "built_from_outcome" }], lineage_unchecked: false }), "bp: it was calculated from the outcome", false],
    ["a failed check leaves out the coded twin and says the list may be incomplete", json({ detail: "down" }, { status: 500 }), "target (as numbers): it is the outcome written as numbers", true],
  ])("lineage: %s", async (_what, reply, line, incomplete) => {
    backend.on("POST", "/factors/lineage", () => reply.clone());
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    expect(await screen.findByText(line)).toBeInTheDocument();
    expect(Boolean(screen.queryByText(/could not fully check which columns are calculated/))).toBe(incomplete);
    if (!incomplete) expect(await screen.findByText("ORVEN uses the 1 input column below and picks the settings for you.")).toBeInTheDocument();
  });

  it("the inputs step moves on only once its inputs are chosen, which waits for the lineage check", async () => {
    let answer: (r: Response) => void = () => {};
    backend.on("POST", "/factors/lineage", () => new Promise<Response>((r) => (answer = r)));
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await waitFor(() => expect(backend.calls("POST", "/factors/lineage")).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
    answer(ok({ left_out_derived: [], lineage_unchecked: false }));
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(await screen.findByText("Input columns that will be used: bmi, bp")).toBeInTheDocument();
  });

  it.each([
    ["the plan is shown and Start allowed", ok({ n_targets: 2, statement: "ORVEN will train 2 separate models.", cost: { estimate_label: "About 2 minutes in total" }, warnings: [{ code: "mostly_blank_outcome", severity: "warning", message: "'bp' is blank in most rows.", columns: ["bp"] }] }), ["ORVEN will train 2 separate models.", "About 2 minutes in total", "'bp' is blank in most rows."], false],
    ["a refusal shows its message and disables Start", json({ success: false, error: "ORVEN will not run these outcomes together: one is calculated from another.", error_code: "outcome_derived", detail: { code: "outcome_derived", columns: ["bp"] } }, { status: 422 }), ["ORVEN will not run these outcomes together: one is calculated from another."], true],
  ])("several quick outcomes: %s", async (_what, reply, texts, disabled) => {
    backend.on("GET", "/janitor/columns", [
      { column_name: "target", classification: "outcome" },
      { column_name: "bp", classification: "outcome" },
      { column_name: "bmi", classification: "collected" },
    ]);
    backend.on("POST", "/automl/multi/plan", () => reply.clone());
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("checkbox", { name: "bp" }));
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await screen.findByText("ORVEN uses the 1 input column below and picks the settings for you.");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    for (const t of texts) expect(await screen.findByText(t)).toBeInTheDocument();
    const sent = JSON.parse(String(backend.calls("POST", "/automl/multi/plan")[0].body)) as Record<string, unknown>;
    expect(sent).toMatchObject({ target_columns: ["target", "bp"], feature_columns: ["bmi"], time_budget_seconds: 60 });
    expect(screen.getByRole("button", { name: "Start" }).hasAttribute("disabled")).toBe(disabled);
  });

  it.each([
    ["keeps the strongest", ok({ columns: [{ name: "bp", rank: 1, pearson_corr: 0.6 }, { name: "bmi", rank: 2, pearson_corr: 0.3 }] }), "Selected the 1 strongest inputs for predicting this target.", ["bp"]],
    ["a failed ranking changes nothing", json({ detail: "broken" }, { status: 500 }), "Couldn't rank input columns: your selection is unchanged.", ["bmi", "bp"]],
    ["nothing ranked changes nothing", ok({ columns: [] }), "None of this dataset's other numeric columns could be ranked for this target: your selection is unchanged.", ["bmi", "bp"]],
  ])("manual strongest inputs: %s", async (_what, reply, message, kept) => {
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    backend.on("POST", "/factors/rank", () => reply.clone());
    await userEvent.click(screen.getByRole("radio", { name: "Manual" }));
    expect(screen.getByText("Use only the strongest 2 inputs")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Fewer inputs" }));
    expect(screen.getByText("Use only the strongest 1 input")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Fewer inputs" })).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Apply" }));
    expect(await screen.findByText(message)).toBeInTheDocument();
    const checked = screen.getAllByRole("checkbox").filter((c) => (c as HTMLInputElement).checked).map((c) => c.parentElement?.textContent?.trim().toLowerCase());
    expect(checked).toEqual(kept);
  });

  it("my own hold-out column sends the picked value and leaves the column out of the inputs", async () => {
    backend.on("GET", "/janitor/column-values", { values: ["1.0", "2.0"] });
    backend.on("POST", "/automl/run", { job_id: "j9" });
    backend.on("GET", "/jobs/j9", { id: "j9", kind: "automl", status: "running", created_at: new Date().toISOString() });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: /Rows held back for scoring/ }), "holdout_column");
    expect(screen.getByText(/^You say which rows are scored/)).toBeInTheDocument();
    await userEvent.selectOptions(screen.getByRole("combobox", { name: /Hold-out column/ }), "bp");
    await userEvent.selectOptions(await screen.findByRole("combobox", { name: /Rows with this value are scored/ }), "2.0");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(await screen.findByText("Input columns that will be used: bmi")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Start" }));
    await waitFor(() => expect(backend.calls("POST", "/automl/run")).toHaveLength(1));
    const sent = JSON.parse(String(backend.calls("POST", "/automl/run")[0].body)) as Record<string, unknown>;
    expect(sent).toMatchObject({ feature_columns: ["bmi"], split_choice: { mode: "holdout_column", column: "bp", value: "2.0" } });
    // a hold-out column is a quick-model choice only
    expect(backend.calls("GET", "/automl/quick-status")).toHaveLength(0);
  });

  it("a hold-out column without a value keeps Start disabled", async () => {
    backend.on("GET", "/janitor/column-values", { values: ["a", "b"] });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: /Rows held back for scoring/ }), "holdout_column");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: /Hold-out column/ }), "bp");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(await screen.findByRole("button", { name: "Start" })).toBeDisabled();
  });

  it("the review says an active row filter is not applied to training", async () => {
    backend.on("GET", "/scope/diabetes", { active: true, description: "bmi > 30" });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(
      await screen.findByText(
        "A row filter is active (bmi > 30). Predict and Deep Analysis always train on the full dataset, not the current scope: the model will cover every row, not just the ones you are currently looking at.",
      ),
    ).toBeInTheDocument();
  });
});


describe("how the results open", () => {
  const META = {
    features: [{ column: "bmi", type: "numeric", default: 25, min: 18, max: 40, importance_share: 1, levels: [] }],
    importance_available: true,
    target: { column: "target", task_type: "regression", class_labels: [] },
    suppression: null,
  };
  it.each([
    ["Try what-if values", "What-if"],
    ["Score every row", "Score rows"],
    ["See a model report", "Model report"],
  ])("choosing %s opens the model at %s", async (format, tab) => {
    backend.on("GET", "/automl/quick-status", { satisfied: true, trained_at: new Date().toISOString(), result: { ...RESULT, model_path: "m-1" } });
    backend.on("GET", "/sandbox/whatif-meta", META);
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await userEvent.click(await screen.findByRole("radio", { name: new RegExp(format) }));
    await userEvent.click(screen.getByRole("button", { name: "Start" }));
    expect(await screen.findByRole("tab", { name: tab })).toHaveAttribute("aria-selected", "true");
    // the quick report is the model report's first part
    await userEvent.click(screen.getByRole("tab", { name: "Model report" }));
    expect(await screen.findByTestId("quick-report")).toBeInTheDocument();
  });

  it("a deep tier offers only the report", async () => {
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await userEvent.click(await screen.findByRole("radio", { name: /Coffee break/ }));
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(await screen.findByRole("radio", { name: /See a model report/ })).toBeChecked();
    expect(screen.getByRole("radio", { name: /Try what-if values/ })).toBeDisabled();
    expect(screen.getAllByText("Available with a Quick look, or after the model is saved.")).toHaveLength(2);
  });
});

describe("what is offered", () => {
  it("an outcome handed over by another page is chosen ahead of the remembered one", async () => {
    backend.on("GET", "/janitor/columns", [
      { column_name: "target", classification: "outcome" },
      { column_name: "bp", classification: "outcome" },
      { column_name: "bmi", classification: "collected" },
    ]);
    localStorage.setItem(outcomeKey("diabetes"), "target");
    setPendingAction("predict", { target: "bp" });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await waitFor(() => expect(screen.getByRole("combobox", { name: "What do you want to predict?" })).toHaveValue("bp"));
    expect(sessionStorage.getItem(PENDING_ACTION_KEY)).toBeNull();
  });

  it("with no column classified yet, every other column is an input and none is said to be an outcome", async () => {
    backend.on("GET", "/janitor/columns", []);
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.selectOptions(await screen.findByRole("combobox", { name: "What do you want to predict?" }), "target");
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    expect(screen.queryByText(/outcomes you might be predicting|what you might be predicting/)).toBeNull();
  });

  it("identifier-like outcomes are tucked behind Show more, and a calculated column is included only on request", async () => {
    backend.on("GET", "/janitor/schema", { columns: { target: "DOUBLE", bmi: "DOUBLE", rate: "DOUBLE", patient_no: "DOUBLE", bp: "DOUBLE" } });
    backend.on("GET", "/janitor/columns", [
      { column_name: "target", classification: "outcome" },
      { column_name: "bp", classification: "outcome" },
      { column_name: "patient_no", classification: "outcome" },
      { column_name: "bmi", classification: "collected" },
      { column_name: "rate", classification: "calculated" },
    ]);
    backend.on("GET", "/describe", { columns: [{ name: "patient_no", near_unique_integral: true }] });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    expect(await screen.findByRole("checkbox", { name: "bp" })).toBeInTheDocument();
    expect(screen.queryByRole("checkbox", { name: "patient_no" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Show 1 more column" }));
    expect(screen.getByRole("checkbox", { name: /^patient_no$/i })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Next" }));
    await screen.findByText("ORVEN uses the 1 input column below and picks the settings for you.");
    expect(screen.getByText("2 columns aren't shown here: they're outcomes you might be predicting, not inputs for this model.")).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: /^rate$/i })).not.toBeChecked();
    await userEvent.click(screen.getByRole("button", { name: "Include" }));
    expect(screen.getByRole("checkbox", { name: /^rate$/i })).toBeChecked();
    await userEvent.click(screen.getByRole("button", { name: "Leave out again" }));
    expect(screen.getByRole("checkbox", { name: /^rate$/i })).not.toBeChecked();
  });
});

describe("date columns", () => {
  it("a date column is offered as an input, never chosen automatically, and can be added by hand", async () => {
    backend.on("GET", "/janitor/schema", { columns: { target: "DOUBLE", bmi: "DOUBLE", bp: "DOUBLE", visit: "DATE" } });
    backend.on("GET", "/janitor/columns", [
      { column_name: "target", classification: "outcome" },
      { column_name: "bmi", classification: "collected" },
      { column_name: "bp", classification: "collected" },
      { column_name: "visit", classification: "collected" },
    ]);
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await screen.findByText("ORVEN uses all 2 input columns below and picks the settings for you.");
    expect(
      screen.getByText(
        "1 column isn't included automatically: it's a date/time column. ORVEN can use the month and day of week from it as inputs. Add it manually below if you want it.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: /^visit$/i })).not.toBeChecked();
    await userEvent.click(screen.getByRole("radio", { name: "Manual" }));
    await userEvent.click(screen.getByRole("checkbox", { name: /^visit$/i }));
    expect(screen.getByRole("checkbox", { name: /^visit$/i })).toBeChecked();
  });
});

describe("choosing inputs by hand", () => {
  it("Select all leaves out a column that would give the model the answer", async () => {
    backend.on("POST", "/factors/lineage", { left_out_derived: [{ name: "bp", reason: "built_from_outcome" }], lineage_unchecked: false });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "Next" }));
    await screen.findByText("bp: it was calculated from the outcome");
    await userEvent.click(screen.getByRole("radio", { name: "Manual" }));
    await userEvent.click(screen.getByRole("button", { name: "Clear all" }));
    await userEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(screen.getByRole("checkbox", { name: /^bmi$/i })).toBeChecked();
    expect(screen.getByRole("checkbox", { name: /^bp$/i })).not.toBeChecked();
  });
});

describe("several outcomes", () => {
  it("lists each outcome with its shared inputs; Open shows one outcome's own views", async () => {
    const one = (imp: [string, number][], extra: Record<string, unknown> = {}) => ({ ...RESULT, feature_importance: imp.map(([feature, importance]) => ({ feature, importance })), ...extra });
    const multi = {
      multi_target: true,
      outcomes: [
        { target_column: "target", status: "complete", result: one([["bmi", 0.7], ["bp", 0.3]], { model_path: "m-t" }) },
        { target_column: "bp2", status: "complete", result: one([["bmi", 1]], { model_saved: false }) },
        { target_column: "glucose", status: "failed", error: "Too few rows." },
      ],
    };
    localStorage.setItem(jobKey("p1", "diabetes"), JSON.stringify({ jobId: "jm", kind: "automl_multi", target: "target", projectId: "p1", budget: 60, startedAt: Date.now() }));
    backend.on("GET", "/jobs/jm", { id: "jm", kind: "automl_multi", status: "complete", result: multi, created_at: new Date().toISOString() });
    backend.on("GET", "/sandbox/whatif-meta", { features: [], importance_available: true, target: { column: "target", task_type: "regression", class_labels: [] }, suppression: null });
    renderWithProviders(<TrainTab dataset="diabetes" project="p1" onSaved={() => {}} />);
    expect(await screen.findByText("bmi: Also ranks high for bp2")).toBeInTheDocument();
    expect(screen.getByText("bmi: Also ranks high for target")).toBeInTheDocument();
    expect(screen.getByText("The model file could not be saved, so it can’t be used for predictions.")).toBeInTheDocument();
    expect(screen.getByText("Too few rows.")).toBeInTheDocument();
    // only the saved model opens
    expect(screen.getAllByRole("button", { name: "Open" })).toHaveLength(1);
    await userEvent.click(screen.getByRole("button", { name: "Open" }));
    expect(await screen.findByRole("heading", { name: "Predicting target" })).toBeInTheDocument();
    expect(await screen.findByRole("tab", { name: "Model report" })).toHaveAttribute("aria-selected", "true");
    await userEvent.click(screen.getByRole("button", { name: "All outcomes" }));
    expect(screen.getByText("Too few rows.")).toBeInTheDocument();
  });
});

import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json } from "../../../test/fakeBackend";
import { elapse, fakeClock } from "../../../test/fakeTime";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { UseModel } from "./UseModel";

const saved = vi.hoisted(() => [] as string[]);
vi.mock("../../../shared/shell/saveExport", () => ({
  saveExport: async (_blob: Blob, name: string) => {
    saved.push(name);
    return { status: "downloaded" };
  },
}));

const feature = (column: string, more: Record<string, unknown> = {}) => ({
  column,
  type: "number",
  default: 5,
  min: 0,
  max: 10,
  p1: 0.1,
  p99: 9.9,
  outlier_capped: false,
  step: null,
  levels: [],
  importance_share: null,
  support: { min_count: 5, edges: [0, 5, 10], counts: [50, 50] },
  ...more,
});
const meta = {
  features: [feature("hours", { importance_share: 0.6 }), feature("age", { importance_share: 0.3 }), feature("size", { importance_share: 0.1 }), feature("site", { type: "categorical", default: "a", min: null, max: null, levels: [{ value: "a", label: "a", count: 30 }, { value: "b", label: "b", count: 20 }, { value: "c", label: "c", count: 9 }] })],
  importance_available: true,
  target: { column: "score", task_type: "regression", class_labels: [] },
  suppression: null,
};
const prediction = {
  prediction: 42,
  predicted_label: null,
  probabilities: null,
  interval: { available: true, lo: 40, hi: 44, coverage: "90%", n_calibration: 80, adaptive: false, exact: true, order_split_used: false, message: null },
  class_set: null,
  filled_defaults: {},
  row_count: 400,
  freshness: { fresh: true, trained_rows: 400, reason: null },
};

let backend: FakeBackend;
beforeEach(() => {
  saved.length = 0;
  backend = installFakeBackend();
  backend.on("GET", "/sandbox/whatif-meta", meta);
  backend.on("POST", "/sandbox/predict", prediction);
});

const mount = () => renderWithProviders(<UseModel dataset="survey" target="score" modelPath="/m/a.joblib" project="p1" />);

describe("what-if", () => {
  it("predicts from typical values, then warns about a value above the data's maximum", async () => {
    // A prediction is asked for a moment after the inputs last changed: that moment passes at once.
    fakeClock();
    mount();
    await elapse(600);
    expect(await screen.findByText("Likely between 40.00 and 44.00")).toBeInTheDocument();
    expect(screen.getByText(/These 3 inputs drive 100% of the prediction\./)).toBeInTheDocument();
    const sent = JSON.parse(String(backend.calls("POST", "/sandbox/predict")[0].body)) as { input_values: Record<string, unknown> };
    expect(sent.input_values).toEqual({ hours: 5, age: 5, size: 5, site: "a" });
    fireEvent.change(screen.getByRole("spinbutton", { name: "hours" }), { target: { value: "12" } });
    expect(
      await screen.findByText("This is outside anything in your data (0 to 10): the result here is a guess, not something your data supports."),
    ).toBeInTheDocument();
    await elapse(300);
    await waitFor(() => expect(backend.calls("POST", "/sandbox/predict").length).toBe(2));
    expect(JSON.parse(String(backend.calls("POST", "/sandbox/predict")[1].body)).input_values.hours).toBe(12);
  });
});

describe("scoring a file", () => {
  it("asks before filling typical values and scores after the second confirmation", async () => {
    backend.on("POST", "/sandbox/batch-predict", (_req, n) =>
      n === 0
        ? json({ success: false, error: "missing columns: age" }, { status: 422 })
        : new Response("hours,score_predicted\n1,2\n", { headers: { "X-ORVEN-Assumed-Columns": encodeURIComponent(JSON.stringify({ age: 5 })) } }),
    );
    mount();
    fireEvent.click(await screen.findByRole("tab", { name: "Score rows" }));
    const file = new File(["hours\n1\n"], "new.csv", { type: "text/csv" });
    fireEvent.change(screen.getByLabelText("File to predict"), { target: { files: [file] } });
    expect(await screen.findByText("missing columns: age")).toBeInTheDocument();
    expect(saved).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Fill in typical values and score" }));
    expect(await screen.findByText("We filled in typical values for columns your file didn't have: age = 5.")).toBeInTheDocument();
    expect(saved).toEqual(["predictions.csv"]);
    const forms = backend.calls("POST", "/sandbox/batch-predict").map((r) => (r.body as FormData).get("allow_partial"));
    expect(forms).toEqual(["false", "true"]);
  });
});

describe("score rows", () => {
  it("shows the model's training-scope note", async () => {
    renderWithProviders(<UseModel dataset="survey" target="score" modelPath="/m/a.joblib" project="p1" trainingScope="A row filter was active (age ≥ 40) when this run started." />);
    fireEvent.click(await screen.findByRole("tab", { name: "Score rows" }));
    expect(screen.getByText("A row filter was active (age ≥ 40) when this run started.")).toBeInTheDocument();
  });
});

describe("scenario grid", () => {
  it("counts 27 combinations for three factors of three levels and offers no fourth", async () => {
    mount();
    fireEvent.click(await screen.findByRole("tab", { name: "Simulate" }));
    fireEvent.click(screen.getByRole("button", { name: "Scenario grid" }));
    for (const column of ["hours", "age", "site"]) fireEvent.change(screen.getByLabelText("+ Add a factor"), { target: { value: column } });
    expect(screen.getByTestId("grid-count")).toHaveTextContent("3 x 3 x 3 = 27 combinations");
    expect(screen.queryByLabelText("+ Add a factor")).toBeNull();
  });
});

describe("views", () => {
  it("offers the report, what-if, simulate and score views, opening the one asked for", async () => {
    renderWithProviders(<UseModel dataset="survey" target="score" modelPath="/m/a.joblib" project="p1" initialView="score" report={<p>the report</p>} />);
    const tabs = await screen.findAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual(["Model report", "What-if", "Simulate", "Score rows"]);
    expect(screen.getByRole("tab", { name: "Score rows" })).toHaveAttribute("aria-selected", "true");
    expect(screen.queryByText(/Simulate unavailable/)).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Model report" }));
    expect(screen.getByText("the report")).toBeInTheDocument();
  });

  it("shows Simulate disabled with its reason for a classification model", async () => {
    backend.on("GET", "/sandbox/whatif-meta", { ...meta, target: { column: "passed", task_type: "classification", class_labels: ["no", "yes"] } });
    renderWithProviders(<UseModel dataset="survey" target="passed" modelPath="/m/a.joblib" project="p1" initialView="simulate" />);
    const simulate = await screen.findByRole("tab", { name: "Simulate" });
    expect(simulate).toBeDisabled();
    expect(
      screen.getByText("Simulate unavailable: Simulate supports regression models only right now: a distribution over predicted class probabilities is a different question."),
    ).toBeInTheDocument();
    // Asked to open on the disabled view, it opens on what-if instead.
    expect(screen.getByRole("tab", { name: "What-if" })).toHaveAttribute("aria-selected", "true");
  });
});

describe("why this prediction", () => {
  it("explains a loaded real row by its index until an input is changed", async () => {
    backend.on("GET", "/sandbox/whatif-row", { row_index: 2, total_rows: 10, values: { hours: 7, age: 3, size: 4, site: "b" }, target_value: 50 });
    backend.on("POST", "/sandbox/explain/local", {
      prediction: 42,
      base_value: 40,
      task_type: "regression",
      contributions: [{ feature: "hours", shap_value: 2, value: 7, imputed: false }],
      class_index: null,
      class_label: null,
      class_labels: [],
    });
    mount();
    await screen.findByText("Likely between 40.00 and 44.00");
    fireEvent.change(screen.getByRole("spinbutton", { name: "Row number" }), { target: { value: "3" } });
    fireEvent.click(screen.getByRole("button", { name: "Use this row" }));
    expect(await screen.findByText("The real answer for this row: 50")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Why did ORVEN predict this?" }));
    await waitFor(() => expect(backend.calls("POST", "/sandbox/explain/local").length).toBeGreaterThan(0));
    const first = JSON.parse(String(backend.calls("POST", "/sandbox/explain/local").at(-1)!.body)) as Record<string, unknown>;
    expect(first.row_index).toBe(2);
    expect(first.input_values).toBeUndefined();
    fireEvent.change(screen.getByRole("spinbutton", { name: "hours" }), { target: { value: "8" } });
    await waitFor(() => {
      const last = JSON.parse(String(backend.calls("POST", "/sandbox/explain/local").at(-1)!.body)) as Record<string, unknown>;
      expect(last.row_index).toBeUndefined();
      expect((last.input_values as Record<string, unknown>).hours).toBe(8);
    });
  });
});

describe("what changed since training", () => {
  it("shows the saved model's notes above its views", async () => {
    backend.on("GET", "/sandbox/model-meta", {
      models: [
        { model_path: "/m/other.joblib", target_column: "score", feature_columns: [], task_type: "regression", trained_at: "2026-05-01", kind: "quick", metrics: {}, columns_added: ["late"] },
        { model_path: "/m/a.joblib", target_column: "score", feature_columns: ["hours"], task_type: "regression", trained_at: "2026-05-01", kind: "quick", metrics: {}, codes_stale: { kind: "counted_as_numbers", columns: ["hours"] }, columns_added: [] },
      ],
      ambiguous: false,
    });
    mount();
    expect(await screen.findByText(/counted as real numbers in hours, which are now flagged as missing/)).toBeInTheDocument();
    // another model's notes are not this one's
    expect(screen.queryByText(/was added/)).toBeNull();
  });
});

describe("what drives predictions", () => {
  it.each([
    [503, { success: false, error: "This unlocks once ORVEN's setup finishes.", error_code: "explainer_unavailable" }, "This unlocks once ORVEN's setup finishes."],
    [500, { success: false, error: "boom" }, "Feature importance unavailable"],
  ])("a %s answer shows the set-up text only while set-up is pending", async (status, reply, text) => {
    backend.on("POST", "/sandbox/explain/global", json(reply, { status }));
    backend.on("POST", "/sandbox/explain/partial-dependence", json({ success: false, error: "later" }, { status }));
    renderWithProviders(<UseModel dataset="survey" target="score" modelPath="/m/a.joblib" project="p1" initialView="report" report={<p>the report</p>} />);
    expect(await within(await screen.findByTestId("global-explain")).findByText(text)).toBeInTheDocument();
  });
});

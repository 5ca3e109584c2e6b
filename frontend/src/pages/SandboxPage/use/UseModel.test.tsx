import { fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json } from "../../../test/fakeBackend";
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
    mount();
    expect(await screen.findByText("Likely between 40.00 and 44.00")).toBeInTheDocument();
    expect(screen.getByText(/These 3 inputs drive 100% of the prediction\./)).toBeInTheDocument();
    const sent = JSON.parse(String(backend.calls("POST", "/sandbox/predict")[0].body)) as { input_values: Record<string, unknown> };
    expect(sent.input_values).toEqual({ hours: 5, age: 5, size: 5, site: "a" });
    fireEvent.change(screen.getByRole("spinbutton", { name: "hours" }), { target: { value: "12" } });
    expect(
      await screen.findByText("This is outside anything in your data (0 to 10): the result here is a guess, not something your data supports."),
    ).toBeInTheDocument();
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

describe("scenario grid", () => {
  it("counts 27 combinations for three factors of three levels and offers no fourth", async () => {
    mount();
    fireEvent.click(await screen.findByRole("tab", { name: "Scenario grid" }));
    fireEvent.click(screen.getByRole("button", { name: "Scenario grid" }));
    for (const column of ["hours", "age", "site"]) fireEvent.change(screen.getByLabelText("+ Add a factor"), { target: { value: column } });
    expect(screen.getByTestId("grid-count")).toHaveTextContent("3 x 3 x 3 = 27 combinations");
    expect(screen.queryByLabelText("+ Add a factor")).toBeNull();
  });
});

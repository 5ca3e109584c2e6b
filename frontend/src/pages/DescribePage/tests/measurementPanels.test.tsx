import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { json, ok, type FakeBackend } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { blandAltmanCaption, blandAltmanSpec } from "./blandAltman";
import { builtReliabilityText, rangesUsedText, scorePrefill } from "./measurementPanels";
import { installTestsTabBackend } from "../../../test/statsTabBackend";
import { TestsTab } from "./TestsTab";

// These screens draw no chart (test/noCharts.ts).
vi.mock("recharts", () => import("../../../test/noCharts"));

const COLUMNS = ["q1", "q2", "q3", "q4", "q5"].map((name) => ({ name, dtype: "DOUBLE", summarised_as: "numeric", count: 50, unique: 5 }));

let backend: FakeBackend;
beforeEach(() => {
  backend = installTestsTabBackend();
});

const item = (name: string, r: number) => ({ item: name, mean: 3, sd: 1, item_rest_r: r, alpha_if_dropped: 0.7 });
const reliability = (over: Record<string, unknown> = {}) => ({
  alpha: 0.41, alpha_ci: [0.2, 0.58], alpha_label: "unacceptable", omega: null, omega_refused: "A Heywood case.",
  n_items: 5, n_observations: 50, items: ["q1", "q2", "q3", "q4", "q5"].map((n, i) => item(n, i < 2 ? 0.5 : -0.2)),
  negative_items: ["q3", "q4", "q5"], still_disagree: [], reverse_steps: [{ item: "q5", item_rest_r: -0.41, alpha: 0.6 }, { item: "q3", item_rest_r: -0.2, alpha: 0.7 }, { item: "q4", item_rest_r: -0.1, alpha: 0.8 }],
  alpha_if_reversed: 0.8, rule: "Reversed as minimum + maximum - answer.", offer_ranges: [{ item: "q5", min: 1, max: 5, basis: "the range its value labels declare" }],
  assumptions: ["Every item measures the same single trait (unidimensional)."], ...over,
});

async function runReliability(onColumnsChanged = vi.fn()) {
  renderWithProviders(<TestsTab dataset="survey" datasetId="d1" columns={COLUMNS} initialTest="reliability" initialPrefill={null} onColumnsChanged={onColumnsChanged} />);
  await userEvent.click(await screen.findByRole("button", { name: "Compute reliability" }));
  await screen.findByText(/negative agreement with the rest/);
  return onColumnsChanged;
}

describe("reverse-coding the disagreeing items", () => {
  it("stops at the first failure, keeps the column already made and reads the columns again for it", async () => {
    backend.on("POST", "/stats/reliability", reliability());
    backend.on("POST", "/janitor/reverse-code", (_req, n) => (n === 0 ? ok({ new_column: "q3_rev" }) : json({ detail: "A column named q4_rev already exists." }, { status: 409 })));
    const changed = await runReliability();
    await userEvent.type(screen.getByLabelText("Scale minimum"), "1");
    await userEvent.type(screen.getByLabelText("Scale maximum"), "5");
    await userEvent.click(screen.getByRole("button", { name: "Reverse-code selected items" }));
    expect(await screen.findByText(/^q4: .*already exists/)).toBeInTheDocument();
    expect(screen.getByText(/^Added q3_rev\./)).toBeInTheDocument();
    expect(backend.calls("POST", "/janitor/reverse-code")).toHaveLength(2);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["", "5"],
    ["5", "5"],
    ["5", "1"],
  ])("refuses a printed range of %s to %s without writing anything", async (lo, hi) => {
    backend.on("POST", "/stats/reliability", reliability());
    await runReliability();
    if (lo) await userEvent.type(screen.getByLabelText("Scale minimum"), lo);
    await userEvent.type(screen.getByLabelText("Scale maximum"), hi);
    await userEvent.click(screen.getByRole("button", { name: "Reverse-code selected items" }));
    expect(screen.getByRole("alert")).toHaveTextContent("The maximum must be greater than the minimum.");
    expect(backend.calls("POST", "/janitor/reverse-code")).toHaveLength(0);
  });
});

describe("the reversed reliability result", () => {
  it("gives both alphas, the rule and ranges used, and warns when items still disagree", async () => {
    backend.on("POST", "/stats/reliability", (req) =>
      JSON.parse(String(req.body)).reverse_cols
        ? ok(reliability({ alpha: 0.8, alpha_ci: [0.7, 0.87], negative_items: ["q2"], reversed: ["q3", "q4", "q5"], ranges: [{ item: "q3", min: 1, max: 5, basis: "the range you stated" }] }))
        : ok(reliability()),
    );
    await runReliability();
    expect(screen.getByRole("heading", { name: "What alpha assumes" })).toBeInTheDocument();
    expect(screen.getByText(/q5 \(item-rest correlation -0\.41\)/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Reverse these 3 item(s) and recompute" }));
    expect(await screen.findByText("Reversed 3 item(s): q3, q4, q5.")).toBeInTheDocument();
    expect(screen.getByText(/Alpha with these items reversed = \.80, 95% CI \(\.70, \.87\)\. Original alpha, as the items were scored = \.41, 95% CI \(\.20, \.58\)/)).toBeInTheDocument();
    expect(screen.getByText("Rule: Reversed as minimum + maximum - answer. Ranges used, q3: 1 to 5 (the range you stated).")).toBeInTheDocument();
    expect(screen.getByText(/Some items still disagree after reversing these \(q2\)/)).toBeInTheDocument();
  });

  it.each([
    [[{ item: "q3", min: 1, max: 5, basis: "the range its value labels declare" }], ""],
    [[{ item: "q3", min: 2, max: 4, basis: "lowest and highest answer across items with no declared labels" }], " The answers given may not reach the printed ends of the scale: state its range if it is wider."],
  ])("says when the observed answers set the range", (ranges, note) => {
    expect(rangesUsedText("Reversed as minimum + maximum - answer.", ranges)).toBe(`Rule: Reversed as minimum + maximum - answer. Ranges used, ${ranges[0].item}: ${ranges[0].min} to ${ranges[0].max} (${ranges[0].basis}).${note}`);
  });

  it("ticks the disagreeing items for the scale score with the reason that fits", () => {
    expect(scorePrefill(["a", "b"], [], true)).toEqual({ items: ["a", "b"], reversed: [] });
    expect(scorePrefill(["a", "b"], ["b"], true).reversedNote).toMatch(/^Ticked because you reversed/);
    expect(scorePrefill(["a", "b"], ["b"], false).reversedNote).toMatch(/^Ticked from the reliability check/);
    // One the search reversed but that still disagrees at its end is left for the reader.
    expect(scorePrefill(["a", "b", "c"], ["b", "c"], false, ["b"]).reversed).toEqual(["c"]);
    expect(scorePrefill(["a", "b"], ["b"], false, ["b"])).toEqual({ items: ["a", "b"], reversed: [] });
  });
});

describe("the Bland-Altman plot", () => {
  const ba = { bias: 0.25, lower: -1.5, upper: 2, n_pairs: 4490, columns: ["a", "b"], points: { means: [1, 2], diffs: [0.5, -0.2], n_shown: 2, n_total: 4490, sampled: true, note: "A sample." } };

  it("draws each pair's difference against its mean with the bias and both limits", () => {
    const spec = blandAltmanSpec(ba, "a", "b") as { layer: { data: { values: Record<string, number | string>[] } }[] };
    expect(spec.layer[0].data.values).toEqual([{ mean: 1, diff: 0.5 }, { mean: 2, diff: -0.2 }]);
    expect(spec.layer[1].data.values.map((v) => v.y)).toEqual([2, 0.25, -1.5]);
    expect(blandAltmanCaption(ba)).toBe("Bland-Altman plot of 2 pairs. Mean bias 0.25, 95% limits of agreement -1.50 to 2.00.");
    expect(blandAltmanSpec({ ...ba, points: undefined }, "a", "b")).toBeNull();
  });
});

describe("a correlation handed over by Help me pick", () => {
  const correlate = { method: "pearson", columns: ["q1", "q4"], matrix: [[1, 0.5], [0.5, 1]], pairs: [{ a: "q1", b: "q4", r: 0.5, p: 0.01, n: 50, ci: [0.26, 0.68], p_adjusted: 0.01 }], variables: [], note: "" };
  it.each([
    [{ colA: "q1", colB: "q4" }, ["q1", "q4"], null],
    [{ colA: "q1", colB: "group" }, null, "Help me pick could not preselect group here: this matrix lists numeric scale variables only. Pick the variables below."],
  ])("%j", async (prefill, ranWith, note) => {
    backend.on("POST", "/stats/correlate", correlate);
    renderWithProviders(<TestsTab dataset="survey" datasetId="d1" columns={COLUMNS} initialTest="correlation" initialPrefill={prefill} />);
    await screen.findByRole("button", { name: "Compute correlation matrix" });
    if (ranWith) {
      await screen.findByRole("region", { name: "correlation result" });
      expect(backend.calls("POST", "/stats/correlate").map((r) => JSON.parse(String(r.body)).columns)).toEqual([ranWith]);
    } else {
      expect(screen.getByText(note!)).toBeInTheDocument();
      expect(backend.calls("POST", "/stats/correlate")).toHaveLength(0);
    }
  });
});

describe("the correlation result", () => {
  it("heads with the strongest pair that could be computed and lists every pair with its interval", async () => {
    backend.on("POST", "/stats/correlate", {
      method: "pearson", columns: ["q1", "q2", "q4"], note: "p values are adjusted for the number of pairs tested (Benjamini-Hochberg).",
      matrix: [[1, -0.7, 0.5], [-0.7, 1, null], [0.5, null, 1]],
      pairs: [
        { a: "q1", b: "q2", r: -0.7, p: 0.0004, n: 48, ci: [-0.82, -0.52], p_adjusted: 0.0008 },
        { a: "q1", b: "q4", r: 0.5, p: 0.01, n: 50, ci: null, p_adjusted: 0.01 },
        { a: "q2", b: "q4", r: null, p: null, n: 2, ci: null, reason: "Fewer than 3 shared rows, or a constant variable." },
      ],
      variables: [{ column: "q1", n: 50, mean: 3.1, sd: 1.2 }, { column: "q2", n: 48, mean: null, sd: null }, { column: "q4", n: 50, mean: 2.5, sd: 0.9 }],
    });
    renderWithProviders(<TestsTab dataset="survey" datasetId="d1" columns={COLUMNS} initialTest="correlation" initialPrefill={{ colA: "q1", colB: "q4" }} />);
    const result = await screen.findByRole("region", { name: "correlation result" });
    expect(result).toHaveTextContent("r = -.70 between q1 and q2, p < .001.");
    expect(result).toHaveTextContent("p values are adjusted for the number of pairs tested (Benjamini-Hochberg).");
    await userEvent.click(screen.getByRole("button", { name: "Show every pair with its confidence interval" }));
    expect(screen.getAllByRole("listitem").map((li) => li.textContent).filter((t) => t?.includes(" and q"))).toEqual([
      "q1 and q2: r -.70 (-.82, -.52), p < .001 (n=48)",
      "q1 and q4: r .50, p = .010 (n=50)",
    ]);
  });
});

describe("the built scale's reliability", () => {
  const figures = { alpha: 0.812, alpha_ci: [0.7, 0.9], alpha_label: "good", omega: 0.834, omega_label: "good", omega_refused: null, n_observations: 40 };
  it.each([
    ["alpha and omega", figures, " Cronbach's alpha for the new scale: 0.81 (good). McDonald's omega total = 0.83."],
    ["omega refused", { ...figures, omega: null, omega_label: null, omega_refused: "Omega needs at least 3 items." }, " Cronbach's alpha for the new scale: 0.81 (good). Omega total not computed (Omega needs at least 3 items.)."],
    ["too few rows for either", { alpha: null, omega: null, reason: "Fewer than 3 rows answer every item." }, " Omega total not computed (Fewer than 3 rows answer every item.)."],
  ])("%s", (_name, reliability, text) => {
    expect(builtReliabilityText(reliability)).toBe(text);
  });
});

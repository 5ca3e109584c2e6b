import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { apiKey, queryClient } from "../../../shared/api";
import { AnalysisLogTab, runLabel, runStatistics } from "./AnalysisLogTab";
import { DisaggregateTab } from "./DisaggregateTab";
import { QuestionBlocksTab } from "./QuestionBlocksTab";
import { ResultsTab } from "./ResultsTab";
import { keepResult, resultsDocument } from "../../../shared/results";

// These screens draw no chart (test/noCharts.ts).
vi.mock("recharts", () => import("../../../test/noCharts"));

let backend: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
});

const run = (id: string, over: Record<string, unknown> = {}) => ({ id, dataset_id: "d1", test_type: "icc", p_value: 0.043, effect_size: 0.812, effect_kind: "ICC(A,1)", ran_at: new Date().toISOString(), stale: false, freshness_reason: null, ...over });

describe("the analysis log", () => {
  it.each([
    [{ p_value: 0.043, effect_size: 0.41, effect_kind: "cohens_d" }, "p = .043 · Cohen's d = 0.41"],
    [{ p_value: 0.00001, effect_size: null, effect_kind: null }, "p < .001"],
    [{ p_value: null, effect_size: 0.8, effect_kind: "ICC(A,1)" }, "ICC(A,1) = 0.80"],
    [{ p_value: null, effect_size: null, effect_kind: null }, "No single reportable statistic"],
  ])("reads %j as %s", (r, text) => {
    expect(runStatistics(r)).toBe(text);
  });

  it("names runs as the tests tab offers them", () => {
    expect(runLabel("mannwhitney")).toBe("Mann-Whitney U test");
    expect(runLabel("icc")).toBe("Test-retest / inter-rater agreement (ICC, Bland-Altman)");
  });

  it("shows the log as read when it opens, not an older reply another reader kept", async () => {
    // The tests tab read the log before two more tests ran.
    queryClient.setQueryData(apiKey("/stats/log?dataset_id=d1"), { success: true, data: { runs: [run("r1")] } });
    backend.on("GET", "/stats/log", { runs: [run("r1"), run("r2"), run("r3")] });
    renderWithProviders(<AnalysisLogTab datasetId="d1" />);
    expect(screen.getByText("Loading the analysis log…")).toBeInTheDocument();
    expect(await screen.findByText("3 tests logged for this dataset")).toBeInTheDocument();
  });

  it("adjusts only two or more ticked runs, and a failed removal brings the run back", async () => {
    backend.on("GET", "/stats/log", { runs: [run("r1"), run("r2", { test_type: "reliability" })] });
    backend.on("DELETE", "/stats/log/r1", () => { throw new TypeError("offline"); });
    backend.on("POST", "/stats/log/adjust", { method: "holm", note: "Holm over 2 tests.", runs: [{ run_id: "r1", p_adjusted: 0.086 }, { run_id: "r2", p_adjusted: 0.086 }] });
    renderWithProviders(<AnalysisLogTab datasetId="d1" />);
    const boxes = await screen.findAllByRole("checkbox", { name: "Include in p-value adjustment" });
    const adjust = screen.getByRole("button", { name: "Adjust p-values" });
    await userEvent.click(boxes[0]);
    expect(adjust).toBeDisabled();
    await userEvent.click(boxes[1]);
    await userEvent.click(adjust);
    expect(await screen.findAllByText("adjusted p = .086 (Holm)", { exact: false })).toHaveLength(2);
    expect(screen.getByText("2 runs selected. Holm over 2 tests.")).toBeInTheDocument();
    await userEvent.click(screen.getAllByRole("button", { name: "Remove from log" })[0]);
    expect(await screen.findAllByRole("checkbox", { name: "Include in p-value adjustment" })).toHaveLength(2);
  });
});

describe("question blocks", () => {
  it("needs two checked items, and a single-item block cannot be chosen", async () => {
    const first = { columns: ["sat_1", "sat_2"], reason: "Shared value labels", value_order: [] };
    backend.on("GET", "/column-batteries", { groups: [first, { columns: ["lone"], reason: "x", value_order: [], ungrouped: true }] });
    renderWithProviders(<QuestionBlocksTab dataset="survey" datasetId={null} />);
    await userEvent.click(await screen.findByRole("radio", { name: /^sat 2 items/ }));
    expect(screen.getByRole("radio", { name: /^lone/ })).toBeDisabled();
    expect(screen.getByText("A single item cannot make a battery, so there are no statistics for it.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("checkbox", { name: "sat_2" }));
    expect(screen.getByRole("button", { name: "Show battery chart" })).toBeDisabled();
    expect(screen.getByText("A battery needs at least 2 items.")).toBeInTheDocument();
  });
});

describe("undoing a split by name", () => {
  // Two blocks the backend has split; it keeps the splits it was told to keep and
  // forgets one only when sent that block's own columns.
  const parents: Record<string, string[][]> = {
    "sat_1|sat_2|stress_1|stress_2": [["sat_1", "sat_2"], ["stress_1", "stress_2"]],
    "calm_1|calm_2|trust_1|trust_2": [["calm_1", "calm_2"], ["trust_1", "trust_2"]],
  };
  const serve = () => {
    const kept = new Set(Object.keys(parents));
    backend.on("GET", "/column-batteries", () => ok({
      groups: Object.entries(parents).flatMap(([key, parts]): Array<Record<string, unknown>> => {
        const columns = key.split("|");
        const base = { reason: "Shared value labels", value_order: [] };
        return kept.has(key)
          ? parts.map((p) => ({ ...base, columns: p, split_suggestion: null, split_from: columns }))
          : [{ ...base, columns, split_suggestion: parts.map((p) => p[0].replace(/_1$/, "")), split_from: null }];
      }),
    }));
    backend.on("POST", "/column-batteries/split", (req) => {
      const body = JSON.parse(String(req.body)) as { confirmed: boolean; columns: string[] };
      if (!body.confirmed) kept.delete([...body.columns].sort().join("|"));
      return ok({ split: body.confirmed, columns: body.columns });
    });
    return kept;
  };
  const undoFor = (stem: string) =>
    within(screen.getByRole("radio", { name: new RegExp(`^${stem} 2 items`) }).closest("li") as HTMLElement).getByRole("button", { name: "Undo split by name" });

  it("rejoins only that block and keeps the choice made in another", async () => {
    const kept = serve();
    renderWithProviders(<QuestionBlocksTab dataset="survey" datasetId="d1" />);
    await userEvent.click(await screen.findByRole("radio", { name: /^trust 2 items/ }));
    await userEvent.click(undoFor("sat"));
    expect(await screen.findByRole("button", { name: "Split by name (2 groups)" })).toBeInTheDocument();
    expect([...kept]).toEqual(["calm_1|calm_2|trust_1|trust_2"]);
    expect(screen.queryByRole("radio", { name: /^sat 2 items/ })).toBeNull();
    expect(screen.getAllByRole("button", { name: "Undo split by name" })).toHaveLength(2);
    expect(screen.getByRole("radio", { name: /^trust 2 items/ })).toBeChecked();
    expect(screen.getByRole("checkbox", { name: "trust_1" })).toBeChecked();
  });

  it("lets go of the chosen block when its own split is undone", async () => {
    serve();
    renderWithProviders(<QuestionBlocksTab dataset="survey" datasetId="d1" />);
    await userEvent.click(await screen.findByRole("radio", { name: /^calm 2 items/ }));
    expect(screen.getByRole("checkbox", { name: "calm_2" })).toBeInTheDocument();
    await userEvent.click(undoFor("calm"));
    expect(await screen.findByRole("radio", { name: /^calm_1 4 items/ })).not.toBeChecked();
    expect(screen.queryByRole("button", { name: "Show battery chart" })).toBeNull();
    expect(screen.getByRole("radio", { name: /^sat 2 items/ })).toBeInTheDocument();
  });
});

describe("disaggregation", () => {
  it("shows the backend's reason when the table cannot be built", async () => {
    backend.on("GET", "/disaggregate/columns", [{ name: "score" }, { name: "sex" }]);
    backend.on("POST", "/disaggregate", json({ detail: "score has no rows in this scope." }, { status: 422 }));
    renderWithProviders(<DisaggregateTab dataset="survey" datasetId="d1" />);
    await screen.findByRole("option", { name: "score" });
    await userEvent.selectOptions(screen.getByRole("combobox"), "score");
    await userEvent.click(screen.getByRole("checkbox", { name: "sex" }));
    await userEvent.click(screen.getByRole("button", { name: "Run disaggregation" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("score has no rows in this scope.");
  });
});

describe("the results document's export", () => {
  beforeEach(() => {
    resultsDocument().clear();
    keepResult({ title: "Table 1", citation: "t(9) = 2.10", columns: ["a"], rows: [["1"]], note: "" }, "survey");
  });

  it.each([
    ["the backend's refusal", json({ success: false, error: "The Word export needs at least one table with rows.", error_code: "empty" }, { status: 422 }), "The Word export needs at least one table with rows."],
    ["a server failure in the general words", json({ detail: "boom" }, { status: 500 }), "boom"],
    ["no answer as the generic failure", () => Promise.reject(new TypeError("Failed to fetch")), "Results export failed."],
  ])("names %s", async (_name, reply, text) => {
    backend.on("POST", "/export/results", reply);
    renderWithProviders(<ResultsTab dataset="survey" />);
    await userEvent.selectOptions(screen.getByLabelText("Export format"), "docx");
    await userEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    const [sent] = backend.calls("POST", "/export/results");
    expect(JSON.parse(String(sent.body))).toMatchObject({ dataset_name: "survey", fmt: "docx", tables: [{ title: "Table 1", dataset_name: "survey" }] });
  });
});

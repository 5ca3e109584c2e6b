import { describe, expect, it } from "vitest";
import { globalChartSpec, rankingTable, sampleNote } from "./explainRules";
import type { ReplyOf } from "../../../shared/api";

type GlobalExplanation = ReplyOf<"post", "/sandbox/explain/global">;

const g = (more: Partial<GlobalExplanation> = {}): GlobalExplanation => ({
  feature_importance: ["row_id", "a", "b", "c", "d", "e", "f"].map((feature, i) => ({ feature, importance: 1 / (i + 1) })),
  sequential_index_features: ["row_id"],
  chart: {
    $schema: "https://vega.github.io/schema/vega-lite/v5.json",
    mark: "bar",
    data: { values: ["row_id", "a", "b"].map((feature, i) => ({ feature, importance: 1 / (i + 1) })) },
    encoding: { x: { field: "importance", type: "quantitative", title: "old" }, y: { field: "feature", type: "nominal", sort: "-x", title: null } },
  },
  method: "shap",
  class_index: null,
  class_label: null,
  class_labels: [],
  model_path: "/m",
  n_samples_used: 2000,
  total_rows: 5000,
  suppression: { withheld_count: 0 },
  ...more,
});
const model = { dataset: "survey", target: "score", modelPath: "/m" };

describe("what drives predictions", () => {
  it("draws the chart without row-number columns, titled as an average influence", () => {
    const spec = globalChartSpec(g());
    expect((spec.data as { values: { feature: string }[] }).values.map((v) => v.feature)).toHaveLength(2);
    expect((spec.encoding as { x: { title: string; field: string } }).x).toEqual({ field: "importance", type: "quantitative", title: "Average influence on the prediction" });
  });

  it("keeps the top five without the row-number column, and says so", () => {
    const t = rankingTable(g(), model, "yes");
    expect(t.title).toBe("What drives predictions of score (chance of yes)");
    expect(t.columns).toEqual(["Rank", "Variable", "Average influence"]);
    expect(t.rows.map((r) => r[0])).toEqual([1, 2, 3, 4, 5]);
    expect(t.rows[0][2]).toBe("0.500");
    expect(t.note).toContain(" A plain row-number column is left out.");
    expect(rankingTable(g({ sequential_index_features: [] }), model, null).note).not.toContain("row-number");
  });

  it("notes a sample only when one was taken", () => {
    expect(sampleNote(g())).toBe("Estimated from 2000 of 5000 rows, a sample rather than the full dataset.");
    expect(sampleNote(g({ total_rows: 2000 }))).toBeNull();
  });
});

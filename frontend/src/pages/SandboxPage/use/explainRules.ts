/** What the overall explanation shows: the chart without row-number columns, the sample note and the ranking kept in Results. */
import type { ResultTable } from "../../../shared/results";
import { columnDisplayName } from "../../../shared/format/columnNames";
import type { ReplyOf } from "../../../shared/api";
import type { ModelRef } from "./useRules";

type GlobalExplanation = ReplyOf<"post", "/sandbox/explain/global">;

export const ICE_SHOWN = 12;
export const TOP_KEPT = 5;

/** The returned Vega-Lite chart less the row-number-like columns, features by display name. */
export function globalChartSpec(g: GlobalExplanation): Record<string, unknown> {
  const drop = new Set(g.sequential_index_features ?? []);
  const values = g.chart.data.values.filter((v) => !drop.has(v.feature)).map((v) => ({ ...v, feature: columnDisplayName(v.feature) }));
  const { encoding } = g.chart;
  return {
    ...g.chart,
    data: { values },
    encoding: { ...encoding, x: { ...encoding.x, title: "Average influence on the prediction" } },
  };
}

export function sampleNote(g: GlobalExplanation): string | null {
  return g.n_samples_used < g.total_rows ? `Estimated from ${g.n_samples_used} of ${g.total_rows} rows, a sample rather than the full dataset.` : null;
}

/** The top five as the Results table "What drives predictions". */
export function rankingTable(g: GlobalExplanation, model: ModelRef, cls: string | null): ResultTable {
  const drop = new Set(g.sequential_index_features ?? []);
  const kept = g.feature_importance.filter((f) => !drop.has(f.feature)).slice(0, TOP_KEPT);
  const removed = g.feature_importance.some((f) => drop.has(f.feature));
  return {
    title: `What drives predictions of ${model.target}${cls ? ` (chance of ${cls})` : ""}`,
    citation: "",
    columns: ["Rank", "Variable", "Average influence"],
    rows: kept.map((f, i) => [i + 1, columnDisplayName(f.feature), f.importance.toFixed(3)]),
    note:
      `A trained model's average influence per column on ${model.dataset}, estimated with SHAP; longer means more influence.` +
      (removed ? " A plain row-number column is left out." : "") +
      " This describes the model, not causation: treat these as leads, not proof.",
  };
}

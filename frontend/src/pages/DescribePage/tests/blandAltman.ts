import type { VegaLiteSpec } from "../../../shared/charts/chartDefinition";

export interface BlandAltman {
  bias: number;
  lower: number;
  upper: number;
  n_pairs: number;
  columns?: string[];
  points?: { means: number[]; diffs: number[]; n_shown: number; n_total: number; sampled: boolean; note?: string | null };
}

/** The plot's caption: what it draws, in words, for the reader and the screen reader. */
const two = (x: number) => (Number.isFinite(x) ? x.toFixed(2) : "-");

export function blandAltmanCaption(ba: BlandAltman): string {
  const k = ba.points?.n_shown ?? ba.n_pairs;
  return `Bland-Altman plot of ${k.toLocaleString("en-US")} pairs. Mean bias ${two(ba.bias)}, 95% limits of agreement ${two(ba.lower)} to ${two(ba.upper)}.`;
}

/** Each pair's difference against its mean, with the bias and the two limits of agreement as lines. */
export function blandAltmanSpec(ba: BlandAltman, a: string, b: string): VegaLiteSpec | null {
  const pts = ba.points;
  if (!pts || pts.means.length === 0) return null;
  const values = pts.means.map((m, i) => ({ mean: m, diff: pts.diffs[i] }));
  const lines = [
    { y: ba.upper, line: "Upper limit of agreement" },
    { y: ba.bias, line: "Mean bias" },
    { y: ba.lower, line: "Lower limit of agreement" },
  ];
  return {
    $schema: "https://vega.github.io/schema/vega-lite/v6.json",
    height: 300,
    layer: [
      {
        data: { values },
        mark: { type: "point", filled: true, opacity: 0.5, size: 24 },
        encoding: {
          x: { field: "mean", type: "quantitative", title: "Mean of the two measurements", scale: { zero: false } },
          y: { field: "diff", type: "quantitative", title: `Difference (${a} − ${b})` },
          tooltip: [
            { field: "mean", title: "Mean", format: ",.4~g" },
            { field: "diff", title: "Difference", format: ",.4~g" },
          ],
        },
      },
      {
        data: { values: lines },
        mark: { type: "rule", strokeDash: [6, 4] },
        encoding: {
          y: { field: "y", type: "quantitative" },
          color: { field: "line", type: "nominal", title: null, sort: lines.map((l) => l.line), scale: { range: ["#c0392b", "#2c3e50", "#c0392b"] } },
          tooltip: [{ field: "line", title: "Line" }, { field: "y", title: "Value", format: ",.4~g" }],
        },
      },
    ],
  };
}

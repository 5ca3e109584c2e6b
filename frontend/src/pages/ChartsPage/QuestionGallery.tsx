import { useState } from "react";
import { api } from "../../shared/api";
import { failureText } from "../../shared/charts/failureText";
import { isDate, isGrouping, isNumeric, layConfig, type ChartColumn, type ChartConfig } from "../../shared/charts/chartConfig";
import { columnLabel } from "./ChartControls";

type Intent = "groups" | "time" | "relationship" | "distribution" | "map";
const INTENTS: [Intent, string][] = [
  ["groups", "Compare groups"],
  ["time", "Change over time"],
  ["relationship", "Relationship between two variables"],
  ["distribution", "Distribution of one variable"],
  ["map", "Where on a map"],
];

/** What the gallery's rules read of a recommendation (a reply, or a case in a table). */
interface Recommendation extends Record<string, unknown> {
  chart_type: string;
  cardinality_unknown?: boolean;
  profile_status?: string;
}

type Suggested = Omit<Partial<ChartConfig>, "opts"> & { opts?: Record<string, unknown> };

const looksLikeYears = (c: ChartColumn) => isNumeric(c) && /year|yr/i.test(c.name);

/** The note about a suggestion made without the dataset's profile. */
export function profileNote(rec: Recommendation): string | null {
  if (!rec.cardinality_unknown) return null;
  if (rec.profile_status === "job_failed") return "Profiling for this dataset failed, so this suggestion is based on incomplete information.";
  if (rec.profile_status === "job_pending" || rec.profile_status === "job_running")
    return "This dataset is still being profiled. This suggestion may improve once that finishes.";
  return "This dataset has not been profiled yet, so this suggestion is a rough guess.";
}

/** The recommendation as the chart of the chosen intent, or a refusal text. */
export function shapeRecommendation(
  intent: Intent,
  rec: Recommendation,
  picks: string[],
  columns: ChartColumn[],
): { config?: Suggested; refusal?: string } {
  const label = (n: string) => columnLabel(columns.find((c) => c.name === n) ?? { name: n });
  const base = { ...rec, title_auto: true } as Suggested;
  if (intent === "groups") {
    const [group, measure] = picks;
    const g = columns.find((c) => c.name === group);
    const many = g && typeof g.unique === "number" && g.unique > 12;
    if (rec.chart_type === "scatter" && many) return { refusal: `${label(group)} has more than 12 values, too many to compare as groups. Pick a column with fewer values.` };
    if (rec.chart_type === "heatmap" || rec.chart_type === "scatter")
      return {
        config: { chart_type: "bar", x: group, y: measure, agg: "mean", color: "", title: `Mean ${label(measure)} by ${label(group)}`, title_auto: true, opts: { error_bars: true, error_extent: "ci" } },
      };
  }
  if (intent === "time" && rec.chart_type !== "line") {
    const [time, measure] = picks;
    return {
      config: { chart_type: "line", x: time, y: measure, agg: "mean", color: "", title: `Mean ${label(measure)} by ${label(time)}`, title_auto: true, opts: { trend_line: false } },
    };
  }
  return { config: base };
}

export function QuestionGallery({
  dataset,
  columns,
  config,
  onApply,
  onDismiss,
}: {
  dataset: { name: string; id?: string | null };
  columns: ChartColumn[];
  config: ChartConfig;
  onApply: (c: ChartConfig, note: string | null) => void;
  onDismiss: () => void;
}) {
  const [intent, setIntent] = useState<Intent | null>(null);
  const [picks, setPicks] = useState<string[]>(["", ""]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const numeric = columns.filter(isNumeric);
  const fields: [string, ChartColumn[]][] =
    intent === "groups"
      ? [
          ["Group", columns.filter(isGrouping)],
          ["Measure", numeric],
        ]
      : intent === "time"
        ? [
            ["Time", columns.filter((c) => isDate(c) || looksLikeYears(c))],
            ["Measure", numeric],
          ]
        : intent === "relationship"
          ? [
              ["Variable 1", numeric],
              ["Variable 2", numeric],
            ]
          : intent === "distribution"
            ? [["Column", columns]]
            : intent === "map"
              ? [
                  ["Longitude", numeric],
                  ["Latitude", numeric],
                ]
              : [];
  const chosen = picks.slice(0, fields.length);
  const ready = fields.length > 0 && chosen.every(Boolean);
  const build = async () => {
    if (!intent) return;
    setBusy(true);
    setError(null);
    try {
      const rec = await api.post("/charts/recommend", { body: { dataset_name: dataset.name, dataset_id: dataset.id ?? undefined, columns: chosen } });
      const shaped = shapeRecommendation(intent, rec, chosen, columns);
      if (shaped.refusal) {
        setError(shaped.refusal);
        return;
      }
      const over = shaped.config ?? {};
      const next = layConfig({ ...config, ...over, opts: { ...config.opts, ...(over.opts ?? {}) } });
      onApply({ ...next, title_auto: true }, profileNote(rec));
    } catch (e) {
      setError(failureText(e, "Could not build that chart."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="charts-card" aria-label="Start from a question">
      <div className="charts-card-head">
        <h2>Start from a question</h2>
        <button type="button" className="btn ghost size-sm" onClick={onDismiss}>
          Dismiss
        </button>
      </div>
      <div className="charts-intents" role="group" aria-label="Question">
        {INTENTS.map(([value, label]) => (
          <button
            key={value}
            type="button"
            className={`btn size-sm${intent === value ? " primary" : ""}`}
            aria-pressed={intent === value}
            onClick={() => {
              setIntent(value);
              setPicks(["", ""]);
              setError(null);
            }}
          >
            {label}
          </button>
        ))}
      </div>
      {intent && (
        <div className="charts-fields">
          {fields.map(([label, options], i) => (
            <label key={label}>
              {label}
              <select value={picks[i]} onChange={(e) => setPicks((p) => p.map((v, j) => (j === i ? e.target.value : v)))}>
                <option value="">Select…</option>
                {intent === "time" && i === 0 ? (
                  <>
                    {options.filter(isDate).map((c) => (
                      <option key={c.name} value={c.name}>
                        {columnLabel(c)}
                      </option>
                    ))}
                    {options.some(looksLikeYears) && (
                      <optgroup label="Might be a year (check before using)">
                        {options.filter(looksLikeYears).map((c) => (
                          <option key={c.name} value={c.name}>
                            {`${columnLabel(c)} (numbers that look like years)`}
                          </option>
                        ))}
                      </optgroup>
                    )}
                  </>
                ) : (
                  options.map((c) => (
                    <option key={c.name} value={c.name}>
                      {columnLabel(c)}
                    </option>
                  ))
                )}
              </select>
            </label>
          ))}
          <button type="button" className="btn primary size-sm" disabled={!ready || busy} onClick={() => void build()}>
            {busy ? "Building…" : "Build chart"}
          </button>
        </div>
      )}
      {error && (
        <p className="charts-note warning" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}

import type { ChartAgg, ChartColumn, ChartConfig, ChartType } from "../../shared/charts/chartConfig";
import { CHART_AGGREGATES, isDate, isNumeric } from "../../shared/charts/chartConfig";

const TYPES: [ChartType, string][] = [
  ["scatter", "Scatter"],
  ["bubble", "Bubble"],
  ["line", "Line"],
  ["bar", "Bar"],
  ["area", "Area"],
  ["histogram", "Histogram"],
  ["box", "Box"],
  ["violin", "Violin"],
  ["heatmap", "Heatmap"],
  ["map", "Map"],
];
const NUMERIC_Y: ChartType[] = ["scatter", "bubble", "line", "area", "bar", "box", "violin"];
const TIME_BINS: [string, string][] = [
  ["", "None"],
  ["year", "Year"],
  ["yearquarter", "Quarter"],
  ["yearmonth", "Month"],
  ["yearmonthdate", "Day"],
];

export const columnLabel = (c: Pick<ChartColumn, "name" | "label">) => {
  const label = c.label || c.name;
  return label.length > 60 ? `${label.slice(0, 60)}…` : label;
};

/** A change of X, Y, the aggregate or the type clears a title a suggestion filled in. */
export function withChange(c: ChartConfig, patch: Partial<ChartConfig>): ChartConfig {
  const next = { ...c, ...patch };
  if (c.title_auto && ("x" in patch || "y" in patch || "agg" in patch || "chart_type" in patch)) {
    next.title = "";
    next.title_auto = false;
  }
  return next;
}

export function ChartControls({
  config,
  columns,
  onChange,
}: {
  config: ChartConfig;
  columns: ChartColumn[];
  onChange: (c: ChartConfig) => void;
}) {
  const t = config.chart_type;
  const byName = new Map(columns.map((c) => [c.name, c]));
  const x = byName.get(config.x);
  const y = byName.get(config.y);
  const color = byName.get(config.color);
  const isMap = t === "map";
  const yEmpty = t === "bar" ? "(count)" : t === "histogram" ? "(not used)" : "Select…";
  const set = (patch: Partial<ChartConfig>) => {
    let next = withChange(config, patch);
    // A grouped bar, line or area of a numeric Y starts as the mean.
    const nx = byName.get(next.x);
    const ny = byName.get(next.y);
    if (["bar", "line", "area"].includes(next.chart_type) && !next.agg && nx && ny && isNumeric(ny) && !isNumeric(nx)) {
      if (next.chart_type === "bar" || !isDate(nx)) next = { ...next, agg: "mean" };
    }
    onChange(next);
  };
  const setOpt = (key: string, value: unknown) => onChange({ ...config, opts: { ...config.opts, [key]: value } });
  const sizeCols = columns.filter((c) => isNumeric(c) && c.unique !== 2);
  const yesNo = columns.filter((c) => isNumeric(c) && c.unique === 2).length;
  const option = (c: ChartColumn) => (
    <option key={c.name} value={c.name}>
      {columnLabel(c)}
    </option>
  );
  return (
    <div className="charts-controls">
      <div className="charts-types" role="group" aria-label="Chart type">
        {TYPES.map(([value, label]) => (
          <button
            key={value}
            type="button"
            className={`btn size-sm${t === value ? " primary" : ""}`}
            aria-pressed={t === value}
            onClick={() => set({ chart_type: value, agg: value === "bar" || value === "line" || value === "area" ? config.agg : "" })}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="charts-fields">
        <label>
          {isMap ? "Longitude" : "X axis"}
          <select value={config.x} onChange={(e) => set({ x: e.target.value })}>
            <option value="">Select…</option>
            {columns.map(option)}
          </select>
        </label>
        <label>
          {isMap ? "Latitude" : "Y axis"}
          <select value={config.y} onChange={(e) => set({ y: e.target.value })}>
            <option value="">{isMap ? "Select…" : yEmpty}</option>
            {columns.map(option)}
          </select>
        </label>
        <label>
          Color (optional)
          <select value={config.color} onChange={(e) => set({ color: e.target.value })}>
            <option value="">None</option>
            {columns.map(option)}
          </select>
        </label>
        {t === "bubble" && (
          <label>
            Size by
            <select value={String(config.opts.size ?? "")} onChange={(e) => setOpt("size", e.target.value)}>
              <option value="">None</option>
              {sizeCols.map(option)}
            </select>
          </label>
        )}
        {(t === "bar" || t === "line" || t === "area") && (
          <label>
            Aggregate
            <select value={config.agg} onChange={(e) => set({ agg: e.target.value as ChartAgg })}>
              <option value="">None (raw)</option>
              {CHART_AGGREGATES.filter((a) => a !== "count" || t === "bar").map((a) => (
                <option key={a} value={a}>{a}</option>
              ))}
            </select>
          </label>
        )}
        {(t === "line" || t === "area") && isDate(x) && (
          <label>
            Time bin
            <select value={String(config.opts.time_unit ?? "")} onChange={(e) => setOpt("time_unit", e.target.value)}>
              {TIME_BINS.map(([v, l]) => (
                <option key={v} value={v}>
                  {l}
                </option>
              ))}
            </select>
          </label>
        )}
        {isNumeric(color) && (
          <label>
            Color style
            <select value={config.color_mode} onChange={(e) => onChange({ ...config, color_mode: e.target.value as "gradient" | "bucket" })}>
              <option value="gradient">Gradient</option>
              <option value="bucket">Buckets</option>
            </select>
          </label>
        )}
        <label className="charts-title-field">
          Title (optional)
          <input
            type="text"
            placeholder="Chart title"
            value={config.title}
            onChange={(e) => onChange({ ...config, title: e.target.value, title_auto: false })}
          />
        </label>
      </div>
      {t === "bubble" && yesNo > 0 && (
        <p className="charts-note">
          {yesNo === 1
            ? "1 yes/no column isn't offered in Size by: it has only two values, so every point would be one of two sizes."
            : `${yesNo} yes/no columns aren't offered in Size by: they have only two values, so every point would be one of two sizes.`}
        </p>
      )}
      {NUMERIC_Y.includes(t) && y && !isNumeric(y) && !(t === "bar" && config.agg === "count") && (
        <p className="charts-note warning" role="alert">
          {columnLabel(y)} is not a number. This chart type plots the Y axis as a number, so pick a numeric column instead.
        </p>
      )}
    </div>
  );
}

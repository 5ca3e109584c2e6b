import { PALETTE } from "../../shared/charts/chartTheme";
import { isNumeric, type ChartColumn, type ChartConfig, type Overlay } from "../../shared/charts/chartConfig";
import { CategoryColors } from "./CategoryColors";
import { columnLabel } from "./ChartControls";

const LOG_X = ["scatter", "line", "area", "histogram"];
const LOG_Y = ["scatter", "line", "area", "bar", "box"];
const OVERLAY_TYPES = ["scatter", "line", "area", "bar"];

/** The next overlay: a numeric column not used yet, left axis, the palette colour of its position + 1. */
export function nextOverlay(config: ChartConfig, columns: ChartColumn[]): Overlay | null {
  const used = new Set([config.y, ...config.opts.overlays.map((o) => o.column)]);
  const free = columns.find((c) => isNumeric(c) && !used.has(c.name));
  if (!free) return null;
  const i = config.opts.overlays.length + 1;
  return { column: free.name, mark: "", agg: "", color: PALETTE.light[i % 5], axis: "left" };
}

/** The overlays cut or grown to `n`; lowering keeps the first ones. */
export function setOverlayCount(config: ChartConfig, columns: ChartColumn[], n: number): ChartConfig {
  let next = { ...config, opts: { ...config.opts, overlays: config.opts.overlays.slice(0, n) } };
  while (next.opts.overlays.length < n) {
    const o = nextOverlay(next, columns);
    if (!o) break;
    next = { ...next, opts: { ...next.opts, overlays: [...next.opts.overlays, o] } };
  }
  return next;
}

export function AdvancedPanel({
  config,
  columns,
  onChange,
  overlayLimit = 3,
  section = "all",
  dataset,
}: {
  config: ChartConfig;
  columns: ChartColumn[];
  onChange: (c: ChartConfig) => void;
  overlayLimit?: number;
  section?: "axes" | "appearance" | "all";
  dataset?: string;
}) {
  const axes = section !== "appearance";
  const appearance = section !== "axes";
  const t = config.chart_type;
  const o = config.opts;
  const setOpt = (key: string, value: unknown) => onChange({ ...config, opts: { ...o, [key]: value } });
  const check = (key: string, label: string, disabled = false) => (
    <label className="charts-check">
      <input type="checkbox" checked={o[key] === true} disabled={disabled} onChange={(e) => setOpt(key, e.target.checked)} />
      {label}
    </label>
  );
  const numericCols = columns.filter(isNumeric);
  const facetCols = columns.filter((c) => ![config.x, config.y, config.color].includes(c.name));
  return (
    <section className="charts-card" aria-label={section === "axes" ? "Axes and scale" : section === "appearance" ? "Appearance" : "Advanced options"}>
      {axes && <h2>Axes and scale</h2>}
      {axes && (
      <div className="charts-fields">
        {LOG_X.includes(t) && (
          <label title="Log spreads out data that spans very different magnitudes (e.g. income or population) so small and large values are both readable.">
            X scale
            <select value={o.x_scale} onChange={(e) => setOpt("x_scale", e.target.value)}>
              <option value="linear">Linear</option>
              <option value="log">Log</option>
            </select>
          </label>
        )}
        {LOG_Y.includes(t) && (
          <label title="Log spreads out data that spans very different magnitudes (e.g. income or population) so small and large values are both readable.">
            Y scale
            <select value={o.y_scale} onChange={(e) => setOpt("y_scale", e.target.value)}>
              <option value="linear">Linear</option>
              <option value="log">Log</option>
            </select>
          </label>
        )}
        {t !== "violin" && (
          <label title="Splits the chart into one small chart per category of this column, so you can compare them side by side.">
            Facet by (small multiples)
            <select value={o.facet} onChange={(e) => setOpt("facet", e.target.value)}>
              <option value="">None</option>
              {facetCols.map((c) => (
                <option key={c.name} value={c.name}>
                  {columnLabel(c)}
                </option>
              ))}
            </select>
          </label>
        )}
        {o.facet && (
          <label>
            Facet columns
            <input type="number" min={1} max={6} value={o.facet_columns} onChange={(e) => setOpt("facet_columns", Math.min(6, Math.max(1, Number(e.target.value) || 3)))} />
          </label>
        )}
        <label>
          Y min
          <input type="text" placeholder="auto" value={o.y_min} onChange={(e) => setOpt("y_min", e.target.value)} />
        </label>
        <label>
          Y max
          <input type="text" placeholder="auto" value={o.y_max} onChange={(e) => setOpt("y_max", e.target.value)} />
        </label>
        <label>
          Caption (subtitle)
          <input type="text" placeholder="e.g. n = 90 participants" value={o.subtitle} onChange={(e) => setOpt("subtitle", e.target.value)} />
        </label>
        {t === "histogram" && (
          <label title="How many bars the histogram groups values into.">
            Bins
            <input type="number" min={2} max={100} value={o.bins} onChange={(e) => setOpt("bins", Math.min(100, Math.max(2, Number(e.target.value) || 20)))} />
          </label>
        )}
        {t === "bar" && (
          <label>
            Sort bars
            <select value={o.sort} onChange={(e) => setOpt("sort", e.target.value)}>
              <option value="">None</option>
              <option value="ascending">Ascending</option>
              <option value="descending">Descending</option>
            </select>
          </label>
        )}
        {t === "bar" && o.error_bars && (
          <label>
            Error type
            <select value={o.error_extent} onChange={(e) => setOpt("error_extent", e.target.value)}>
              <option value="ci">95% CI</option>
              <option value="stderr">Std. error</option>
              <option value="stdev">Std. dev</option>
              <option value="iqr">IQR</option>
            </select>
          </label>
        )}
      </div>
      )}
      {axes && dataset && config.color && !isNumeric(columns.find((c) => c.name === config.color)) && (
        <CategoryColors config={config} dataset={dataset} onChange={onChange} />
      )}
      {appearance && <h2>Appearance</h2>}
      {appearance && (
        <div className="charts-fields">
          {!config.color && (
            <label>
              Color
              <input type="color" value={o.mark_color || "#4C78A8"} onChange={(e) => setOpt("mark_color", e.target.value)} />
            </label>
          )}
          {t === "scatter" && (
            <label>
              Point size
              <input type="number" min={10} max={400} value={o.point_size} onChange={(e) => setOpt("point_size", Math.min(400, Math.max(10, Number(e.target.value) || 60)))} />
            </label>
          )}
          {(t === "scatter" || t === "area") && (
            <label title="How see-through the marks are: lower it when points or areas overlap and hide each other.">
              Opacity %
              <input
                type="number"
                min={0}
                max={100}
                value={Math.round((o.opacity || 0) * 100)}
                onChange={(e) => setOpt("opacity", Math.min(100, Math.max(0, Number(e.target.value) || 0)) / 100)}
              />
            </label>
          )}
          <label>
            Height
            <input type="number" min={200} max={800} value={o.height} onChange={(e) => setOpt("height", Math.min(800, Math.max(200, Number(e.target.value) || 360)))} />
          </label>
          <label>
            X axis title
            <input type="text" placeholder="auto" value={o.x_title} onChange={(e) => setOpt("x_title", e.target.value)} />
          </label>
          <label>
            Y axis title
            <input type="text" placeholder="auto" value={o.y_title} onChange={(e) => setOpt("y_title", e.target.value)} />
          </label>
        </div>
      )}
      <div className="charts-row">
        <label className="charts-check">
          <input type="checkbox" checked={o.y_zero === true} onChange={(e) => setOpt("y_zero", e.target.checked ? true : null)} />
          Start Y at zero
        </label>
        {t === "bar" && check("error_bars", "Error bars")}
        {(t === "bar" || t === "box") && check("show_points", "Show individual points")}
        {["scatter", "line", "bar", "area"].includes(t) && check("show_mean", "Mean line")}
        {["scatter", "line", "bar", "area"].includes(t) && check("show_median", "Median line")}
        {["scatter", "line", "bar", "area"].includes(t) && check("show_values", "Value labels")}
        {(t === "scatter" || t === "bubble") && check("trend_line", "Trend line")}
        {(t === "scatter" || t === "bubble") && o.trend_line && check("trend_ci", "Confidence band")}
        {check("show_legend", "Legend")}
        {check("show_grid", "Gridlines")}
      </div>
      {section === "all" && OVERLAY_TYPES.includes(t) && numericCols.length >= 2 && (
        <>
          <h2>Overlay series</h2>
          {o.overlays.map((ov, i) => (
            <div className="charts-fields" key={`${ov.column}-${i}`}>
              <label>
                Column
                <select
                  value={ov.column}
                  onChange={(e) => setOpt("overlays", o.overlays.map((x, j) => (j === i ? { ...x, column: e.target.value } : x)))}
                >
                  {numericCols
                    .filter((c) => c.name === ov.column || (c.name !== config.y && !o.overlays.some((x) => x.column === c.name)))
                    .map((c) => (
                      <option key={c.name} value={c.name}>
                        {columnLabel(c)}
                      </option>
                    ))}
                </select>
              </label>
              <label>
                Mark
                <select value={ov.mark} onChange={(e) => setOpt("overlays", o.overlays.map((x, j) => (j === i ? { ...x, mark: e.target.value } : x)))}>
                  <option value="">Default mark</option>
                  <option value="line">Line</option>
                  <option value="bar">Bar</option>
                  <option value="area">Area</option>
                  <option value="point">Points</option>
                </select>
              </label>
              <label>
                Aggregate
                <select value={ov.agg} onChange={(e) => setOpt("overlays", o.overlays.map((x, j) => (j === i ? { ...x, agg: e.target.value } : x)))}>
                  <option value="">None</option>
                  <option value="mean">Mean</option>
                  <option value="sum">Sum</option>
                  <option value="count">Count</option>
                  <option value="median">Median</option>
                  <option value="min">Min</option>
                  <option value="max">Max</option>
                </select>
              </label>
              <label title="Switch to it when this measure is on a different scale from the left-axis measures. All right-axis measures share one scale.">
                Axis
                <select value={ov.axis} onChange={(e) => setOpt("overlays", o.overlays.map((x, j) => (j === i ? { ...x, axis: e.target.value } : x)))}>
                  <option value="left">Left axis</option>
                  <option value="right">Right axis</option>
                </select>
              </label>
              <label>
                Series colour
                <input type="color" value={ov.color || "#4C78A8"} onChange={(e) => setOpt("overlays", o.overlays.map((x, j) => (j === i ? { ...x, color: e.target.value } : x)))} />
              </label>
              <button type="button" className="btn ghost size-sm" onClick={() => setOpt("overlays", o.overlays.filter((_, j) => j !== i))}>
                Remove overlay
              </button>
            </div>
          ))}
          {o.overlays.length >= overlayLimit ? (
            <p className="charts-note">{`A chart stays readable up to ${overlayLimit + 1} series. Remove one to add another.`}</p>
          ) : (
            <button type="button" className="btn size-sm" onClick={() => onChange(setOverlayCount(config, columns, o.overlays.length + 1))}>
              Add overlay
            </button>
          )}
          {t === "bar" && o.overlays.length > 0 && (
            <label>
              Bar mode
              <select value={o.bar_mode} onChange={(e) => setOpt("bar_mode", e.target.value)}>
                <option value="grouped">Grouped</option>
                <option value="stacked">Stacked</option>
              </select>
            </label>
          )}
        </>
      )}
    </section>
  );
}

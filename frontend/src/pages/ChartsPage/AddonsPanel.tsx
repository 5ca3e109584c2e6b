import { useState } from "react";
import { apiJson } from "../../shared/api";
import { failureText } from "../../shared/charts/failureText";
import {
  NO_ADDONS,
  activeAddons,
  trendVerdict,
  writeAddons,
  type Addons,
  type ReferenceAddon,
  type TrendFit,
} from "../../shared/charts/chartAddons";
import type { ChartConfig } from "../../shared/charts/chartConfig";
import { readStored } from "../../shared/storage";

/** The Factor Finder's significance level: a finite stored number, else 0.05. */
export function factorsAlpha(): number {
  const v = Number(readStored("orven-factors-alpha"));
  return readStored("orven-factors-alpha") !== null && Number.isFinite(v) ? v : 0.05;
}

const TREND_TYPES = ["scatter", "bubble"];
const REF_TYPES = ["scatter", "bubble", "line", "bar"];

export function AddonsPanel({
  config,
  dataset,
  trend,
  onChange,
}: {
  config: ChartConfig;
  dataset: { name: string; id?: string | null };
  trend: TrendFit | null;
  onChange: (c: ChartConfig) => void;
}) {
  const addons: Addons = { ...NO_ADDONS, ...((config.opts._addons as Partial<Addons>) ?? {}) };
  const t = config.chart_type;
  const [refBusy, setRefBusy] = useState(false);
  const [refError, setRefError] = useState<string | null>(null);
  const update = (next: Addons) => onChange({ ...config, opts: writeAddons(config.opts, next) });
  const alpha = factorsAlpha();
  const verdict = trend ? trendVerdict(trend, alpha) : null;

  const trendAddon = addons.trendLine ?? { enabled: false, method: "linear" as const, color: "#333333", dashed: false, showEquation: true, showR2: true };
  const ref: ReferenceAddon = addons.referenceLine ?? { enabled: false, axis: "y", mode: "mean", color: "#555555", dashed: true, label: "" };
  const resolveRef = async (r: ReferenceAddon) => {
    setRefError(null);
    if (r.mode === "value") {
      update({ ...addons, referenceLine: { ...r, resolvedValue: r.manualValue ?? null, enabled: typeof r.manualValue === "number" } });
      return;
    }
    const column = r.axis === "x" ? config.x : config.y;
    setRefBusy(true);
    try {
      const q = new URLSearchParams({ dataset_name: dataset.name, conditions: JSON.stringify(config.conditions) });
      if (dataset.id) q.set("dataset_id", dataset.id);
      const env = await apiJson<{ columns: { name: string; mean?: number | null; median?: number | null }[] }>(`/describe?${q.toString()}`);
      const col = env.data?.columns.find((c) => c.name === column);
      const value = col ? col[r.mode] : null;
      if (typeof value !== "number") {
        setRefError(`${column} has no mean/median (not numeric).`);
        update({ ...addons, referenceLine: { ...r, resolvedValue: null, enabled: false } });
        return;
      }
      update({ ...addons, referenceLine: { ...r, resolvedValue: value, enabled: true } });
    } catch (e) {
      setRefError(e instanceof TypeError ? "Could not reach ORVEN for column statistics." : failureText(e, "Could not read column statistics."));
    } finally {
      setRefBusy(false);
    }
  };

  return (
    <section className="charts-card" aria-label="Add-ons">
      <h2>Add-ons</h2>
      <p className="charts-note">{`${activeAddons(addons)} add-on${activeAddons(addons) === 1 ? "" : "s"} active`}</p>
      {TREND_TYPES.includes(t) && (
        <div className="charts-addon">
          <label className="charts-check">
            <input
              type="checkbox"
              checked={trendAddon.enabled}
              onChange={(e) => update({ ...addons, trendLine: { ...trendAddon, enabled: e.target.checked } })}
            />
            Trend line
          </label>
          {trendAddon.enabled && (
            <>
              {!trend && <p className="charts-note">Fitting a line the same way Statistics would...</p>}
              {verdict?.refusal && (
                <p className="charts-note warning" role="alert">
                  {verdict.refusal}
                </p>
              )}
              {trend && !verdict?.refusal && (
                <>
                  {trendAddon.showEquation && <p className="charts-note">{`y = ${trend.intercept.toFixed(3)} + ${trend.slope.toFixed(3)}x`}</p>}
                  {trendAddon.showR2 && trend.r_squared !== null && <p className="charts-note">{`R squared = ${trend.r_squared.toFixed(3)} (n = ${trend.n})`}</p>}
                  {verdict?.caveats.map((c) => (
                    <p key={c} className="charts-note warning">
                      {c}
                    </p>
                  ))}
                </>
              )}
              <div className="charts-row">
                <label className="charts-check">
                  Colour
                  <input type="color" value={trendAddon.color} onChange={(e) => update({ ...addons, trendLine: { ...trendAddon, color: e.target.value } })} />
                </label>
                <label className="charts-check">
                  <input type="checkbox" checked={trendAddon.dashed} onChange={(e) => update({ ...addons, trendLine: { ...trendAddon, dashed: e.target.checked } })} />
                  Dashed
                </label>
                <label className="charts-check">
                  <input
                    type="checkbox"
                    disabled={!!verdict?.refusal}
                    checked={trendAddon.showEquation}
                    onChange={(e) => update({ ...addons, trendLine: { ...trendAddon, showEquation: e.target.checked } })}
                  />
                  Show equation
                </label>
                <label className="charts-check">
                  <input
                    type="checkbox"
                    disabled={!!verdict?.refusal}
                    checked={trendAddon.showR2}
                    onChange={(e) => update({ ...addons, trendLine: { ...trendAddon, showR2: e.target.checked } })}
                  />
                  Show R squared
                </label>
                <button
                  type="button"
                  className="btn size-sm"
                  disabled={!trend}
                  onClick={() =>
                    trend &&
                    update({
                      ...addons,
                      trendLine: {
                        ...trendAddon,
                        enabled: !verdict?.refusal,
                        resolvedR2: trend.r_squared ?? undefined,
                        resolvedN: trend.n,
                        resolvedSlope: trend.slope,
                        resolvedIntercept: trend.intercept,
                        resolvedCaveats: verdict?.caveats ?? [],
                      },
                    })
                  }
                >
                  Done
                </button>
              </div>
            </>
          )}
        </div>
      )}
      {REF_TYPES.includes(t) && (
        <div className="charts-addon">
          <strong>Reference line</strong>
          <div className="charts-fields">
            <label>
              Axis
              <select value={ref.axis} onChange={(e) => update({ ...addons, referenceLine: { ...ref, axis: e.target.value as "x" | "y" } })}>
                <option value="x">X</option>
                <option value="y">Y</option>
              </select>
            </label>
            <label>
              Value
              <select value={ref.mode} onChange={(e) => update({ ...addons, referenceLine: { ...ref, mode: e.target.value as ReferenceAddon["mode"] } })}>
                <option value="mean">Mean</option>
                <option value="median">Median</option>
                <option value="value">Custom value</option>
              </select>
            </label>
            {ref.mode === "value" && (
              <label>
                Custom value
                <input
                  type="number"
                  value={ref.manualValue ?? ""}
                  onChange={(e) => update({ ...addons, referenceLine: { ...ref, manualValue: e.target.value === "" ? null : Number(e.target.value) } })}
                />
              </label>
            )}
            <label>
              Label
              <input type="text" value={ref.label} onChange={(e) => update({ ...addons, referenceLine: { ...ref, label: e.target.value } })} />
            </label>
            <button type="button" className="btn size-sm" disabled={refBusy} onClick={() => void resolveRef(ref)}>
              Done
            </button>
          </div>
          {typeof ref.resolvedValue === "number" && (
            <p className="charts-note">{`${ref.axis === "x" ? config.x : config.y} ${ref.mode} = ${Number(ref.resolvedValue.toFixed(4))}`}</p>
          )}
          {refError && (
            <p className="charts-note warning" role="alert">
              {refError}
            </p>
          )}
        </div>
      )}
      {t === "bar" && (
        <div className="charts-addon">
          <label className="charts-check">
            <input
              type="checkbox"
              checked={addons.errorBars?.enabled ?? false}
              onChange={(e) => update({ ...addons, errorBars: { extent: "ci", opacity: 0.3, ...(addons.errorBars ?? {}), enabled: e.target.checked } })}
            />
            Error bars
          </label>
          {addons.errorBars?.enabled && (
            <label>
              Extent
              <select
                value={addons.errorBars.extent}
                onChange={(e) => update({ ...addons, errorBars: { ...addons.errorBars!, extent: e.target.value as "ci" | "stdev" | "iqr" } })}
              >
                <option value="ci">95% confidence interval</option>
                <option value="stdev">Standard deviation</option>
                <option value="iqr">Interquartile range</option>
              </select>
            </label>
          )}
        </div>
      )}
      {REF_TYPES.includes(t) && (
        <AnnotationEditor
          value={addons.annotation}
          onChange={(annotation) => update({ ...addons, annotation })}
        />
      )}
      {TREND_TYPES.includes(t) && (
        <div className="charts-addon">
          <strong>Smoothed line</strong>
          <p className="charts-note">
            Not available yet. A smoothing bandwidth needs its own review before shipping, so a user cannot dial in a line that overstates a trend.
          </p>
          <label>
            Bandwidth
            <input type="range" disabled min={0} max={1} step={0.1} defaultValue={0.5} />
          </label>
        </div>
      )}
    </section>
  );
}

function AnnotationEditor({ value, onChange }: { value: Addons["annotation"]; onChange: (a: Addons["annotation"]) => void }) {
  const [text, setText] = useState(value?.text ?? "");
  const [x, setX] = useState(value?.x === null || value?.x === undefined ? "" : String(value.x));
  const [y, setY] = useState(value?.y === null || value?.y === undefined ? "" : String(value.y));
  const [color, setColor] = useState(value?.color ?? "#222222");
  const num = (s: string) => (s.trim() === "" || !Number.isFinite(Number(s)) ? null : Number(s));
  return (
    <div className="charts-addon">
      <strong>Annotation</strong>
      <div className="charts-fields">
        <label>
          Text
          <input type="text" value={text} onChange={(e) => setText(e.target.value)} />
        </label>
        <label>
          X
          <input type="text" value={x} onChange={(e) => setX(e.target.value)} />
        </label>
        <label>
          Y
          <input type="text" value={y} onChange={(e) => setY(e.target.value)} />
        </label>
        <label>
          Colour
          <input type="color" value={color} onChange={(e) => setColor(e.target.value)} />
        </label>
        <button
          type="button"
          className="btn size-sm"
          onClick={() => {
            const nx = num(x);
            const ny = num(y);
            onChange({ text: text.trim(), x: nx, y: ny, color, enabled: !!text.trim() && nx !== null && ny !== null });
          }}
        >
          Done
        </button>
      </div>
    </div>
  );
}

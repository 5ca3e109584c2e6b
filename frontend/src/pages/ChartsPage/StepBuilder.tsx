import { useEffect, useRef, useState, type ReactNode } from "react";
import { invalidReason, isNumeric, type ChartColumn, type ChartConfig, type Overlay } from "../../shared/charts/chartConfig";
import { activeAddons, NO_ADDONS, type Addons } from "../../shared/charts/chartAddons";
import { AdvancedPanel, setOverlayCount } from "./AdvancedPanel";
import { columnLabel } from "./ChartControls";

/** The builder's steps: one per overlay between the filters and the axes. */
export function builderSteps(overlays: number): string[] {
  return ["Overlays", "Your main measure", "Filters", ...Array.from({ length: overlays }, (_, i) => `Overlay ${i + 1} of ${overlays}`), "Axes and scale", "Appearance", "Add-ons", "Review"];
}

const TYPE_NAMES: Record<string, string> = {
  scatter: "Scatter",
  bubble: "Bubble",
  line: "Line",
  bar: "Bar",
  area: "Area",
  histogram: "Histogram",
  box: "Box",
  violin: "Violin",
  heatmap: "Heatmap",
  map: "Map",
};

/** The review's lines, each with the step it is edited in. */
export function reviewLines(c: ChartConfig, label: (n: string) => string): [string, string][] {
  const lines: [string, string][] = [[`${TYPE_NAMES[c.chart_type]} chart of ${c.y ? label(c.y) : "(count)"} by ${label(c.x)}`, "Your main measure"]];
  if (c.conditions.length) lines.push([`${c.conditions.length} filter${c.conditions.length === 1 ? "" : "s"} applied`, "Filters"]);
  c.opts.overlays.forEach((o, i) =>
    lines.push([`Overlay ${i + 1}: ${label(o.column)}, drawn as ${o.mark || "the default mark"}, on the ${o.axis} axis`, `Overlay ${i + 1} of ${c.opts.overlays.length}`]),
  );
  if (c.color) lines.push([`Coloured by ${label(c.color)}`, "Your main measure"]);
  if (c.opts.y_zero === true) lines.push(["Y axis starts at zero", "Axes and scale"]);
  if (c.opts.ref_lines.length) lines.push([`${c.opts.ref_lines.length} reference line${c.opts.ref_lines.length === 1 ? "" : "s"}`, "Add-ons"]);
  if (c.opts.trend_line) lines.push(["Trend line shown", "Add-ons"]);
  return lines;
}

export function StepBuilder({
  config,
  columns,
  onChange,
  onLeave,
  main,
  filters,
  addons,
  saveButtons,
  overlayLimit = 3,
  dataset,
}: {
  config: ChartConfig;
  columns: ChartColumn[];
  onChange: (c: ChartConfig) => void;
  onLeave: () => void;
  main: ReactNode;
  filters: ReactNode;
  addons: ReactNode;
  saveButtons: ReactNode;
  overlayLimit?: number;
  dataset?: string;
}) {
  const steps = builderSteps(config.opts.overlays.length);
  const [step, setStep] = useState(0);
  const [direction, setDirection] = useState<"forward" | "back">("forward");
  const body = useRef<HTMLDivElement>(null);
  const index = Math.min(step, steps.length - 1);
  const label = steps[index];
  const name = (n: string) => columnLabel(columns.find((c) => c.name === n) ?? { name: n });
  useEffect(() => {
    body.current?.focus();
  }, [index]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onLeave();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onLeave]);
  const go = (to: number) => {
    setDirection(to > index ? "forward" : "back");
    setStep(Math.max(0, Math.min(steps.length - 1, to)));
  };
  const blocked = label === "Your main measure" ? invalidReason(config) : null;
  const overlayAt = label.startsWith("Overlay ") && label !== "Overlays" ? Number(label.split(" ")[1]) - 1 : -1;
  const setOverlay = (i: number, patch: Partial<Overlay>) =>
    onChange({ ...config, opts: { ...config.opts, overlays: config.opts.overlays.map((o, j) => (j === i ? { ...o, ...patch } : o)) } });
  const numeric = columns.filter(isNumeric);
  const state: Addons = { ...NO_ADDONS, ...((config.opts._addons as Partial<Addons>) ?? {}) };

  return (
    <section className="charts-card charts-builder" aria-label="Step-by-step builder">
      <div className="charts-card-head">
        <ol className="charts-steps" aria-label="Steps">
          {steps.map((s, i) => (
            <li key={s} aria-current={i === index ? "step" : undefined} className={i === index ? "current" : i < index ? "done" : ""}>
              {i + 1}
            </li>
          ))}
        </ol>
        <button type="button" className="btn ghost size-sm" onClick={onLeave}>
          Back to simple view
        </button>
      </div>
      <p aria-live="polite">{`Step ${index + 1} of ${steps.length}: ${label}`}</p>
      <div ref={body} tabIndex={-1} className={`charts-step slide-${direction}`} key={label}>
        {label === "Overlays" && (
          <>
            <p>Do you want more than one measure on this chart?</p>
            <p className="charts-note">An overlay draws a second measure on the same chart, so you can see two things together instead of flipping between two figures.</p>
            <div className="charts-row">
              <button type="button" className={`btn size-sm${config.opts.overlays.length === 0 ? " primary" : ""}`} onClick={() => onChange(setOverlayCount(config, columns, 0))}>
                Just one measure
              </button>
              {Array.from({ length: overlayLimit }, (_, i) => i + 1).map((n) => (
                <button
                  key={n}
                  type="button"
                  className={`btn size-sm${config.opts.overlays.length === n ? " primary" : ""}`}
                  onClick={() => onChange(setOverlayCount(config, columns, n))}
                >
                  {n === 1 ? "1 overlay" : `${n} overlays`}
                </button>
              ))}
            </div>
            <p className="charts-note">A chart stays readable up to 4 series in total.</p>
          </>
        )}
        {label === "Your main measure" && main}
        {label === "Filters" && filters}
        {overlayAt >= 0 && config.opts.overlays[overlayAt] && (
          <div className="charts-fields">
            <label>
              Which column?
              <select value={config.opts.overlays[overlayAt].column} onChange={(e) => setOverlay(overlayAt, { column: e.target.value })}>
                {numeric
                  .filter((c) => c.name === config.opts.overlays[overlayAt].column || (c.name !== config.y && !config.opts.overlays.some((o) => o.column === c.name)))
                  .map((c) => (
                    <option key={c.name} value={c.name}>
                      {columnLabel(c)}
                    </option>
                  ))}
              </select>
            </label>
            <label>
              How should it be drawn?
              <select value={config.opts.overlays[overlayAt].mark} onChange={(e) => setOverlay(overlayAt, { mark: e.target.value as Overlay["mark"] })}>
                <option value="">Default mark</option>
                <option value="line">Line</option>
                <option value="bar">Bar</option>
                <option value="area">Area</option>
                <option value="point">Points</option>
              </select>
            </label>
            <label>
              Summarise it how?
              <select value={config.opts.overlays[overlayAt].agg} onChange={(e) => setOverlay(overlayAt, { agg: e.target.value as Overlay["agg"] })}>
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
              Which axis?
              <select value={config.opts.overlays[overlayAt].axis} onChange={(e) => setOverlay(overlayAt, { axis: e.target.value as Overlay["axis"] })}>
                <option value="left">Left axis</option>
                <option value="right">Right axis</option>
              </select>
            </label>
            <label>
              Colour
              <input type="color" value={config.opts.overlays[overlayAt].color || "#4C78A8"} onChange={(e) => setOverlay(overlayAt, { color: e.target.value })} />
            </label>
          </div>
        )}
        {label === "Axes and scale" && <AdvancedPanel config={config} columns={columns} onChange={onChange} section="axes" dataset={dataset} />}
        {label === "Appearance" && <AdvancedPanel config={config} columns={columns} onChange={onChange} section="appearance" />}
        {label === "Add-ons" && addons}
        {label === "Review" && (
          <div>
            <h2>Your chart</h2>
            <p className="charts-note">{`${activeAddons(state)} add-on${activeAddons(state) === 1 ? "" : "s"} active`}</p>
            <ul className="charts-review">
              {reviewLines(config, name).map(([text, edit]) => (
                <li key={text}>
                  {text}{" "}
                  <button type="button" className="btn ghost size-sm" onClick={() => go(steps.indexOf(edit))}>
                    Edit
                  </button>
                </li>
              ))}
            </ul>
            <div className="charts-row">
              {saveButtons}
              <button type="button" className="btn primary size-sm" onClick={onLeave}>
                Done
              </button>
            </div>
          </div>
        )}
      </div>
      {blocked && <p className="charts-note warning">{blocked}</p>}
      <div className="charts-row">
        <button type="button" className="btn size-sm" onClick={() => (index === 0 ? onLeave() : go(index - 1))}>
          Back
        </button>
        {index < steps.length - 1 && (
          <button type="button" className="btn primary size-sm" disabled={!!blocked} onClick={() => go(index + 1)}>
            Next
          </button>
        )}
      </div>
    </section>
  );
}

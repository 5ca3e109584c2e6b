import { useEffect, useMemo, useRef, useState } from "react";
import type { View } from "vega";
import { useIsDark } from "../display/theme";
import { chartAccessibleName, keepsOwnWidth, prepareSpec, type VegaLiteSpec } from "./chartDefinition";
import { copyFigure } from "./figure";
import "./charts.css";

export interface ChartViewProps {
  spec: VegaLiteSpec;
  minHeight?: number;
  /** A height the chart is drawn at, whatever it says itself. */
  specHeight?: number;
  title?: string;
  ariaLabel?: string;
  /** Shows the library's own export menu. */
  actions?: boolean;
  scaleFactor?: number;
  copyButton?: boolean;
  fillWidth?: boolean;
  onPointClick?: (datum: Record<string, unknown>) => void;
  onChartClick?: (event: unknown) => void;
  /** Gets the drawn view (null once it is gone), e.g. for downloads. */
  onView?: (view: View | null) => void;
}

const COPIED_MS = 1500;
const COPY_FAILED_MS = 2500;

/** Draws a Vega-Lite chart definition in the application's theme, filling and following its box. */
export function ChartView({
  spec,
  minHeight = 0,
  specHeight,
  title,
  ariaLabel,
  actions = false,
  scaleFactor = 1,
  copyButton = false,
  fillWidth = true,
  onPointClick,
  onChartClick,
  onView,
}: ChartViewProps) {
  const isDark = useIsDark();
  const box = useRef<HTMLDivElement>(null);
  const viewRef = useRef<View | null>(null);
  const [failed, setFailed] = useState(false);
  const [copyState, setCopyState] = useState<"idle" | "copied" | "failed">("idle");
  const handlers = useRef({ onPointClick, onChartClick, onView });
  handlers.current = { onPointClick, onChartClick, onView };

  const prepared = useMemo(
    () => prepareSpec(spec, isDark ? "dark" : "light", { fixedHeight: specHeight, fillWidth }),
    [spec, isDark, specHeight, fillWidth],
  );
  const name = chartAccessibleName({ ...spec, title: spec.title ?? title }, ariaLabel);
  const centred = keepsOwnWidth(spec) || !fillWidth;
  const nameRef = useRef(name);
  nameRef.current = name;
  useEffect(() => {
    box.current?.querySelector("canvas")?.setAttribute("aria-label", name);
  }, [name]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    // Ends with the effect: a library load or a drawing that finishes later is then dropped.
    const ended = new AbortController();
    let frame = 0;
    let observer: ResizeObserver | null = null;
    setFailed(false);
    void (async () => {
      try {
        // The library is large; it loads with the first chart, not with the page.
        const { default: embed } = await import("vega-embed");
        if (ended.signal.aborted) return;
        const result = await embed(el, prepared as never, {
          renderer: "canvas",
          scaleFactor,
          actions,
          i18n: { CLICK_TO_VIEW_ACTIONS: "Chart export menu" },
        });
        if (ended.signal.aborted) {
          result.finalize();
          return;
        }
        const view = result.view;
        viewRef.current = view;
        el.querySelector("details > summary")?.setAttribute("aria-label", "Chart export menu");
        // The name goes on the drawing itself, so the export menu beside it stays reachable.
        const canvas = el.querySelector("canvas");
        canvas?.setAttribute("role", "img");
        canvas?.setAttribute("aria-label", nameRef.current);
        view.addEventListener("click", (event, item) => {
          handlers.current.onChartClick?.(event);
          const datum = (item as { datum?: Record<string, unknown> } | null | undefined)?.datum;
          if (datum && handlers.current.onPointClick) handlers.current.onPointClick(datum);
        });
        handlers.current.onView?.(view);
        // Container widths follow the box, not the window: resize at most once per frame.
        observer = new ResizeObserver(() => {
          if (frame) return;
          frame = requestAnimationFrame(() => {
            frame = 0;
            if (ended.signal.aborted) return;
            // A container width is read by the library only on window resizes, so
            // a box that changes on its own hands its new width over here.
            if (prepared.width === "container") {
              const style = getComputedStyle(el);
              const width = el.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
              if (width > 0 && width !== view.width()) view.width(width);
            }
            void view.resize().runAsync();
          });
        });
        observer.observe(el);
      } catch {
        if (!ended.signal.aborted) setFailed(true);
      }
    })();
    return () => {
      ended.abort();
      observer?.disconnect();
      if (frame) cancelAnimationFrame(frame);
      viewRef.current?.finalize();
      viewRef.current = null;
      handlers.current.onView?.(null);
    };
  }, [prepared, scaleFactor, actions]);

  useEffect(() => {
    if (copyState === "idle") return;
    const t = setTimeout(() => setCopyState("idle"), copyState === "copied" ? COPIED_MS : COPY_FAILED_MS);
    return () => clearTimeout(t);
  }, [copyState]);

  const copy = () => copyFigure(viewRef.current, scaleFactor).then(() => setCopyState("copied"), () => setCopyState("failed"));

  return (
    <div className="chart-view" style={{ minHeight }}>
      {copyButton && (
        <div className="chart-view-tools">
          <button type="button" className="btn ghost size-sm" title="Copy figure to clipboard (PNG)" onClick={() => void copy()}>
            {copyState === "copied" ? "Copied" : copyState === "failed" ? "Copy failed" : "Copy figure"}
          </button>
        </div>
      )}
      {failed && (
        <p className="chart-view-error" role="alert">
          Could not render this chart.
        </p>
      )}
      {/* The box stays mounted after a failure so that the next chart definition can draw in it. */}
      <div ref={box} className={`chart-view-canvas${centred ? " centred" : ""}`} hidden={failed} />
    </div>
  );
}

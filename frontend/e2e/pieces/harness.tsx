// A test-only page that mounts the shared chart, column and filter pieces so that
// headless Chromium can check what jsdom cannot draw. It is built by pieces.mjs into
// a temporary folder and never shipped with the application.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import type { View } from "vega";
import "../../src/app/styles.css";
import { AuroraCard } from "../../src/shared/backdrop/AuroraCard";
import { Backdrop } from "../../src/shared/backdrop/Backdrop";
import { BACKDROP_PALETTES } from "../../src/shared/backdrop/backdropFigure";
import { createGlBackdrop } from "../../src/shared/backdrop/backdropGl";
import { ChartNotices } from "../../src/shared/charts/ChartNotices";
import { ChartView } from "../../src/shared/charts/ChartView";
import { figurePng } from "../../src/shared/charts/figure";
import { ColumnPicker } from "../../src/shared/columns/ColumnPicker";
import { ThemeProvider } from "../../src/shared/display/theme";
import type { FilterCondition } from "../../src/shared/filters/conditions";
import { FilterBuilder } from "../../src/shared/filters/FilterBuilder";

declare global {
  interface Window {
    harness: { view: View | null; png: () => Promise<number> };
  }
}

// The filter builder talks to the backend; this page answers for it.
const reply = (data: unknown) => new Response(JSON.stringify({ success: true, data }), { headers: { "content-type": "application/json" } });
window.fetch = async (input: RequestInfo | URL) => {
  const url = String(input instanceof Request ? input.url : input);
  if (url.includes("/system/token")) return reply({ token: "t" });
  if (url.includes("/filters/column-domain")) {
    return url.includes("column=region")
      ? reply({ kind: "categorical", values: [{ value: "North", count: 40 }, { value: "South", count: 35 }, { value: "West", count: 25 }] })
      : reply({ kind: "numeric", min: 18, max: 90 });
  }
  if (url.includes("/filters/preview")) return reply({ matched: 62, total: 100 });
  return new Response("{}", { status: 404 });
};

window.harness = {
  view: null,
  png: async () => (await figurePng(window.harness.view, 1)).size,
};

const SPEC = {
  title: "Sales by region",
  description: "Bars of total sales per region and quarter",
  data: {
    values: ["North", "South", "West", "East"].flatMap((region, r) =>
      ["Q1", "Q2", "Q3"].map((quarter, q) => ({ region, quarter, sales: 20 + ((r * 7 + q * 11) % 23) })),
    ),
  },
  mark: "bar",
  encoding: {
    x: { field: "region", type: "nominal" },
    xOffset: { field: "quarter" },
    y: { field: "sales", type: "quantitative" },
    color: { field: "quarter", type: "nominal" },
  },
  height: 220,
};

const COLUMNS = ["respondent_id", "age", "region", "income", "q5_bus", "q5_car", "q5_bike", "q5_na", "notes"];
const META = {
  respondent_id: { classification: "identifier" },
  q5_na: { classification: "missing_indicator" },
  notes: { hidden: true },
  q5_bus: { indicatorFamily: "q5", familyLabel: "Travel mode" },
  q5_car: { indicatorFamily: "q5", familyLabel: "Travel mode" },
  q5_bike: { indicatorFamily: "q5", familyLabel: "Travel mode" },
};

function Harness() {
  const [selected, setSelected] = useState(["age", "q5_bus"]);
  const [conditions, setConditions] = useState<FilterCondition[]>([{ column: "age", op: "between", value: [30, 65] }]);
  return (
    <ThemeProvider>
      <Backdrop />
      <main style={{ position: "relative", zIndex: 1, display: "grid", gridTemplateColumns: "1fr 1fr", gap: 16, padding: 24 }}>
        <AuroraCard>
          <div id="chart-box" style={{ width: "100%" }}>
            <ChartNotices meta={{ warning: "Two regions have fewer than 10 rows.", sampled: true, row_count: 5000 }} />
            <ChartView spec={SPEC} copyButton actions onView={(v) => (window.harness.view = v)} />
          </div>
        </AuroraCard>
        <AuroraCard>
          <ColumnPicker label="Inputs" tip="Columns the model may use." columns={COLUMNS} meta={META} selected={selected} onChange={setSelected} curated={["age", "income"]} warnManyInputs={{ rowCount: 100 }} />
        </AuroraCard>
        <AuroraCard>
          <FilterBuilder datasetName="survey" columns={COLUMNS.map((name) => ({ name }))} conditions={conditions} onChange={setConditions} />
        </AuroraCard>
        <AuroraCard onClick={() => {}} label="A clickable card">
          <p>A clickable glass card.</p>
          <ChartView spec={{ mark: "no-such-mark", data: { values: [] } }} ariaLabel="Broken chart" />
        </AuroraCard>
      </main>
    </ThemeProvider>
  );
}

/**
 * The graphics-card drawing of the backdrop on its own, for a side-by-side look with
 * the 2D one. It is drawn directly, since this browser's renderer is a software one
 * and the backdrop itself rightly keeps to the 2D canvas here.
 */
function GlFigure() {
  return (
    <canvas
      width={1280}
      height={860}
      style={{ position: "fixed", inset: 0, background: "radial-gradient(ellipse 100% 80% at 50% 50%, #0C0814, #050309)" }}
      ref={(canvas) => {
        if (!canvas || canvas.dataset.drawn) return;
        const gl = createGlBackdrop(canvas, BACKDROP_PALETTES.dark, "standard");
        for (let i = 0; i < 40 && gl; i++) gl.draw(300 + i * 0.011, 1280, 860);
        canvas.dataset.drawn = gl ? "webgl2" : "none";
      }}
    />
  );
}

createRoot(document.getElementById("root")!).render(location.search.includes("gl") ? <GlFigure /> : <Harness />);

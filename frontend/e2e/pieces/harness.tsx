// A test-only page that mounts the shared chart, column and filter pieces so that
// headless Chromium can check what jsdom cannot draw, against the real backend
// pieces.mjs starts. It is built by pieces.mjs into a temporary folder and never
// shipped with the application.
import { useCallback, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import type { View } from "vega";
import "../../src/app/styles.css";
import { ACTIVE_PROJECT_KEY, apiJson } from "../../src/shared/api/client";
import { AuroraCard } from "../../src/shared/backdrop/AuroraCard";
import { Backdrop } from "../../src/shared/backdrop/Backdrop";
import { BACKDROP_PALETTES } from "../../src/shared/backdrop/backdropFigure";
import { createGlBackdrop } from "../../src/shared/backdrop/backdropGl";
import { ChartNotices } from "../../src/shared/charts/ChartNotices";
import { buildRequest, defaultConfig } from "../../src/shared/charts/chartConfig";
import { downloadChartData, type DownloadOutcome } from "../../src/shared/charts/chartData";
import { ChartView } from "../../src/shared/charts/ChartView";
import { figurePng } from "../../src/shared/charts/figure";
import { ColumnPicker } from "../../src/shared/columns/ColumnPicker";
import { ReclassifyColumns } from "../../src/shared/columns/ReclassifyColumns";
import { ThemeProvider } from "../../src/shared/display/theme";
import { completeConditions, type FilterCondition } from "../../src/shared/filters/conditions";
import { FilterBuilder } from "../../src/shared/filters/FilterBuilder";

declare global {
  interface Window {
    harness: { view: View | null; png: () => Promise<number>; built: Record<string, unknown> | null };
  }
}

// The page talks to the real backend the test started: the data set to work on and
// its project come in the address, e.g. ?project=P&dataset=D&x=species&y=petal_length.
const params = new URLSearchParams(location.search);
const PROJECT_ID = params.get("project");
const DATASET_ID = params.get("dataset");
const CHART_X = params.get("x") ?? "";
const CHART_Y = params.get("y") ?? "";
if (PROJECT_ID) localStorage.setItem(ACTIVE_PROJECT_KEY, PROJECT_ID);

window.harness = {
  view: null,
  built: null,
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
          <DatasetTools />
        </AuroraCard>
        <AuroraCard onClick={() => {}} label="A clickable card">
          <p>A clickable glass card.</p>
          <ChartView spec={{ mark: "no-such-mark", data: { values: [] } }} ariaLabel="Broken chart" />
        </AuroraCard>
      </main>
    </ThemeProvider>
  );
}

interface StoredColumn {
  column_name: string;
  display_name?: string | null;
  dtype?: string | null;
  classification?: string | null;
}

const OUTCOME_TEXT: Record<DownloadOutcome["status"], string> = {
  downloaded: "Downloaded.",
  empty: "Nothing to download.",
  blocked: "",
  error: "",
};

/**
 * The pieces that work on a stored data set: the filter builder with its live count,
 * the chart data downloads (aggregated and as rows) under the same filters, and the
 * role dialog, whose saved roles are read back from the backend.
 */
function DatasetTools() {
  const [dataset, setDataset] = useState<{ name: string; columns: StoredColumn[] } | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [conditions, setConditions] = useState<FilterCondition[]>([]);
  const [outcome, setOutcome] = useState<string | null>(null);
  const [reclassifying, setReclassifying] = useState(false);
  const [built, setBuilt] = useState<Record<string, unknown> | null>(null);

  const load = useCallback(() => {
    if (!DATASET_ID) return;
    apiJson<{ dataset_name: string; columns: StoredColumn[] }>(`/janitor/columns?dataset_id=${encodeURIComponent(DATASET_ID)}`).then(
      (body) => body.data && setDataset({ name: body.data.dataset_name, columns: body.data.columns }),
      (e) => setFailed(String(e?.message ?? e)),
    );
  }, []);
  useEffect(load, [load]);

  if (failed) return <p role="alert">Could not read the data set: {failed}</p>;
  if (!dataset) return <p>Loading the data set...</p>;

  const download = async (agg: string | null) => {
    setOutcome(null);
    const request = {
      dataset_id: DATASET_ID, project_id: PROJECT_ID, x: CHART_X, y: CHART_Y, agg, conditions: completeConditions(conditions).map(({ column, op, value, text_date }) => ({ column, op, value, text_date })),
    };
    const result = await downloadChartData(request, "harness_chart", "harness");
    setOutcome(result.status === "blocked" || result.status === "error" ? result.message : OUTCOME_TEXT[result.status]);
  };

  // The backend's own chart of the same filtered rows: a bar of the mean per group.
  const drawChart = async () => {
    setOutcome(null);
    const config = { ...defaultConfig(), chart_type: "bar" as const, x: CHART_X, y: CHART_Y, agg: "mean" as const, conditions: completeConditions(conditions) };
    try {
      const body = await apiJson<{ spec?: Record<string, unknown> } & Record<string, unknown>>("/charts/build", {
        method: "POST",
        body: JSON.stringify(buildRequest(config, { name: dataset.name, id: DATASET_ID }, null, null)),
      });
      const spec = (body.data?.spec ?? body.data) as Record<string, unknown>;
      window.harness.built = spec;
      setBuilt(spec);
    } catch (e) {
      setOutcome(`Could not build the chart: ${e instanceof Error ? e.message : String(e)}`);
    }
  };

  return (
    <>
      <FilterBuilder
        datasetName={dataset.name}
        datasetId={DATASET_ID}
        columns={dataset.columns.map((c) => ({ name: c.column_name, label: c.display_name ?? undefined }))}
        conditions={conditions}
        onChange={setConditions}
      />
      <div style={{ display: "flex", gap: 8, flexWrap: "wrap", marginTop: 12 }}>
        <button type="button" className="btn secondary size-sm" onClick={() => void download("mean")}>
          Download chart data
        </button>
        <button type="button" className="btn secondary size-sm" onClick={() => void download(null)}>
          Download chart rows
        </button>
        <button type="button" className="btn secondary size-sm" onClick={() => setReclassifying(true)}>
          Reclassify columns
        </button>
        <button type="button" className="btn secondary size-sm" onClick={() => void drawChart()}>
          Draw chart
        </button>
      </div>
      {built && <ChartView spec={built} ariaLabel="Chart built by the backend" />}
      {outcome && (
        <p role="status" data-testid="download-outcome">
          {outcome}
        </p>
      )}
      <ul data-testid="column-roles" style={{ fontSize: 12, columns: 2 }}>
        {dataset.columns.map((c) => (
          <li key={c.column_name}>
            {c.column_name}: {c.classification ?? "unclassified"}
          </li>
        ))}
      </ul>
      {reclassifying && (
        <ReclassifyColumns
          datasetName={dataset.name}
          columns={dataset.columns.map((c) => ({
            name: c.column_name,
            displayName: c.display_name ?? undefined,
            type: c.dtype,
            role: c.classification ?? "unclassified",
          }))}
          onClose={() => setReclassifying(false)}
          onSaved={load}
        />
      )}
    </>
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

createRoot(document.getElementById("root")!).render(params.has("gl") ? <GlFigure /> : <Harness />);

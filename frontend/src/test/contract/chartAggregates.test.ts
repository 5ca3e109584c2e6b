import { join } from "node:path";
import { expect, it } from "vitest";
import { CHART_AGGREGATES } from "../../shared/charts/chartConfig";
import { runBackendPython } from "./backendRoutes";

const repo = join(process.cwd(), "..");

it("the chart controls offer exactly the aggregates the backend draws", async () => {
  const script =
    "import json; from orven_backend.analysis.chart_encodings import AGGREGATES as a; from orven_backend.store.charts.chart_data import AGGREGATES as b; print(json.dumps([sorted(a), sorted(b)]))";
  const [drawn, read] = await runBackendPython<string[][]>(repo, ["-c", script], "chart aggregates", (l) => Array.isArray(l) && l.length === 2);
  const offered = [...CHART_AGGREGATES].sort();
  expect(drawn).toEqual(offered);
  expect(read).toEqual(offered);
});

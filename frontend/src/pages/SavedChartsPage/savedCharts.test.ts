// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { movePresets, statusText } from "./SavedChartsPage";
import { PENDING_ACTION_KEY } from "../../shared/pendingAction";
import { layConfig } from "../../shared/charts/chartConfig";
import { openSavedChart } from "../../shared/charts/openSavedChart";
import type { SavedChart } from "../../shared/charts/useSavedCharts";

const chart = (over: Partial<SavedChart> = {}): SavedChart => ({
  id: "c1",
  name: "Waits",
  dataset_name: "visits",
  dataset_id: "d1",
  config: { ...layConfig({ chart_type: "line", x: "day", y: "wait", opts: { overlays: [{ column: "wait" }, { column: "age" }] } }) },
  config_version: 1,
  status: "ok",
  missing_columns: [],
  type_changed_columns: [],
  project_id: "p1",
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
  ...over,
});

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe("opening a saved chart", () => {
  const deps = () => ({ activeDataset: "other", setActiveDataset: vi.fn(), navigate: vi.fn(), warn: vi.fn() });

  it("clears a removed Y and its overlays, warns, switches dataset and hands the chart over", () => {
    const d = deps();
    expect(openSavedChart(chart({ status: "columns_missing", missing_columns: ["wait"] }), d)).toBe(true);
    const handed = JSON.parse(sessionStorage.getItem(PENDING_ACTION_KEY)!);
    expect(handed.tab).toBe("charts");
    expect(handed.payload).toMatchObject({ y: "", x: "day", _savedChartId: "c1", dataset_name: "visits" });
    expect(handed.payload.opts.overlays.map((o: { column: string }) => o.column)).toEqual(["age"]);
    expect(d.warn).toHaveBeenCalledWith("wait is no longer in this dataset. Pick a column to use instead, or remove this series.");
    expect(d.setActiveDataset).toHaveBeenCalledWith("visits");
    expect(d.navigate).toHaveBeenCalledWith("/charts");
  });

  it("does not open a chart whose dataset is gone, and opens a fitting one without a warning", () => {
    const d = deps();
    expect(openSavedChart(chart({ status: "dataset_not_found" }), d)).toBe(false);
    expect(d.navigate).not.toHaveBeenCalled();
    expect(openSavedChart(chart(), { ...d, activeDataset: "visits" })).toBe(true);
    expect(d.warn).not.toHaveBeenCalled();
    expect(d.setActiveDataset).not.toHaveBeenCalled();
  });

  it.each([
    [{ status: "dataset_not_found" as const }, "Dataset not found"],
    [{ status: "hidden" as const }, "Hidden from analysis"],
    [{ status: "columns_missing" as const, missing_columns: ["a", "b"] }, "2 columns missing"],
    [{ status: "columns_missing" as const, type_changed_columns: ["wait"] }, "wait is no longer a number"],
    [{}, null],
  ])("status text %#", (over, text) => {
    expect(statusText(chart(over))).toBe(text);
  });
});

describe("moving older presets", () => {
  it("removes each preset as soon as it is created and keeps the ones that fail", async () => {
    localStorage.setItem("orven-studio-presets", JSON.stringify({ A: { x: "a" }, B: { x: "b" }, C: { x: "c" } }));
    const seen: string[] = [];
    const create = vi.fn(async (c: { name: string }) => {
      seen.push(localStorage.getItem("orven-studio-presets")!);
      if (c.name === "B") throw new Error("no");
      return {} as SavedChart;
    });
    expect(await movePresets("p", "visits", create as never)).toBe(2);
    // When C was being created, A had already left storage.
    expect(JSON.parse(seen[2])).not.toHaveProperty("A");
    expect(JSON.parse(localStorage.getItem("orven-studio-presets")!)).toEqual({ B: { x: "b" } });
  });

  it("removes the key when every preset moved", async () => {
    localStorage.setItem("orven-studio-presets", JSON.stringify({ A: {} }));
    expect(await movePresets("p", "visits", (async () => ({}) as SavedChart) as never)).toBe(1);
    expect(localStorage.getItem("orven-studio-presets")).toBeNull();
  });
});

import { describe, expect, it } from "vitest";
import { deleteView, loadViews, readGridHeaders, sampleNotice, saveView } from "./gridRules";

const headers = (h: Record<string, string>) => readGridHeaders((name) => h[name] ?? null);

describe("grid headers", () => {
  it.each([
    [{ "X-ORVEN-Total-Rows": "60000", "X-ORVEN-Returned-Rows": "50000", "X-ORVEN-Export-Locked": "0" }, "Showing the first 50,000 of 60,000 rows: pivot totals and counts reflect this sample, not the full dataset.", false],
    [{ "X-ORVEN-Total-Rows": "50000", "X-ORVEN-Export-Locked": "0" }, null, false],
    [{ "X-ORVEN-Total-Rows": "60000" }, "Showing the first 50,000 of 60,000 rows: pivot totals and counts reflect this sample, not the full dataset.", true],
    [{ "X-ORVEN-Total-Rows": "10", "X-ORVEN-Returned-Rows": "10", "X-ORVEN-Export-Locked": "false" }, null, true],
  ])("%#", (h, notice, locked) => {
    const read = headers(h);
    expect(sampleNotice(read)).toBe(notice);
    expect(read.exportLocked).toBe(locked);
  });
});

describe("saved views", () => {
  it("replaces a view of the same name and deletes by name", () => {
    localStorage.clear();
    saveView(localStorage, "preview-a", { name: "By clinic", config: { group_by: ["clinic"] } });
    saveView(localStorage, "preview-a", { name: "Sorted", config: { sort: [["age", "asc"]] } });
    const views = saveView(localStorage, "preview-a", { name: "By clinic", config: { group_by: ["site"] } });
    expect(views.map((v) => [v.name, v.config])).toEqual([
      ["By clinic", { group_by: ["site"] }],
      ["Sorted", { sort: [["age", "asc"]] }],
    ]);
    expect(deleteView(localStorage, "preview-a", "Sorted").map((v) => v.name)).toEqual(["By clinic"]);
    expect(loadViews(localStorage, "preview-b")).toEqual([]);
    localStorage.setItem("orven-pivot-views-preview-c", "{not json");
    expect(loadViews(localStorage, "preview-c")).toEqual([]);
  });
});

import { describe, expect, it } from "vitest";
import { backLabel, chooseDataset, hiddenNoteText, defaultTab, headerLine, refreshBody, relativeTime, resolveTab, shortenPath, tabsFor, type SheetRecord } from "./fileDetailRules";
import { joinSentence, linksOfFile, proposalCountText } from "./linkRules";
import { planTexts, writtenMessage, type WritebackPlan } from "./writebackRules";

const sheet = (name: string, i: number): SheetRecord => ({
  id: `f:${i}`,
  sheet_name: name,
  sheet_index: i,
  imported: true,
  dataset_id: `d${i}`,
  last_seen_rows: 3,
  last_seen_cols: 2,
  import_settings: null,
});
const book = { sheets: [sheet("Visits", 0), sheet("Labs", 1)] };
const csv = { sheets: [sheet("", 0)] };

describe("tabs", () => {
  it.each([
    [book, null, "worksheets"],
    [book, "history", "history"],
    [book, "nonsense", "worksheets"],
    [csv, null, "details"],
    [csv, "worksheets", "details"],
    [csv, "tracking", "tracking"],
  ])("opens %#", (file, param, tab) => {
    expect(resolveTab(param, file)).toBe(tab);
  });

  it("has no Worksheets tab for a one-table file, and the back button names the default tab", () => {
    expect(tabsFor(csv)).not.toContain("worksheets");
    expect(tabsFor(book)[0]).toBe("worksheets");
    expect(defaultTab(csv)).toBe("details");
    expect(backLabel("history", book)).toBe("Back to Worksheets");
    expect(backLabel("worksheets", book)).toBe("Back to Files");
    expect(backLabel("history", csv)).toBe("Back to Data details");
  });
});

describe("active dataset", () => {
  const file = { datasets: [{ id: "a", display_name: "Visits" }, { id: "b", display_name: "Labs" }] };
  it.each([
    ["b", null, "b"],
    ["zzz", "Labs", "b"],
    [null, "Elsewhere", "a"],
    [null, null, "a"],
  ])("param %s, active %s", (param, active, want) => {
    expect(chooseDataset(file, param, active)?.id).toBe(want);
  });
});

describe("header and tracking texts", () => {
  it.each([
    [{ source_path: "/d/a.csv", status: null }, "/d/a.csv", null],
    [{ source_path: "/d/a.csv", status: "changed" as const }, "/d/a.csv", "Changed on disk since it was last read"],
    [{ source_path: null, status: "detached" as const }, null, "Original file not linked"],
    [{ source_path: null, status: null }, null, "Original file not linked"],
  ])("%#", (file, path, text) => {
    expect(headerLine(file)).toEqual({ path, text });
  });

  it.each([
    [{ tracking_enabled: false, refresh_mode: "auto" as const }, "Tracking is off"],
    [{ tracking_enabled: true, refresh_mode: "manual" as const }, "until you choose Refresh"],
    [{ tracking_enabled: true, refresh_mode: "auto" as const }, "ORVEN waits for you"],
    [{ tracking_enabled: true, refresh_mode: "auto" as const, schema_change_policy: "apply" as const }, "you'll see the result here"],
  ])("refresh body %#", (t, part) => {
    expect(refreshBody(t)).toContain(part);
  });

  it("shortens a long path to its first and last segments, else the last alone", () => {
    const long = `/home/someone/${"deep/".repeat(12)}survey.xlsx`;
    expect(shortenPath(long)).toBe("/home/…/survey.xlsx");
    expect(shortenPath("/short/a.csv")).toBe("/short/a.csv");
    const wideFirst = `/${"x".repeat(60)}/b/c.csv`;
    expect(shortenPath(wideFirst)).toBe("…/c.csv");
    expect(shortenPath(long).length).toBeLessThanOrEqual(58);
  });

  const now = Date.parse("2026-03-10T12:00:00Z");
  it.each([
    [null, "never"],
    ["2026-03-10T11:59:30Z", "just now"],
    ["2026-03-10T11:59:00Z", "1 minute ago"],
    ["2026-03-10T09:00:00Z", "3 hours ago"],
    ["2026-03-08T12:00:00Z", "2 days ago"],
  ])("last checked %s", (iso, text) => {
    expect(relativeTime(iso, now)).toBe(text);
  });
});

describe("write back", () => {
  const plan = (losses: Partial<WritebackPlan["losses"]>, extra: Partial<WritebackPlan> = {}): WritebackPlan => ({
    overwrite_allowed: true,
    source_path: "/d/clinic.xlsx",
    target_path: "/d/clinic (cleaned).xlsx",
    backup_path: "/d/clinic (backup).xlsx",
    is_csv: false,
    sheets_written: ["Visits"],
    sheets_preserved: ["Labs", "Notes"],
    losses: { formulas_rewritten: 0, formulas_elsewhere: 0, charts: 0, images: 0, pivot_tables: 0, macros: 0, ...losses },
    ...extra,
  });

  it.each([
    [{}, ["This workbook has no formulas, charts, pivot tables or macros, so nothing will be lost."]],
    [{ macros: 1 }, ["This workbook has no formulas, charts or pivot tables to lose.", "This workbook's macros will be carried over."]],
    [{ charts: 1 }, ["1 chart and 0 images cannot be kept: ORVEN's writer does not carry it over."]],
    [{ charts: 2, images: 1, pivot_tables: 1 }, ["2 charts and 1 image cannot be kept: ORVEN's writer does not carry them over.", "1 pivot table will keep its definition, but not its cached values."]],
    [
      { formulas_rewritten: 3, formulas_elsewhere: 1 },
      [
        "3 formulas in the sheet ORVEN is writing back will be replaced by the values it wrote.",
        "1 formula elsewhere in the workbook will carry over as-is, but may show an outdated result if they refer to data ORVEN just changed.",
      ],
    ],
  ])("losses %#", (losses, lines) => {
    expect(planTexts(plan(losses), "beside").losses).toEqual(lines);
  });

  it("names files without their folders", () => {
    const beside = planTexts(plan({}), "beside");
    expect(beside.intro).toBe("ORVEN will create clinic (cleaned).xlsx next to clinic.xlsx. clinic.xlsx itself will not change.");
    expect(beside.sheets).toEqual(["Writing: Visits.", "Labs, Notes are carried over untouched."]);
    expect(planTexts(plan({}), "overwrite").intro).toBe("ORVEN will write the cleaned data directly into clinic.xlsx. A backup is made first, named clinic (backup).xlsx.");
    expect(planTexts(plan({}, { is_csv: true }), "beside").losses).toEqual([]);
    expect(writtenMessage("overwrite", { target_path: "/d/a.xlsx", backup_written: true, backup_path: "/d/a (backup).xlsx", sheets_written: ["S"] })).toBe(
      "ORVEN overwrote a.xlsx. The previous version was saved as a (backup).xlsx. Sheets written: S.",
    );
  });
});

describe("links of the file", () => {
  const link = (id: string, a: string, b: string, extra = {}) => ({ id, kind: "join_1toN", status: "confirmed", dataset_id: a, other_dataset_id: b, ...extra });
  it("keeps the links touching the file's datasets and words the join", () => {
    const links = [link("l1", "d1", "x"), link("l2", "x", "y"), { ...link("l3", "x", "y"), members: ["d2"] }];
    expect(linksOfFile(links, ["d1", "d2"]).map((l) => l.id)).toEqual(["l1", "l3"]);
    expect(joinSentence({ ...link("l", "a", "b"), base_display_name: "Visits", other_display_name: null, params: { join_type: "inner" } }, { base: 2, other: 0 })).toBe(
      "Inner join: only rows that matched on both sides are kept. 2 of Visits's rows and 0 of the other file's rows had no match.",
    );
    expect(proposalCountText(1)).toBe("1 proposed link for this file. Review it on the Files page.");
  });
});

describe("hidden datasets", () => {
  it.each([
    [{ key: "subset_of", display_name: "Visits" }, "Hidden as a subset of Visits"],
    [{ key: "wave_of", display_name: "Wave 2" }, "Hidden as an earlier wave of Wave 2"],
    [{ key: "other" }, null],
    [null, null],
  ])("%#", (note, text) => {
    expect(hiddenNoteText(note)).toBe(text);
  });
});

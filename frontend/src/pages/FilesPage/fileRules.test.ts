import { describe, expect, it } from "vitest";
import type { QueueJob } from "../../shared/enrichment/EnrichmentContext";
import { queueJob } from "../../test/queueJob";
import { FilesCheckClock } from "../../shared/project/filesCheck";
import {
  alertsBadge,
  bulkDeleteError,
  bulkDeleteReady,
  clampEmbedLimit,
  exportFileName,
  exportNoticesText,
  foldedIds,
  groupByFile,
  healthChange,
  jobsOfDataset,
  hiddenNoteText,
  latestPerTable,
  nextActiveAfterHide,
  notImportedFiles,
  originText,
  queueBadge,
  sizeText,
  sortDatasets,
  type FilesDataset,
  type FilesFile,
} from "./fileRules";

const ds = (id: number, extra: Partial<FilesDataset> = {}): FilesDataset => ({ id, display_name: `d${id}`, ...extra });
const job = (job_type: string, status: QueueJob["status"]): QueueJob => queueJob({ job_id: `${job_type}-${status}`, job_type, status, dataset_id: "", dataset_name: "" });

describe("which datasets are listed", () => {
  it("keeps only the newest record of a shared table name, in list order", () => {
    const list = [
      ds(1, { table_name: "survey", ingested_at: "2026-01-01T00:00:00Z" }),
      ds(2, { table_name: "other", ingested_at: "2026-01-01T00:00:00Z" }),
      ds(3, { table_name: "survey", ingested_at: "2026-03-01T00:00:00Z" }),
      ds(4, { ingested_at: "2025-01-01T00:00:00Z" }),
      ds(5, { ingested_at: "2025-01-01T00:00:00Z" }),
    ];
    expect(latestPerTable(list).map((d) => d.id)).toEqual([2, 3, 4, 5]);
  });

  it.each([
    ["recent", [3, 1, 2]],
    ["name", [2, 3, 1]],
    ["rows", [1, 3, 2]],
  ] as const)("sorts by %s", (order, ids) => {
    const list = [
      ds(1, { display_name: "zeta", row_count: 90, ingested_at: "2026-02-01T00:00:00Z" }),
      ds(2, { display_name: "alpha", row_count: 5, ingested_at: "2026-01-01T00:00:00Z" }),
      ds(3, { display_name: "Beta", row_count: 40, ingested_at: "2026-03-01T00:00:00Z" }),
    ];
    expect(sortDatasets(list, order).map((d) => d.id)).toEqual(ids);
  });

  it("folds merge steps except the active dataset, and nothing while searching", () => {
    const list = [ds(1), ds(2), ds(3)];
    expect([...foldedIds([1, 2], "d2", list, false)]).toEqual(["1"]);
    expect(foldedIds([1, 2], "d2", list, true).size).toBe(0);
  });
});

describe("grouping by file", () => {
  const workbook: FilesFile = { id: "f1", display_name: "book.xlsx", source_path: "/d/book.xlsx", dataset_ids: [1, 2, 3], sheets: [] };
  const csv: FilesFile = { id: "f2", display_name: "one.csv", source_path: "/d/one.csv", dataset_ids: [4] };

  it("puts a workbook's three sheets in one file card and a one-dataset file as a plain card", () => {
    const groups = groupByFile([ds(1), ds(4), ds(2), ds(3), ds(9)], [workbook, csv]);
    expect(groups.map((g) => (g.kind === "file" ? `file:${g.datasets.map((d) => d.id).join(",")}` : `single:${g.dataset.id}:${g.file?.id ?? "-"}`))).toEqual([
      "file:1,2,3",
      "single:4:f2",
      "single:9:-",
    ]);
  });

  it("shows a file card with one card when the search leaves one of its datasets", () => {
    const groups = groupByFile([ds(2)], [workbook]);
    expect(groups).toEqual([{ kind: "single", dataset: ds(2), file: workbook }]);
  });

  it("lists files on disk with waiting sheets but nothing imported", () => {
    const files: FilesFile[] = [
      { id: "a", display_name: "a.xlsx", source_path: "/a.xlsx", dataset_ids: [], sheets: [{ sheet_name: "S1", sheet_index: 0, imported: false }, { sheet_name: "S2", sheet_index: 1, imported: true }, { sheet_name: "x", sheet_index: null }] },
      { id: "b", display_name: "b.xlsx", source_path: null, dataset_ids: [], sheets: [{ sheet_name: "S1", sheet_index: 0 }] },
      { id: "c", display_name: "c.xlsx", source_path: "/c.xlsx", dataset_ids: [7], sheets: [{ sheet_name: "S1", sheet_index: 0 }] },
    ];
    expect(notImportedFiles(files).map((w) => [w.file.id, w.waiting])).toEqual([["a", 1]]);
  });
});

describe("card texts", () => {
  it.each([
    [[], "Clean"],
    [[{ severity: "warning" }], "1 warning"],
    [[{ severity: "warning" }, { level: "error" }], "2 errors"],
  ])("alerts %j read %s", (alerts, text) => {
    expect(alertsBadge(alerts).text).toBe(text);
  });

  it.each([
    [[job("deep_scan", "running"), job("re_embed", "pending"), job("dataset_summary", "pending")], "Checking data quality (+2 more)", "Checking data quality; next: Getting data ready for Chat, Writing a dataset summary"],
    [[job("deep_scan", "running")], "Checking data quality", "Checking data quality"],
    [[job("deep_scan", "pending"), job("re_embed", "pending")], "2 more to analyze", undefined],
    [[job("deep_scan", "error"), job("re_embed", "complete")], "Some analysis did not finish", undefined],
    [[job("deep_scan", "cancelled"), job("re_embed", "complete")], "Some analysis did not finish", undefined],
    [[], "Analysis complete", undefined],
  ])("queue state %#", (jobs, text, title) => {
    const b = queueBadge(jobs);
    expect([b.text, b.title]).toEqual([text, title]);
  });

  it("takes a dataset's jobs by id, by name when the job has no id, and only from this project", () => {
    const d = ds(7, { display_name: "visits" });
    const queue: QueueJob[] = [
      { ...job("deep_scan", "running"), dataset_id: "7" },
      { ...job("re_embed", "pending"), dataset_id: "8", dataset_name: "visits" },
      { ...job("dataset_summary", "pending"), dataset_name: "visits" },
      { ...job("label_audit", "pending"), dataset_name: "visits", project_id: "other" },
    ];
    expect(jobsOfDataset(queue, d, "p1").map((j) => j.job_type)).toEqual(["deep_scan", "dataset_summary"]);
  });

  it.each([
    [5, "▲ +5", "Data health score up 5 since it last changed"],
    [-3, "▼ −3", "Data health score down 3 since it last changed"],
  ])("health change %d", (delta, text, title) => {
    expect(healthChange(delta)).toMatchObject({ text, title });
  });

  it("gives no change for none or zero", () => {
    expect(healthChange(null)).toBeNull();
    expect(healthChange(0)).toBeNull();
  });

  it.each([
    [ds(1, { kind: "linked", linked_from: [{ id: 2, display_name: "visits" }, { id: 3, display_name: "people" }] }), "from visits + people", "Linked from visits + people"],
    [ds(1, { derived_from_name: "survey" }), "from survey", "Saved as a copy of survey"],
  ])("origin %#", (d, text, title) => {
    expect(originText(d)).toEqual({ text, title });
  });

  it.each([
    ["subset_of", "Hidden as a subset of base"],
    ["summary_of", "Hidden as a summary of base"],
    ["duplicate_of", "Hidden as a copy of base"],
    ["wave_of", "Hidden as an earlier wave of base"],
  ])("hidden note %s", (key, text) => {
    expect(hiddenNoteText({ key, display_name: "base" })).toBe(text);
  });

  it.each([
    [null, "-"],
    [512, "512 B"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
  ])("size %s reads %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe("hiding the active dataset", () => {
  const list = [ds(1), ds(2, { enabled: false }), ds(3), ds(4)];
  it.each([
    [1, 3],
    [4, 3],
  ])("hiding %d makes %d active", (hidden, next) => {
    expect(nextActiveAfterHide(list, list.find((d) => d.id === hidden)!)?.id).toBe(next);
  });

  it("leaves none active when the last visible one is hidden", () => {
    const only = [ds(1, { enabled: false }), ds(2)];
    expect(nextActiveAfterHide(only, only[1])).toBeNull();
  });
});

describe("bulk delete", () => {
  it.each([
    ["DELETE", true],
    ["  DELETE ", true],
    ["delete", false],
    ["Delete", false],
    ["", false],
  ])("%j confirms: %s", (typed, ready) => {
    expect(bulkDeleteReady(typed)).toBe(ready);
  });

  it("names one failure, or counts several with the first message", () => {
    expect(bulkDeleteError([{ name: "a", message: "busy" }], 3)).toBe("Could not delete a: busy");
    expect(bulkDeleteError([{ name: "a", message: "busy" }, { name: "b", message: "gone" }], 3)).toBe("Could not delete 2 of 3 datasets (a, b). busy");
    expect(bulkDeleteError([], 3)).toBeNull();
  });
});

describe("exports", () => {
  it.each([
    ["Q1 / Q2 results", "csv", "Q1_Q2_results.csv"],
    ["Año 2024 (final)", "sav", "A_o_2024_final_.sav"],
    ["wave-3_data", "dta", "wave-3_data.dta"],
  ] as const)("%s saves as %s", (name, ext, file) => {
    expect(exportFileName(name, ext)).toBe(file);
  });

  it.each([
    [null, null],
    ["not json", null],
    [encodeURIComponent("[]"), null],
    [encodeURIComponent(JSON.stringify([{ column: "q1", kind: "variable_label" }, { column: "q1", kind: "value_label" }])), 'The label on "q1" was too long for this format and was shortened. The downloaded file is otherwise complete.'],
    [encodeURIComponent(JSON.stringify([{ column: "q1" }, { column: "q2" }])), "Labels on 2 columns were too long for this format and were shortened. The downloaded file is otherwise complete."],
  ])("notices header %#", (header, text) => {
    expect(exportNoticesText(header)).toBe(text);
  });
});

describe("small rules", () => {
  it("checks a project's files at most once a minute, again after a failure is forgotten", () => {
    const clock = new FilesCheckClock();
    expect(clock.due("p1", 0)).toBe(true);
    expect(clock.due("p1", 59_999)).toBe(false);
    expect(clock.due("p2", 100)).toBe(true);
    expect(clock.due("p1", 60_000)).toBe(true);
    clock.forget("p1");
    expect(clock.due("p1", 60_001)).toBe(true);
  });

  it.each([
    ["9999", 50, 5000, 5000],
    ["10", 50, 5000, 50],
    ["abc", 100, 5000, 100],
    ["", null, null, 50],
    ["2500.4", 50, 5000, 2500],
    [7000, null, null, 5000],
  ])("search index limit %j within [%s, %s] saves %d", (raw, min, cap, out) => {
    expect(clampEmbedLimit(raw, min, cap)).toBe(out);
  });
});

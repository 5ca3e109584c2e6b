import { describe, expect, it } from "vitest";
import {
  backupRowSize,
  clampNumber,
  clearTempText,
  codebookFileName,
  importResultLines,
  mergeResultLines,
  pruneText,
  syncPreviewLine,
  tempSizeText,
  wholeAtLeastZero,
} from "./texts";

describe("import and merge results", () => {
  it.each([
    [{ project_name: "Wave 2", datasets_imported: 1, tables_without_data: [] }, ['Imported "Wave 2": 1 dataset(s).']],
    [
      { project_name: "P", datasets_imported: 3, tables_without_data: ["visits"] },
      ['Imported "P": 3 dataset(s).', "visits's data could not be restored, only its details."],
    ],
    [
      { project_name: "P", datasets_imported: 3, tables_without_data: ["a", "b"] },
      ['Imported "P": 3 dataset(s).', "2 dataset(s) came back with no data restored, only their details: a, b."],
    ],
  ])("import %j", (r, lines) => expect(importResultLines(r)).toEqual(lines));

  it.each([
    [{ restored: [1, 2] }, ["Merge complete: 0 added, 0 updated, 0 unchanged, 2 deleted item(s) came back."]],
    [
      { added: [1], updated: [1, 2], skipped: [1], skipped_deleted: [1], dashboards: { added: 1, updated: 2 } },
      ["Merge complete: 1 added, 2 updated, 1 unchanged, 1 deleted item(s) stayed deleted. 3 dashboard(s) merged."],
    ],
    [
      { skipped_notes: 2, skipped_units: 0, failed: [{ display_name: "x" }] },
      [
        "Merge complete: 0 added, 0 updated, 0 unchanged.",
        "Your own 2 note(s) were kept as written, not overwritten.",
        "1 dataset could not be imported: x.",
      ],
    ],
    [
      { skipped_notes: 1, skipped_units: 3, failed: [{ display_name: "x" }, { display_name: "y" }] },
      [
        "Merge complete: 0 added, 0 updated, 0 unchanged.",
        "Your own 1 note(s) and 3 unit(s) were kept as written, not overwritten.",
        "2 datasets could not be imported: x, y.",
      ],
    ],
  ])("merge %j", (r, lines) => expect(mergeResultLines(r)).toEqual(lines));

  it.each([
    [{}, "Project · 0 dataset(s) · from another device"],
    [{ project_name: "Lab", dataset_count: 2, dashboard_count: 1, device_label: "Ana's laptop" }, "Lab · 2 dataset(s) · 1 dashboard(s) · from Ana's laptop"],
  ])("bundle preview %j", (p, line) => expect(syncPreviewLine(p)).toBe(line));
});

describe("upkeep texts", () => {
  it.each([
    [clearTempText({ removed: 1, freed_mb: 0.5, skipped_in_use: 0 }), "Removed 1 file: freed 0.5 MB"],
    [clearTempText({ removed: 3, freed_mb: 2, skipped_in_use: 1 }), "Removed 3 files: freed 2 MB. 1 file in use by an import was kept."],
    [clearTempText({ removed: 0, freed_mb: 0, skipped_in_use: 4 }), "Removed 0 files: freed 0 MB. 4 files in use by an import were kept."],
    [tempSizeText({ size_mb: 12.5, file_count: 1 }), " Current: 12.5 MB (1 file)."],
    [pruneText({ freed_mb: 4, files_deleted: 1, datasets_pruned: 1 }), "Freed 4 MB: removed 1 file across 1 dataset"],
    [pruneText({ freed_mb: 0, files_deleted: 5, datasets_pruned: 2 }), "Freed 0 MB: removed 5 files across 2 datasets"],
    [backupRowSize(1_572_864), "1.5 MB"],
    [codebookFileName("Wave 2 (final).sav", "docx"), "Wave_2__final__sav_codebook.docx"],
    [codebookFileName("ok-name_1", "md"), "ok-name_1_codebook.md"],
  ])("%s", (got, want) => expect(got).toBe(want));

  it.each([
    ["250", 250],
    ["12.9", 12],
    ["-5", 0],
    ["abc", 0],
    ["", 0],
  ])("a limit of %j saves %d", (text, n) => expect(wholeAtLeastZero(text)).toBe(n));

  it.each([
    ["", 2, 50, 2, 2],
    ["x", 2, 100, 10, 10],
    ["70", 2, 50, 2, 50],
    ["1", 2, 50, 2, 2],
    ["0.35", 0, 1, 0, 0.35],
  ])("%j within [%d, %d] (fallback %d) is %d", (text, lo, hi, fb, want) => expect(clampNumber(text, lo, hi, fb)).toBe(want));
});

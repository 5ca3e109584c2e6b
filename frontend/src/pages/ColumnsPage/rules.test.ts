import { describe, expect, it } from "vitest";
import { canReorder, codebookAdoptedText, codebookCountsText, codebookPreviewText, isPlaceholderDescription, levelToastText, movedOrder, patternRename, piiScannedDetail, skippedRenameText } from "./columns/columnsRules";
import { holdsCategoryCodes, levelNote } from "./columns/levelRules";
import { initialView, tabsFor } from "./frameRules";
import { coverageText, findings, historySummary, keyStatus, missingPatternLines, ringTone, sparklinePoints, suggestionText, thresholdValue, triggerLabel } from "./health/healthRules";
import { ageText, groupAlerts, keepPolling, sortProfileRows } from "./profile/profileRules";
import { distinctLabel, keywordSize, nextResponseLimit, trendDescription, weightNoteText } from "./text/textRules";

const id = (c: string) => c.toUpperCase();

describe("column table rules", () => {
  it("counts a label rename by pattern literally and case-sensitively", () => {
    const rows = patternRename([{ column_name: "q_1" }, { column_name: "age" }, { column_name: "x", display_name: "Q_2" }], "q_", "");
    expect(rows.map((r) => [r.after, r.changed])).toEqual([["1", true], ["age", false], ["Q_2", false]]);
    expect(patternRename([{ column_name: "a.b.a" }], "a", "z")[0].after).toBe("z.b.z");
    expect(patternRename([{ column_name: "q_1" }], "", "x")[0].changed).toBe(false);
  });

  it.each([
    ["", "q1", true],
    ["   ", "q1", true],
    ["Column 3", "c3", true],
    ["column of ages", "age", true],
    ["age", "age", true],
    ["Age in years at intake", "age", false],
    ["Columnist rating", "cr", false],
  ])("description %j of %s is a placeholder: %s", (text, name, expected) => {
    expect(isPlaceholderDescription(text, name)).toBe(expected);
  });

  it.each([
    ["nominal", 3, undefined, "Set the level of 3 columns."],
    ["ordinal", 1, undefined, "Set the level of 1 column."],
    ["not_set", 5, 0, "None of the 5 columns had a level you set, so nothing was cleared."],
    ["not_set", 5, 2, "Cleared the level of 2 columns. The other 3 had no level you set."],
    ["not_set", 5, 5, "Cleared the level of 5 columns."],
    ["not_set", 1, 1, "Cleared the level of 1 column."],
  ])("bulk level %s on %d columns (cleared %s)", (level, n, cleared, text) => {
    expect(levelToastText(level, n, cleared)).toBe(text);
  });

  it.each([
    [40, 42, 0, "40 columns scanned, 42 now"],
    [12, 12, 3, "9 columns + 3 hidden"],
    [12, 12, 0, "12 columns"],
    [1, 1, 0, "1 column"],
  ])("PII detail for %d scanned of %d with %d hidden", (scanned, total, hidden, text) => {
    expect(piiScannedDetail(scanned, total, hidden)).toBe(text);
  });

  const plain = { search: "", classFilter: "all", typeFilter: "all", sort: "default", showHidden: false };
  it.each([
    [plain, false, 0, true],
    [{ ...plain, search: "a" }, false, 0, false],
    [{ ...plain, classFilter: "outcome" }, false, 0, false],
    [{ ...plain, typeFilter: "text" }, false, 0, false],
    [{ ...plain, sort: "name" }, false, 0, false],
    [plain, true, 0, false],
    [plain, false, 2, false],
    [{ ...plain, showHidden: true }, false, 2, true],
  ])("drag handles for %j capped=%s hidden=%d: %s", (f, capped, hidden, expected) => {
    expect(canReorder(f, capped, hidden)).toBe(expected);
  });

  it("moves a dropped column to the target's place and ignores a drop on itself", () => {
    expect(movedOrder(["a", "b", "c", "d"], "a", "c")).toEqual(["b", "c", "a", "d"]);
    expect(movedOrder(["a", "b", "c", "d"], "d", "b")).toEqual(["a", "d", "b", "c"]);
    expect(movedOrder(["a", "b"], "a", "a")).toBeNull();
    expect(movedOrder(["a", "b"], "a", "zz")).toBeNull();
  });

  it("words a codebook copy in the fixed order with plurals", () => {
    expect(codebookCountsText({ units: 1, descriptions: 2, value_labels: 3, meanings: 0 })).toBe("2 descriptions, 1 unit, 3 columns with value labels");
    expect(codebookCountsText({})).toBe("nothing new to copy");
    expect(codebookPreviewText({ counts: { notes: 1 }, skipped_no_source_column: 2, skipped_value_labels: ["a"] })).toBe(
      "Would copy 1 note (2 columns skipped: no matching name) (1 column skipped: value labels do not fit their data).",
    );
    expect(codebookAdoptedText({ counts: { display_names: 2 }, skipped_value_labels: ["x", "y"] }, null)).toBe(
      "Copied 2 display names from the source dataset. 2 columns kept their own values because the value labels did not fit their data.",
    );
  });

  it("names at most six unmatched columns of a pattern rename", () => {
    expect(skippedRenameText(1, ["a", "b", "c", "d", "e", "f", "g"])).toBe("Renamed 1 column. 7 could not be matched: a, b, c, d, e, f…");
  });

  it.each([
    [{ stored: { level: "nominal", source: "inferred" }, chosenHere: false, numeric: false, hasValueLabels: false, level: "nominal", askedByFactors: null }, "ORVEN set this"],
    [{ stored: { level: "ordinal", source: "user" }, chosenHere: false, numeric: true, hasValueLabels: true, level: "ordinal", askedByFactors: null }, "This column has value labels"],
    [{ stored: { level: "ordinal", source: "user" }, chosenHere: false, numeric: true, hasValueLabels: false, level: "ordinal", askedByFactors: "ordinal" }, "You set this when Factor Finder"],
    [{ stored: { level: "ordinal", source: "user" }, chosenHere: false, numeric: true, hasValueLabels: false, level: "ordinal", askedByFactors: "nominal" }, null],
    [{ stored: { level: "nominal", source: "inferred" }, chosenHere: true, numeric: false, hasValueLabels: false, level: "ordinal", askedByFactors: null }, null],
  ])("level note %#", (a, start) => {
    const note = levelNote(a);
    if (start === null) expect(note).toBeNull();
    else expect(note?.startsWith(start)).toBe(true);
  });
});

describe("frame", () => {
  it.each([
    ["health", "profile", "health"],
    [undefined, "profile", "profile"],
    [undefined, "nonsense", "schema"],
    ["bogus", null, "schema"],
  ])("state tab %s with view %s opens %s", (state, query, view) => {
    expect(initialView(state, query)).toBe(view);
  });

  it("shows Category mappings and Text Analysis only when the dataset has them, with badges", () => {
    expect(tabsFor({ hasEncodings: false, unapproved: 0, textColumns: 0 }).map((t) => t.id)).toEqual(["schema", "health", "profile", "blocks"]);
    const tabs = tabsFor({ hasEncodings: true, unapproved: 0, textColumns: 2 });
    expect(tabs.find((t) => t.id === "encodings")?.badge).toBeUndefined();
    expect(tabs.find((t) => t.id === "text")?.badge).toBe(2);
    expect(tabsFor({ hasEncodings: true, unapproved: 3, textColumns: 0 }).find((t) => t.id === "encodings")?.badge).toBe(3);
  });
});

describe("data health rules", () => {
  it("draws grade A with one finding in the warning colour and counts only real findings", () => {
    const issues = ["clean", "spelling_variants", "high_missing"].map((kind) => ({ kind, severity: "low" as const, columns: [], message: "" }));
    expect(findings(issues).map((i) => i.kind)).toEqual(["high_missing"]);
    expect(ringTone("A", 1)).toBe("warning");
    expect(ringTone("B", 0)).toBe("success");
    expect(ringTone("C", 0)).toBe("warning");
    expect(ringTone("F", 0)).toBe("danger");
  });

  it.each([
    ["5", 10],
    ["", 50],
    ["0", 50],
    ["abc", 50],
    ["150", 99],
    ["35", 35],
  ])("empty threshold typed %j becomes %d", (typed, value) => {
    expect(thresholdValue(typed)).toBe(value);
  });

  it("summarises a score history", () => {
    expect(historySummary([{ score: 81, triggered_by: "ingest" }])).toBe("First recorded score: 81 (uploaded)");
    expect(historySummary([{ score: 90 }, { score: 85 }, { score: 70 }])).toBe("70 → 90 over 3 recorded checks");
    expect([triggerLabel("janitor_apply"), triggerLabel("custom"), triggerLabel(null)]).toEqual(["cleaned in Clean", "custom", "recorded"]);
    expect(sparklinePoints([{ score: 5 }])).toBeNull();
    // Newest first in, oldest drawn first; a flat series sits on the bottom line.
    expect(sparklinePoints([{ score: 90 }, { score: 70 }])).toBe("0.0,20.0 72.0,0.0");
    expect(sparklinePoints([{ score: 50 }, { score: 50 }])).toBe("0.0,20.0 72.0,20.0");
  });

  it("words the missing-data pattern", () => {
    const lines = missingPatternLines(
      {
        row_count: 100,
        columns: {
          preg: { structural: true, scope_rows: 40, fraction_missing: 0.25, missing: 10 },
          income: { missing_breakdown: [{ count: 4, label: "Refused", code: -9 }, { count: 2, code: -8 }] },
        },
        cross_column: { complete_rows: 60, pairs: [{ columns: ["a", "b"], flagged: false, text: "x" }], skipped_column_count: 1 },
      },
      id,
    );
    expect(lines).toEqual([
      "PREG is recorded on one form only. Within that form's own 40 rows, it is 25.0% missing (10 of 40). The Columns table below still shows the whole-dataset percentage for this column.",
      "INCOME's missing values break down as declared in the source file: 4 Refused, 2 code -8.",
      "60 of 100 rows have every column in this report filled in.",
      "No column tends to be missing alongside another: each column's missing values look independent of the others.",
      "Limited to the columns with the most missing values: 1 more incomplete column skipped for speed.",
    ]);
  });

  it.each([
    [null, "Not checked yet.", "muted"],
    [{ key_id: "k", columns: ["a"], missing_columns: ["a", "b"] }, "This key names 2 columns no longer in this dataset: A, B.", "warning"],
    [{ key_id: "k", columns: ["a"], unique: false, duplicate_row_count: 4, duplicate_group_count: 2, incomplete_rows: 1 }, "4 rows share this key across 2 groups. Another 1 row is missing part of the key and could not be checked.", "danger"],
    [{ key_id: "k", columns: ["a"], unique: true, fully_verified: true, row_count: 50 }, "Unique across all 50 rows.", "success"],
    [{ key_id: "k", columns: ["a"], unique: true, incomplete_rows: 3 }, "No duplicates found, but 3 rows are missing part of the key, so those rows aren't confirmed unique.", "warning"],
  ])("record key status %#", (check, text, tone) => {
    expect(keyStatus(check, id)).toEqual({ text, tone });
  });

  it("words key suggestions and the search coverage", () => {
    expect(suggestionText({ columns: ["a", "b"], sampled: true, total_row_count: 900, row_count: 100 }, id)).toBe(
      "A + B is unique across a sample of 900 rows: is that the columns that identify one record here?",
    );
    expect(suggestionText({ columns: ["a", "b"], row_count: 12 }, id)).toContain("all 12 rows");
    expect(coverageText({ searched_all_columns: true, candidate_columns: 7 }, 9)).toBe("Checked all 7 eligible columns.");
    expect(coverageText({ searched_all_columns: false, candidate_columns: 12, total_columns: 40 }, 40)).toBe("Checked the 12 most distinct of your 40 columns.");
  });
});

describe("profile rules", () => {
  it("drops ZEROS, keeps UNIQUE only on identifiers and groups by type in first-seen order", () => {
    const roles: Record<string, string> = { id: "identifier", q: "collected" };
    const groups = groupAlerts(
      [
        { alert_type: "HIGH_CORRELATION", column: "a" },
        { alert_type: "UNIQUE", column: "q" },
        { alert_type: "ZEROS", column: "z" },
        { alert_type: "UNIQUE", column: "id" },
        { alert_type: "HIGH_CORRELATION", column: "b" },
        { column: "c" },
      ],
      (c) => roles[c],
    );
    expect(groups.map((g) => [g.title, g.columns])).toEqual([
      ["High Correlation", ["a", "b"]],
      ["Unique", ["id"]],
      ["Other", ["c"]],
    ]);
  });

  it.each([
    [{ job_pending: true }, false, true],
    [{ job_running: true, cached: true }, true, true],
    [{ job_failed: true }, false, false],
    [{ pack_missing: true }, false, false],
    [{ cached: true }, true, false],
    [{ cached: true }, false, true],
    [{}, false, true],
  ])("status %j loaded=%s keeps polling: %s", (s, loaded, more) => {
    expect(keepPolling(s, loaded)).toBe(more);
  });

  it("sorts profile rows by lower-cased label, missing share or unique count", () => {
    const rows: [string, { missing_pct?: number; unique_count?: number }][] = [["b", { missing_pct: 5, unique_count: 1 }], ["A", { missing_pct: 9, unique_count: 3 }], ["c", { unique_count: 2 }]];
    const names = (s: Parameters<typeof sortProfileRows>[1]) => sortProfileRows(rows, s, (c) => c).map((r) => r[0]);
    expect(names({ key: "missing", direction: "desc" })).toEqual(["A", "b", "c"]);
    expect(names({ key: "name", direction: "asc" })).toEqual(["A", "b", "c"]);
    expect(names({ key: "unique", direction: "asc" })).toEqual(["b", "c", "A"]);
  });

  it("words the profile's age", () => {
    expect(ageText(0.5)).toBe("Profile generated 30 min ago");
    expect(ageText(2.25)).toBe("Profile generated 2.3 h ago");
  });
});

describe("text analysis rules", () => {
  it.each([
    [[{ period: "a", compound_mean: 0.1 }, { period: "b", compound_mean: 0.3 }], "over 2 time periods, improving over the period and net positive on average"],
    [[{ period: "a", compound_mean: 0.0, weighted: true }, { period: "b", compound_mean: -0.4 }], "over 2 time periods, weighted by the dataset's declared survey weight, declining over the period and net negative on average"],
    [[{ period: "a", compound_mean: 0.02 }], "over 1 time period, stable over the period and roughly neutral on average"],
  ])("describes the trend %#", (series, part) => {
    const text = trendDescription(series);
    expect(text.startsWith("Line chart showing mean sentiment score and percent positive/negative")).toBe(true);
    expect(text).toContain(part);
    expect(text.endsWith("plotted against a neutral reference line at zero.")).toBe(true);
  });

  it("sizes keywords against the best one", () => {
    expect(keywordSize(4, 4)).toBe("1.25rem");
    expect(keywordSize(1, 4)).toBe("0.88rem");
  });

  it.each([
    [null, true, null, null],
    ["wt", true, null, 'Weighted by "WT".'],
    ["wt", false, 'The weight "wt" has negative values.', 'The weight "WT" has negative values.'],
    ["wt", false, null, 'Declared weight variable "WT" could not be used here. Numbers above are unweighted.'],
  ])("weight note for %s applied=%s", (column, applied, notice, text) => {
    expect(weightNoteText(column, applied, notice, id)).toBe(text);
  });

  it("brackets the stored name only where two labels coincide", () => {
    const label = (c: string) => (c.startsWith("q1") ? "Comments" : c);
    expect(distinctLabel("q1a", ["q1a", "q1b", "other"], label)).toBe("Comments [q1a]");
    expect(distinctLabel("other", ["q1a", "q1b", "other"], label)).toBe("other");
  });

  it("raises the response limit to 400, then 600", () => {
    expect(nextResponseLimit(null)).toBe(400);
    expect(nextResponseLimit(400)).toBe(600);
    expect(nextResponseLimit(50)).toBe(400);
  });
});

describe("numbers that are codes for categories", () => {
  it.each<[string, string | null, { level?: string | null; source?: string | null } | undefined, boolean]>([
    ["labels on every value", "DOUBLE", { level: "nominal", source: "labels" }, true],
    ["an ordinal rating from the file", "BIGINT", { level: "ordinal", source: "labels" }, true],
    ["a level the user chose", "INTEGER", { level: "nominal", source: "user" }, true],
    ["a level guessed from few values", "DOUBLE", { level: "ordinal", source: "inferred" }, false],
    ["a measurement", "DOUBLE", { level: "interval_ratio", source: "labels" }, false],
    ["text", "VARCHAR", { level: "nominal", source: "labels" }, false],
    ["no level yet", "DOUBLE", undefined, false],
  ])("%s", (_name, dtype, stored, codes) => {
    expect(holdsCategoryCodes(dtype, stored)).toBe(codes);
  });
});

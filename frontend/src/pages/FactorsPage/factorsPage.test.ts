import { describe, expect, it } from "vitest";
import { buildSummary, joinList, rankingResultTable, type RankReply } from "./factorSummary";
import { clampRow, factLines, groupOptionLabel, groupSuppression, isNotable, modelQualityLines, notReadyText, predictionText, rejectionReason, scoreText, subgroupLeftOutLines } from "./factorTexts";
import { progressAt } from "./ProgressBar";
import { tabFromState } from "./pageTabs";
import { conditionsPayload, coverageDetail, differenceText, droppedForCoverage, segmentRowNotes, type SegmentsReply } from "./segmentTexts";

const reply = (extra: Partial<RankReply>): RankReply => ({ target_column: "score", method: "pearson", row_count: 500, columns: [], ...extra });
const label = (n: string) => n;

describe("the ranking summary", () => {
  it("names drivers by direction and leaves out restating and unreliable columns", () => {
    const s = buildSummary(
      reply({
        columns: [
          { name: "hours", pearson_corr: 0.6, p_adjusted: 0.001 },
          { name: "absences", pearson_corr: -0.4, p_adjusted: 0.001 },
          { name: "site", pearson_corr: 0.3, p_adjusted: 0.01, measure: "eta", coded: true },
          { name: "score_copy", pearson_corr: 0.99, p_adjusted: 0.0001, leakage_restates: true },
          { name: "shoe", pearson_corr: 0.05, p_adjusted: 0.5 },
          { name: "odd", pearson_corr: 0.4, p_adjusted: 0.01, measure: "cramers_v", measure_unreliable: true },
        ],
      }),
      label,
      0.05,
    );
    expect(s.text).toBe("score tends to be higher when hours is higher, and lower when absences is higher, and different between the groups of site.");
    expect(s.restating).toEqual(["score_copy"]);
    expect(s.closing).toContain("and for category columns how much the outcome differs between their groups (eta)");
    expect(s.closing).toContain("across 500 rows");
  });

  it("a category outcome is never higher or lower", () => {
    const s = buildSummary(
      reply({
        target_encoding: { direction_ok: false, reason: "Its codes have no order." },
        control_column: "age",
        control_ignored: true,
        columns: [{ name: "hours", pearson_corr: 0.5, p_adjusted: 0.001, measure: "eta" }],
      }),
      label,
      0.05,
    );
    expect(s.text).not.toMatch(/tends to be higher/);
    expect(s.text).toContain("It differs between the groups of hours.");
    expect(s.text).toContain("The control variable age was not used");
  });

  it.each([
    [{ suppression: { withheld_count: 2 } }, "Some variables are not shown (see the notice above), so no summary is given."],
    [{}, "No variables show a meaningful linear relationship with score"],
    [{ target_encoding: { direction_ok: false } }, "No variables show a meaningful difference across the groups of score"],
  ])("without drivers %#", (extra, start) => {
    expect(buildSummary(reply(extra as Partial<RankReply>), label, 0.05).text.startsWith(start)).toBe(true);
  });

  it("joins lists the way the summary reads them", () => {
    expect([[], ["a"], ["a", "b"], ["a", "b", "c"]].map(joinList)).toEqual(["", "a", "a and b", "a, b, and c"]);
  });
});

describe("the ranking in the Results document", () => {
  it("keeps the first 25 columns with measure marks, strength and stars, and says when it is cut", () => {
    const columns = [
      { name: "score", pearson_corr: 1 },
      { name: "site", pearson_corr: 0.31, measure: "eta", p_adjusted: 0.004 },
      ...Array.from({ length: 29 }, (_, i) => ({ name: `x${i}`, pearson_corr: -0.05, p_adjusted: 0.5 })),
    ];
    const t = rankingResultTable(reply({ columns, control_column: null }), "study", label);
    expect(t.title).toBe("What influences score");
    expect(t.rows).toHaveLength(25);
    expect(t.rows[0]).toEqual(["site", "eta 0.31", "Moderate", "**"]);
    expect(t.rows[1]).toEqual(["x0", "-0.05", "Negligible", "ns"]);
    expect(t.note).toContain("A Factor Finder ranking on study: how closely each column rises and falls with score across 500 rows.");
    expect(t.note).toContain("Showing the top 25 of 30.");
  });
});

describe("page pieces", () => {
  it.each([
    [{ diff_pct: 1500, cluster_mean: 16, overall_mean: 1 }, "+15.00"],
    [{ diff_pct: 12.34, cluster_mean: 11.234, overall_mean: 10 }, "+12.3%"],
    [{ diff_pct: -250, cluster_mean: -1.5, overall_mean: 1 }, "−2.50"],
    [{ diff_pct: null, cluster_mean: 2, overall_mean: 0 }, "+2.00"],
  ])("a segment difference %#", (d, text) => {
    expect(differenceText(d)).toBe(text);
  });

  it("subgroup refusals, notable factors, model texts and the tab from navigation", () => {
    expect(rejectionReason("too_many_values", 12)).toBe("it has more than 12 distinct values");
    expect(rejectionReason("excluded_identifier", 12)).toBe("it is classified as identifier");
    expect(rejectionReason("", undefined)).toBe("not available");
    expect(isNotable({ name: "x", heterogeneity: { significant: true } })).toBe(true);
    expect(isNotable({ name: "x", measure: "eta", pooled_significant: true, pooled_corr: 0.05 })).toBe(false);
    expect(scoreText("r2", 0.456)).toBe(" · cross-validated R² 0.46");
    expect(scoreText("accuracy", 0.876)).toBe(" · cross-validated accuracy 88%");
    expect(scoreText("rmse", null)).toBe("");
    expect(notReadyText("target_mismatch", "score", "income").title).toBe("The newest model for this file predicts income.");
    expect(notReadyText("champion_unscoreable", "score", null, null).button).toBeNull();
    expect([{ tab: "segments" }, { tab: "regression" }, { tab: "nope" }, null].map(tabFromState)).toEqual(["segments", "regression", null, null]);
  });

  it("a subgroup comparison words what it left out with labels, text variables last", () => {
    const lines = subgroupLeftOutLines(
      { group_column: "site", left_out_derived: [{ name: "score_x2", reason: "built_from_outcome" }], left_out_text_columns: ["notes", "comment"], left_out_near_constant: ["flat"] },
      (c) => ({ notes: "Free notes" })[c] ?? c,
    );
    expect(lines.map((l) => l.text)).toEqual([
      "Left out: built from this outcome (score_x2). A score made from the outcome always tracks it, so ranking it would tell you nothing.",
      "Left out: no spread to measure (flat). Almost every row holds the same value, so it cannot explain differences in the outcome.",
      "Not compared by group: text variables (Free notes, comment). Compare Groups works on numbers; the main Factor Finder list ranks these across the whole dataset.",
    ]);
  });

  it("grouping options and row numbers", () => {
    expect(groupOptionLabel({ name: "site", n_groups: 5, n_groups_above_floor: 3 })).toBe("site (5 groups, 3 large enough)");
    expect(groupOptionLabel({ name: "site", n_groups: 2, n_groups_above_floor: 2 })).toBe("site (2 groups)");
    expect([0, -3, 7.4, 99, NaN].map((n) => clampRow(n, 10))).toEqual([1, 1, 7, 10, 1]);
  });

  it("a comparison's facts say what rows it rests on and its caveats", () => {
    expect(factLines({ rows_used: 180, rows_in_table: 300, filtered: true, caveats: [{ text: "Unequal spread." }] })).toEqual(["Based on 180 of 300 rows.", "Unequal spread."]);
    expect(factLines({ rows_used: 300, rows_in_table: 300 })).toEqual([]);
    expect(factLines(null)).toEqual([]);
  });

  it("the progress bar starts at 8 % and approaches 90 %", () => {
    expect(progressAt(0)).toBeCloseTo(8);
    expect(progressAt(60_000)).toBeCloseTo(90, 3);
  });
});

describe("a two-group comparison's withheld groups", () => {
  it.each([
    [null, null],
    [{ applied: false, suppressed_count: 0, threshold: 5, message: null }, null],
    [{ applied: true, suppressed_count: 2, threshold: 5, message: "2 group(s) suppressed: fewer than 5 rows." }, { withheld_count: 2, notices: [{ text: "2 group(s) suppressed: fewer than 5 rows." }] }],
    [{ applied: true, suppressed_count: 1, threshold: 5, message: null }, { withheld_count: 1, notices: [] }],
  ])("%j becomes the note %j", (suppression, note) => {
    expect(groupSuppression(suppression)).toEqual(note);
  });
});

describe("model attribution texts", () => {
  it("says how good the model is before any row is explained", () => {
    const lines = modelQualityLines({
      ready: true,
      quality: { metric: "r2", score: 0.993, band: "strong", baseline_score: null },
      model: { family_label: "Random Forest", trained_at: "2026-03-04T10:11:12+00:00" },
    });
    expect(lines.map((l) => l.text)).toEqual([
      "Held-out Variation explained 0.99: measured on rows this model never saw while training.",
      "The model: Random Forest, built 2026-03-04.",
      "Very high: check that no input is calculated from the outcome.",
    ]);
    expect(lines[2].tone).toBe("amber");
    const bare = modelQualityLines({ ready: true, quality: {}, model: null });
    expect(bare.map((l) => l.text)).toEqual(["The model: a machine-learning model."]);
  });

  it("reads a classifier's prediction as a class with its chance", () => {
    const cases: [Parameters<typeof predictionText>[0], string][] = [
      [{ prediction: 12.34567, class_label: null }, "12.346"],
      [{ prediction: 3, class_label: null }, "3"],
      [{ prediction: 0.834, class_label: "yes" }, "yes (a 83% chance)"],
      [{ prediction: "high", class_label: null }, "high"],
    ];
    for (const [r, text] of cases) expect(predictionText(r)).toBe(text);
  });
});

describe("the Segments notes", () => {
  const run = (extra: Partial<SegmentsReply>): SegmentsReply => ({
    n_clusters: 3,
    feature_columns: ["a", "b", "c"],
    scaling: "standard",
    separation: "clear",
    silhouette: 0.6,
    inertia: 10,
    clusters: [],
    points: [],
    membership_hash: "h",
    expected_sizes: [],
    scope_snapshot: {},
    ...extra,
  });

  it("word the rows and columns left out, and codes in use", () => {
    const notes = segmentRowNotes(
      run({ rows_excluded: 1, rows_used: 99, rows_in_scope: 100, rows_excluded_by_column: { a: 1 }, rows_excluded_note: "Blank answers count as missing.", nominal_codes_in_use: ["region"] }),
      { nominal_codes: ["clinic", "a"], excluded_sparse: [{ column: "income", missing_pct: 72.5 }] },
    );
    expect(notes).toEqual([
      "Grouped 99 of 100 rows. 1 row was left out of the grouping because it has no usable value in a (1). Blank answers count as missing.",
      "Left out because they look like category codes, not quantities: clinic. Pick one by hand to include it.",
      "Left out because they are mostly empty: income (72.5% blank). Pick one by hand to include it.",
      'Careful: region looks like a category code, so a group that is "high" or "low" on it may mean nothing.',
    ]);
    // The reply's own lists win over the suggestion's.
    expect(
      segmentRowNotes(run({ nominal_codes_left_out: ["clinic"], sparse_columns_left_out: [{ column: "income", missing_pct: 40, reason: "mostly_empty", set_missing: { values: ["refused"] } }] }), {
        nominal_codes: ["other"],
        excluded_sparse: [{ column: "other", missing_pct: 90 }],
      }),
    ).toEqual([
      "Left out because they look like category codes, not quantities: clinic. Pick one by hand to include it.",
      "Left out because they are mostly empty: income (40% blank, including refused answers you converted to blank). Pick one by hand to include it.",
    ]);
    // Suggested columns the backend dropped to keep rows are a note of their own, and the picker shows them unticked.
    const dropped = run({
      sparse_columns_left_out: [
        { column: "income", missing_pct: 60, reason: "dropped_for_coverage", coverage_pct: 97.5 },
        { column: "debt", missing_pct: 55, reason: "dropped_for_coverage", coverage_pct: 97.5 },
        { column: "tips", missing_pct: 90, reason: "mostly_empty", coverage_pct: 97.5 },
      ],
    });
    expect(segmentRowNotes(dropped, null)).toEqual([
      "Left out because they are mostly empty: tips (90% blank). Pick one by hand to include it.",
      "Dropped 2 mostly-blank columns to keep 97.5% of rows in the groups: income, debt. Pick one by hand to include it.",
    ]);
    expect(droppedForCoverage(dropped)).toEqual(["income", "debt"]);
    expect(droppedForCoverage(null)).toEqual([]);
    expect(segmentRowNotes(run({ nominal_codes_in_use: ["x", "y"], only_codes_available: true }), null)).toEqual([
      'The only columns available to group on look like category codes (x, y), so a group that is "high" or "low" on them may mean nothing.',
    ]);
  });

  it.each([
    ["dropping helps and leaves two columns", { sparse_columns_in_use: [{ column: "c", missing_pct: 60, rows: 60 }], coverage_if_sparse_dropped_pct: 95 }, "Without c (60% blank) they would describe 95% of rows.", true],
    [
      "answers turned into blanks are named",
      { sparse_columns_in_use: [{ column: "c", missing_pct: 60, rows: 60, set_missing: { values: ["refused", "N/A"] } }], coverage_if_sparse_dropped_pct: 95 },
      "Without c (60% blank, including refused and N/A answers you converted to blank) they would describe 95% of rows.",
      true,
    ],
    ["dropping would leave one column", { feature_columns: ["a", "c"], sparse_columns_in_use: [{ column: "c", missing_pct: 60, rows: 60 }], coverage_if_sparse_dropped_pct: 95, rows_excluded_by_column: { c: 60, a: 5 } }, "Most rows are lost to c (60), a (5). No single mostly-empty column explains it.", false],
  ])("coverage: %s", (_name, extra, text, canDrop) => {
    expect(coverageDetail(run({ low_coverage: true, rows_coverage_pct: 40, ...extra }))).toEqual({ text, canDrop });
  });

  it("send only complete row-filter conditions, or none", () => {
    expect(conditionsPayload([])).toBeNull();
    expect(conditionsPayload([{ column: "age", op: "between", value: [40, 60], label: "age is 40 to 60" }, { column: "site", op: "in", value: [] }])).toEqual([{ column: "age", op: "between", value: [40, 60] }]);
  });
});

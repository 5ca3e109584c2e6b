import { describe, expect, it } from "vitest";
import { recommend, type ChooserAnswers, type ChooserColumn, type ChooserContext } from "./chooser";

const columns: ChooserColumn[] = [
  { name: "score", kind: "numeric", unique: 80, count: 100 },
  { name: "pre", kind: "numeric", unique: 70, count: 100 },
  { name: "rating", kind: "numeric", unique: 5, count: 100 },
  { name: "arm", kind: "binary", unique: 2, count: 100 },
  { name: "ward", kind: "categorical", unique: 4, count: 100 },
  { name: "region", kind: "categorical", unique: 1, count: 100 },
  { name: "smoker", kind: "categorical", unique: 2, count: 100 },
];
const levels = {
  score: { level: "interval_ratio", source: "inferred" },
  pre: { level: "interval_ratio", source: "inferred" },
  rating: { level: "ordinal", source: "inferred" },
  arm: { level: "nominal", source: "inferred" },
  ward: { level: "nominal", source: "inferred" },
  region: { level: "nominal", source: "inferred" },
  smoker: { level: "nominal", source: "user" },
};
const base: ChooserContext = { columns, levels, repeated: false, clustering: null };
const ctx = (over: Partial<ChooserContext> = {}): ChooserContext => ({ ...base, ...over });

describe("Help me pick", () => {
  it.each<[string, ChooserContext, ChooserAnswers, string | null, Record<string, unknown> | null]>([
    ["two groups of different people", ctx(), { intent: "compare", outcome: "score", group: "arm", independence: "different" }, "group_ttest", { numericCol: "score", groupCol: "arm" }],
    ["three or more groups", ctx(), { intent: "compare", outcome: "score", group: "ward", independence: "different" }, "anova", { numericCol: "score", groupCol: "ward" }],
    ["independence not answered names nothing", ctx(), { intent: "compare", outcome: "score", group: "ward" }, null, null],
    ["independence unsure names nothing", ctx(), { intent: "compare", outcome: "score", group: "ward", independence: "unsure" }, null, null],
    ["an unknown count is asked, then used", ctx(), { intent: "compare", outcome: "score", group: "region", groupCount: "3+", independence: "different" }, "anova", { numericCol: "score", groupCol: "region" }],
    ["same people in two groups", ctx(), { intent: "compare", outcome: "score", group: "arm", independence: "same" }, "ttest", { mode: "paired" }],
    ["detected repeats with 3+ groups", ctx({ repeated: true }), { intent: "compare", outcome: "score", group: "ward", occasions: ["score", "pre", "rating"] }, "rmanova", { conditionCols: ["score", "pre", "rating"] }],
    ["clustering wins whatever the count", ctx({ clustering: "ward" }), { intent: "compare", outcome: "score", group: "arm" }, "mixed", { outcome: "score", groupCol: "ward" }],
    ["rmanova on long data names nothing", ctx({ repeated: true, columns: columns.filter((c) => c.name !== "pre" && c.name !== "rating") }), { intent: "compare", outcome: "score", group: "ward" }, null, null],
    ["two scales relate by correlation", ctx(), { intent: "relate", first: "score", second: "pre" }, "correlation", { colA: "score", colB: "pre" }],
    ["two categories relate by chi-square", ctx(), { intent: "relate", first: "ward", second: "smoker" }, "chi2", { colA: "ward", colB: "smoker" }],
    ["a scale and a category name no relate test", ctx(), { intent: "relate", first: "score", second: "ward" }, null, null],
    ["a continuous outcome is a regression", ctx(), { intent: "predict", outcome: "score" }, "regression", { target: "score" }],
    ["an ordinal guess counts as continuous", ctx(), { intent: "predict", outcome: "rating" }, "regression", { target: "rating" }],
    ["a yes/no outcome is logistic", ctx(), { intent: "predict", outcome: "arm" }, "logistic", { target: "arm" }],
    ["3+ categories are multinomial", ctx(), { intent: "predict", outcome: "ward" }, "multinomial", { target: "ward" }],
    ["not repeated over time is a run chart", ctx(), { intent: "time", repeatedAnswer: "no" }, "run_chart", null],
    ["two occasions by group", ctx(), { intent: "time", repeatedAnswer: "yes", timePoints: "2", byGroup: "yes" }, "pre_post_group", null],
    ["two occasions alone is paired", ctx(), { intent: "time", repeatedAnswer: "yes", timePoints: "2", byGroup: "no" }, "ttest", { mode: "paired" }],
    ["3+ occasions by group is mixed", ctx(), { intent: "time", repeatedAnswer: "yes", timePoints: "3+", byGroup: "yes" }, "mixed", null],
    ["3+ occasions alone", ctx(), { intent: "time", repeatedAnswer: "yes", timePoints: "3+", byGroup: "no" }, "rmanova", null],
    ["group question unanswered", ctx(), { intent: "time", repeatedAnswer: "yes", timePoints: "3+" }, null, null],
    ["scale", ctx(), { intent: "scale" }, "reliability", null],
    ["no intent", ctx(), { intent: null }, null, null],
  ])("%s", (_name, context, answers, test, prefill) => {
    const r = recommend(context, answers);
    expect(r.test).toBe(test);
    expect(r.prefill).toEqual(prefill);
    expect(r.explanation.length).toBeGreaterThan(0);
  });

  it("names the mixed-model alternative by the group count", () => {
    const two = recommend(ctx({ clustering: "ward" }), { intent: "compare", outcome: "score", group: "arm" });
    const more = recommend(ctx({ clustering: "ward" }), { intent: "compare", outcome: "score", group: "ward" });
    expect(two.alternative).toMatch(/^A plain two-group t-test/);
    expect(more.alternative).toMatch(/^A plain ANOVA/);
  });

  it("says why no test is named", () => {
    expect(recommend(ctx(), { intent: "compare", outcome: "score", group: "ward", independence: "unsure" }).explanation).toMatch(/^ORVEN does not name a test until you know/);
    expect(recommend(ctx(), { intent: "compare", outcome: "score", group: "region" }).explanation).toBe(
      "Say how many groups region has so ORVEN can tell whether this is a 2-group or 3-or-more-group comparison.",
    );
    expect(recommend(ctx({ repeated: true, columns: columns.slice(0, 1) }), { intent: "compare", group: "ward" }).explanation).toMatch(/^The same participants or units were measured more than once/);
  });
});

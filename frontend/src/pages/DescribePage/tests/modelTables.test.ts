import { describe, expect, it } from "vitest";
import { coxQuestion, groupMedianText, hierarchicalQuestion, hierarchicalSentence, mixedQuestion, oddsReadings, overallMedianText, runChartQuestion, survivalApa, type MixedAsked } from "./modelTexts";
import { diagonalSegment, hierarchicalTable, panelTable, psmTable } from "./modelTables";

describe("the APA tables of the hierarchical, panel and matched-comparison results", () => {
  it("lists every model's coefficients, the last model's fit, and the Hausman test or the two-way clustering", () => {
    const h = hierarchicalTable("score", {
      n_obs: 40,
      models: [
        { model: 1, r2: 0.3, adj_r2: 0.28, delta_r2: 0.3, coefficients: [{ term: "const", coef: 1, se: 0.5, t: 2, p_value: 0.05, beta: null }, { term: "hours", coef: 0.8, se: 0.1, t: 8, p_value: 0.0001, beta: 0.55 }] },
        { model: 2, r2: 0.45, adj_r2: 0.42, delta_r2: 0.15, coefficients: [{ term: "hours", coef: 0.7, se: 0.1, t: 7, p_value: 0.0001, beta: 0.5 }, { term: "school[b]", coef: 2, se: 0.9, t: 2.2, p_value: 0.03, beta: null }] },
      ],
    });
    expect(h?.citation).toBe("Final model R² = .45, adjusted R² = .42, change in R² = .15, N = 40");
    expect(h?.rows?.map((r) => [r[0], r[1], r[4]])).toEqual([["Model 1", "Intercept", "-"], ["Model 1", "hours", "0.55"], ["Model 2", "hours", "0.50"], ["Model 2", "school[b]", "-"]]);
    expect(hierarchicalTable("score", { n_obs: 0, models: [] })).toBeNull();

    const coef = { term: "hours", coef: 0.25, se: 0.05, t: 5, p_value: 0.0001 };
    const oneWay = panelTable({ n_entities: 10, n_periods: 4, rows_used: 40, time_effects: false, fixed_effects: { coefficients: [coef] }, random_effects: { coefficients: [{ ...coef, term: "const" }, coef] },
      hausman: { chi2: 6.2, df: 1, p_value: 0.0128 }, absorbed: [{ predictor: "region", reason: "it does not change within an entity" }] });
    expect(oneWay.citation).toBe("n = 40, Hausman chi2(1) = 6.20, p = .013");
    expect(oneWay.rows?.map((r) => `${String(r[0])}: ${String(r[1])}`)).toEqual(["Fixed effects: hours", "Random effects: Intercept", "Random effects: hours"]);
    expect(oneWay.note).toContain("region was not estimated: it does not change within an entity.");
    const twoWay = panelTable({ n_entities: 10, n_periods: 4, rows_used: 40, time_effects: true, absorbed: [], two_way: { coefficients: [coef], n_clusters: 10 } });
    expect(twoWay.citation).toBe("n = 40, SEs clustered by entity (10 clusters)");
    expect(twoWay.rows).toEqual([["Two-way fixed effects", "hours", "0.250", "0.050", "5.00", "< .001"]]);
  });

  it("titles the balance table by the method and withholds a matched p", () => {
    const balance = [{ covariate: "age", smd_before: 0.61, smd_after: 0.04 }];
    const matched = psmTable({ method: "matching", estimate: 1.5, p_value: null, withheld_reason: "Matched pairs are not independent.", method_note: "1:1 nearest-neighbour matching.", balance });
    expect([matched.title, matched.citation]).toEqual(["Covariate balance: nearest-neighbour matching", "Estimate = 1.50, p-value withheld"]);
    expect(matched.rows).toEqual([["age", "0.61", "0.04"]]);
    expect(matched.note).toBe("1:1 nearest-neighbour matching. Matched pairs are not independent.");
    const weighted = psmTable({ method: "iptw", estimate: 1.5, p_value: 0.02, withheld_reason: null, method_note: "Stabilised inverse-probability weights.", balance });
    expect([weighted.title, weighted.citation]).toEqual(["Covariate balance: inverse-probability weighting", "Estimate = 1.50, p = .020"]);
  });
});

describe("the Kaplan-Meier median", () => {
  const curve = [{ time: 0, survival: 1 }, { time: 5, survival: 0.7 }, { time: 9, survival: 0.45 }, { time: 12, survival: 0.3 }];
  it.each([
    ["enough at risk", { median_survival: 9, median_ci_low: 5, median_ci_high: 12, at_risk_at_median: 25, n_obs: 60 }, curve,
      "Median survival = 9.00 (95% CI 5.00 to 12.00). Survival at 9.00 = 0.450 (25 still at risk)"],
    ["few at risk", { median_survival: 9, median_ci_low: null, median_ci_high: null, at_risk_at_median: 4, n_obs: 60 }, curve,
      "Median survival = 9.00 (95% CI lower limit not estimable to upper limit not estimable), not reliable: only 4 of 60 still at risk there. Survival at 9.00 = 0.450 (4 still at risk)"],
    ["grouped, no overall curve", { median_survival: 9, median_ci_low: 5, median_ci_high: 12, at_risk_at_median: 9, n_obs: 60 }, null,
      "Median survival = 9.00 (95% CI 5.00 to 12.00), not reliable: only 9 of 60 still at risk there"],
    ["not reached", { median_survival: null, median_ci_low: null, median_ci_high: null, at_risk_at_median: null, n_obs: 60 }, curve, "Median survival not reached"],
  ])("%s", (_name, reply, c, text) => {
    expect(overallMedianText(reply, c)).toBe(text);
  });

  it("marks a group's median only when fewer than 10 were still at risk", () => {
    expect([9, 10].map((k) => groupMedianText({ median_survival: 14, at_risk_at_median: k }))).toEqual(["14.00 (not reliable: 9 at risk)", "14.00"]);
    expect(groupMedianText({ median_survival: null, at_risk_at_median: null })).toBe("Not reached");
  });
});

describe("the Kaplan-Meier APA table", () => {
  it("marks a group's median as on the page and says why in the note", () => {
    const t = survivalApa("Months", {
      n_obs: 60, n_events: 30, n_censored: 30, logrank: { df: 1, chi2: 4.2, p_value: 0.04 },
      curves: [
        { group: "A", n: 30, events: 20, median_survival: 14, at_risk_at_median: 4, median_follow_up: 20 },
        { group: "B", n: 30, events: 10, median_survival: 18, at_risk_at_median: 12, median_follow_up: 22 },
        { group: "C", n: 10, events: 1, median_survival: null, at_risk_at_median: null, median_follow_up: null },
      ],
    });
    expect(t.rows?.map((r) => r[3])).toEqual(["14.00 (not reliable: 4 at risk)", "18.00", "Not reached"]);
    expect(t.note).toBe("Log-rank test: chi2(1) = 4.20, p = .040. A median marked not reliable rests on fewer than 10 rows still at risk.");
    const plain = survivalApa("Months", { n_obs: 30, n_events: 20, n_censored: 10, curves: [{ group: null, n: 30, events: 20, median_survival: 14, at_risk_at_median: 12, median_follow_up: null }] });
    expect([plain.rows?.[0][3], plain.note ?? null]).toEqual(["14.00", null]);
  });
});

describe("the result headlines and the questions for the assistant", () => {
  it("heads a hierarchical regression with its last model's line and asks what the last block added", () => {
    const last = { model: 2, new: ["age", "school"], r2: 0.45, adj_r2: 0.42, delta_r2: 0.15, df1: 2, df2: 36, f_change: 4.91, p_value: 0.013, significant: true };
    expect(hierarchicalSentence(last)).toBe("Model 2: R² = 0.450 (adj. 0.420). ΔR² = 0.150, F(2, 36) = 4.91, p = .013. A significant improvement over the previous block.");
    expect(hierarchicalQuestion({ ...last, significant: false })).toBe(
      "Explain this hierarchical regression result: adding age, school changed R² by 0.150 (F(2, 36) = 4.91, p = .013), for a final R² = 0.450 (adj. 0.420). This was not a significant improvement over the previous block.");
  });

  it.each([
    ["the largest absolute log hazard ratio names the term", { n_obs: 40, n_events: 30, coefficients: [{ term: "hours", coef: 0.2, hazard_ratio: 1.2214, p_value: 0.04 }, { term: "school[North]", coef: -0.9, hazard_ratio: 0.4066, p_value: 0.0004 }] },
      "Explain this Cox regression result: hazard ratio 0.41, p < .001, for the school[North] term."],
    ["without coefficients", { n_obs: 40, n_events: 30, coefficients: [] }, "Explain this Cox regression result: n = 40, 30 events."],
  ])("asks about a Cox model: %s", (_name, reply, text) => {
    expect(coxQuestion(reply)).toBe(text);
  });

  it.each<[string, MixedAsked, string]>([
    ["a binomial model", { family: "binomial", n_groups: 12, n_obs: 300 }, "Explain this binomial mixed model: 12 groups, n = 300."],
    ["a time x group interaction", { family: "gaussian", n_groups: 50, n_obs: 200, outcome: "score", time_col: "wave", between_col: "arm", group_changes: [], interaction: { chi2: 7.5, df: 2, p_value: 0.0241 } },
      "Explain this time x group interaction result: the change in score over wave by arm, chi-square(2) = 7.50, p = .024, 50 groups, n = 200."],
  ])("asks about %s", (_name, reply, text) => {
    expect(mixedQuestion(reply)).toBe(text);
  });
});

describe("the run chart's question", () => {
  it("adds the first signal's sentence when there is one", () => {
    const reply = { n_useful_observations: 24, median: 12.5, signals: [{ sentence: "A shift: points 9 to 16 sit above the median." }, { sentence: "A trend." }] };
    expect(runChartQuestion("wait", "week", reply)).toBe("Explain this run chart: wait over week, n = 24, median = 12.50. A shift: points 9 to 16 sit above the median.");
    expect(runChartQuestion("wait", "week", { ...reply, signals: [] })).toBe("Explain this run chart: wait over week, n = 24, median = 12.50.");
  });
});

describe("the plain readings of odds ratios", () => {
  it("reads a number per unit and a category against the reference, whole from 10 upwards", () => {
    const reply = { positive_class: "yes", categorical_cols: ["school"], reference_levels: { school: "North" }, coefficients: [
      { term: "const", odds_ratio: 0.5 }, { term: "hours", odds_ratio: 1.004 }, { term: "school[East]", odds_ratio: 12.4 }, { term: "hours x age", odds_ratio: 1.2 }, { term: "age", odds_ratio: null }] };
    expect(oddsReadings(reply, "passed")).toEqual([
      "Each extra unit of hours goes with 1.004 times the odds of passed being yes.",
      "East, compared with the reference group, goes with 12 times the odds of passed being yes.",
    ]);
  });
});

describe("the Q-Q plot's reference line", () => {
  it.each<[string, Record<string, unknown>[], ReturnType<typeof diagonalSegment>]>([
    ["spans both axes' values", [{ theoretical: -1.6, sample: -2.4 }, { theoretical: 0, sample: 0.1 }, { theoretical: 1.6, sample: 1.2 }], [{ x: -2.4, y: -2.4 }, { x: 1.6, y: 1.6 }]],
    ["skips missing values", [{ theoretical: null, sample: 5 }, { theoretical: -1, sample: "x" }], [{ x: -1, y: -1 }, { x: 5, y: 5 }]],
    ["is absent without points", [], null],
    ["is absent for a single value", [{ theoretical: 0.5, sample: 0.5 }], null],
  ])("%s", (_name, points, segment) => {
    expect(diagonalSegment(points, "theoretical", "sample")).toEqual(segment);
  });
});

/**
 * "Help me pick": the rules from the user's answers (and what the tab detected)
 * to one test of the catalogue, with an explanation, an alternative and the
 * inputs to hand that test's panel.
 */

export type Intent = "relate" | "compare" | "predict" | "time" | "scale";
export type Count = "2" | "3+";

export interface ChooserColumn {
  name: string;
  kind: "numeric" | "binary" | "boolean" | "categorical" | "date" | "other";
  unique?: number | null;
  count?: number | null;
  derived?: boolean;
}

export interface LevelInfo {
  level?: string | null;
  source?: string | null;
}

export interface ChooserContext {
  columns: ChooserColumn[];
  levels: Record<string, LevelInfo>;
  repeated: boolean;
  clustering: string | null;
}

export interface ChooserAnswers {
  intent: Intent | null;
  outcome?: string | null;
  group?: string | null;
  groupCount?: Count | null;
  independence?: "different" | "same" | "unsure" | null;
  first?: string | null;
  second?: string | null;
  categories?: Count | null;
  repeatedAnswer?: "yes" | "no" | null;
  timePoints?: Count | null;
  byGroup?: "yes" | "no" | null;
  occasions?: string[];
  measured?: string | null;
}

export interface Recommendation {
  test: string | null;
  explanation: string;
  alternative: string | null;
  prefill: Record<string, unknown> | null;
}

export const INTENTS: Array<{ id: Intent; label: string }> = [
  { id: "relate", label: "Whether two things are related" },
  { id: "compare", label: "Whether groups differ on something" },
  { id: "predict", label: "What predicts an outcome" },
  { id: "time", label: "How something changed over time" },
  { id: "scale", label: "Whether a set of questions measures one thing" },
];

const PHRASES: Record<string, string> = {
  ttest: "a paired t-test", group_ttest: "a two-group t-test", anova: "a one-way ANOVA", ancova: "ANCOVA",
  anova_factorial: "a factorial ANOVA", anova_blocked: "a blocked ANOVA", rmanova: "a repeated-measures ANOVA",
  pre_post_group: "the pre/post by group test", mixed: "a mixed model", chi2: "a chi-square test",
  correlation: "a correlation", regression: "a regression", logistic: "a logistic regression",
  ordinal: "an ordinal regression", multinomial: "a multinomial regression", reliability: "Cronbach's alpha",
  factor: "factor analysis", run_chart: "a run chart", kaplan_meier: "Kaplan-Meier", cox: "a Cox regression",
};

export function testPhrase(test: string): string {
  return PHRASES[test] ?? test.replace(/_/g, " ");
}

/** "Run" for the tests that run at once from their prefill, else "Open". */
export function runWord(test: string): "Run" | "Open" {
  return test === "anova" || test === "chi2" || test === "correlation" ? "Run" : "Open";
}

const ORDINAL_GUESS =
  "ORVEN guessed this variable holds ordered category codes, but it could also be a count. If it is ordered categories (for example a rating scale), change its type to Ordinal in Data details.";
const LONG_FORMAT =
  "A repeated-measures ANOVA needs one row per person and one column for each condition or occasion (at least 3 numeric columns holding the same measurement). This data has fewer than 3 numeric columns, which usually means it is in long format (one row per measurement), so ORVEN does not name a test it cannot run here. Reshape it to one column per condition, or compare the conditions with a mixed model, which reads long data with the person ID as its grouping variable.";

/** Helper columns: an encoded copy next to its source, or a column flagged derived. */
function isHelper(c: ChooserColumn, all: Set<string>): boolean {
  return Boolean(c.derived) || (c.name.endsWith("_encoded") && all.has(c.name.slice(0, -"_encoded".length)));
}

export function numericColumns(columns: ChooserColumn[]): ChooserColumn[] {
  const all = new Set(columns.map((c) => c.name));
  return columns.filter((c) => (c.kind === "numeric" || c.kind === "binary") && !isHelper(c, all));
}

function identifierLike(c: ChooserColumn): boolean {
  return (c.unique ?? 0) > 20 && c.count != null && (c.unique ?? 0) > c.count / 2;
}

export function groupColumns(columns: ChooserColumn[]): ChooserColumn[] {
  return columns.filter((c) => (c.kind === "categorical" || c.kind === "binary") && !identifierLike(c));
}

/** 2 for a binary column; from the distinct values otherwise; null when unknown. */
export function knownCount(c: ChooserColumn | undefined): Count | null {
  if (!c) return null;
  if (c.kind === "binary") return "2";
  const u = c.unique ?? 0;
  if (u >= 3) return "3+";
  if (u === 2) return "2";
  return null;
}

const isNumericKind = (c: ChooserColumn | undefined) => Boolean(c && (c.kind === "numeric" || c.kind === "binary"));
const isCategoryKind = (c: ChooserColumn | undefined) => Boolean(c && (c.kind === "categorical" || c.kind === "binary" || c.kind === "boolean"));

function levelOf(ctx: ChooserContext, name: string | null | undefined): string | null {
  if (!name) return null;
  return ctx.levels[name]?.level ?? null;
}

/** An ordinal level inferred on a numeric column: counted as a continuous scale. */
function ordinalGuess(ctx: ChooserContext, name: string | null | undefined): boolean {
  if (!name) return false;
  const info = ctx.levels[name];
  const col = ctx.columns.find((c) => c.name === name);
  return info?.level === "ordinal" && info?.source === "inferred" && isNumericKind(col);
}

function continuous(ctx: ChooserContext, name: string | null | undefined): boolean {
  return levelOf(ctx, name) === "interval_ratio" || ordinalGuess(ctx, name);
}

const none = (explanation: string, alternative: string | null = null): Recommendation => ({ test: null, explanation, alternative, prefill: null });

function compare(ctx: ChooserContext, a: ChooserAnswers): Recommendation {
  const byName = (n: string | null | undefined) => ctx.columns.find((c) => c.name === n);
  const group = a.group ?? null;
  const count: Count | null = knownCount(byName(group)) ?? a.groupCount ?? null;
  const detected = Boolean(ctx.clustering) || ctx.repeated;
  if (group && count && !detected && a.independence !== "different" && a.independence !== "same") {
    return a.independence === "unsure"
      ? none("ORVEN does not name a test until you know. If the same people or units appear in more than one group, an ordinary group comparison overstates the evidence. Check how the data was collected, then answer above, or pick a test yourself from the full list.")
      : none("Tell ORVEN whether the groups are different people or units, or the same ones measured in each group. A group comparison assumes different ones, and no column can show that.");
  }
  if (ctx.clustering) {
    const prefill: Record<string, unknown> = {};
    if (a.outcome && isNumericKind(byName(a.outcome))) prefill.outcome = a.outcome;
    if (ctx.clustering !== a.outcome) prefill.groupCol = ctx.clustering;
    return {
      test: "mixed",
      explanation: `Rows in this dataset look grouped or clustered by "${ctx.clustering}", so treating them as independent observations would understate how much they really differ, so a mixed model is the honest fit.`,
      alternative:
        count === "2"
          ? "A plain two-group t-test was the next closest option, but it assumes every row is independent, which the clustering signal says is not true here."
          : "A plain ANOVA was the next closest option, but it assumes every row is independent, which the clustering signal says is not true here.",
      prefill,
    };
  }
  if (ctx.repeated || a.independence === "same") {
    if (count === "2") {
      return {
        test: "ttest",
        explanation: 'The same participants or units were measured in both groups, so a paired t-test is the fit (pick "Paired / repeated measures" as the Design there), not a test that treats every row as a different person.',
        alternative: "A two-group t-test was the next closest option, but it assumes the two groups are different people, not the same people twice.",
        prefill: { mode: "paired" },
      };
    }
    if (count === "3+") return rmanova(ctx, a, `The same participants or units were measured under 3 or more conditions, so a repeated-measures ANOVA fits. It needs one row per person and one column for each condition or occasion (at least 3 numeric columns holding the same measurement).`, "An ordinary ANOVA was the next closest option, but it assumes every row is a different person, not the same people measured repeatedly.");
    return none("The same participants or units were measured more than once. Pick the column with the groups and how many there are so ORVEN can tell which repeated-measures test fits.");
  }
  if (group && count === "2") {
    const level = levelOf(ctx, a.outcome);
    const what = level === "interval_ratio" ? "a continuous number" : level;
    return {
      test: "group_ttest",
      explanation: what
        ? `Your outcome is a scale (${what}) and the grouping column has 2 groups, so a two-group t-test is the direct comparison.`
        : "The grouping column has 2 groups, so a two-group t-test is the direct comparison.",
      alternative:
        "A one-way ANOVA is the version for 3 or more groups. Pick that instead if a third group gets added. If your outcome is heavily skewed (income, wait times), the rank-based Mann-Whitney U test is the safer choice: ORVEN checks the assumptions after the test runs and offers it when they fail.",
      prefill: { numericCol: a.outcome ?? null, groupCol: group },
    };
  }
  if (group && count === "3+") {
    return {
      test: "anova",
      explanation: "The grouping column has 3 or more groups, so a one-way ANOVA compares all of them at once rather than pairing them up by hand.",
      alternative:
        "A two-group t-test is the version for exactly 2 groups. Pick that instead if you narrow to 2. If your outcome is heavily skewed (income, wait times), the rank-based Kruskal-Wallis test is the safer choice: ORVEN checks the assumptions after the test runs and offers it when they fail.",
      prefill: { numericCol: a.outcome ?? null, groupCol: group },
    };
  }
  return group
    ? none(`Say how many groups ${group} has so ORVEN can tell whether this is a 2-group or 3-or-more-group comparison.`)
    : none("Pick which column has the groups so ORVEN can tell whether this is a 2-group or 3-or-more-group comparison.");
}

function rmanova(ctx: ChooserContext, a: ChooserAnswers, explanation: string, alternative: string): Recommendation {
  if (numericColumns(ctx.columns).length < 3) return none(LONG_FORMAT);
  const occasions = (a.occasions ?? []).filter((n) => isNumericKind(ctx.columns.find((c) => c.name === n)));
  return { test: "rmanova", explanation, alternative, prefill: occasions.length >= 3 ? { conditionCols: occasions } : null };
}

function relate(ctx: ChooserContext, a: ChooserAnswers): Recommendation {
  const first = a.first ?? null;
  const second = a.second ?? null;
  if (!first || !second || !levelOf(ctx, first) || !levelOf(ctx, second)) return none("Pick the two columns you want to relate.");
  const col = (n: string) => ctx.columns.find((c) => c.name === n);
  const cf = continuous(ctx, first);
  const cs = continuous(ctx, second);
  const differ = first !== second;
  if (cf && cs) {
    const guess = ordinalGuess(ctx, first) || ordinalGuess(ctx, second);
    return {
      test: "correlation",
      explanation: "Both columns are continuous scales, so a correlation is the direct measure of how they move together.",
      alternative: guess ? ORDINAL_GUESS : "Chi-square is the version for two category columns, not this one, since both of yours are numeric scales.",
      prefill: differ && isNumericKind(col(first)) && isNumericKind(col(second)) ? { colA: first, colB: second } : null,
    };
  }
  if (!cf && !cs) {
    return {
      test: "chi2",
      explanation: "Both columns are categories, so a chi-square test of independence checks whether the categories are related.",
      alternative: "A correlation is the version for two continuous scales, not this one, since both of yours are categories.",
      prefill: differ && isCategoryKind(col(first)) && isCategoryKind(col(second)) ? { colA: first, colB: second } : null,
    };
  }
  return none(
    'One of these columns is a scale and the other is a category, which is usually a "whether groups differ" question, not a "relate" question. Try the "Whether groups differ on something" option instead, with the category column as the group and the scale column as the outcome.',
  );
}

function predict(ctx: ChooserContext, a: ChooserAnswers): Recommendation {
  const target = a.outcome ?? null;
  const level = levelOf(ctx, target);
  if (!target || !level) return none("Pick the outcome column you want to predict.");
  const col = ctx.columns.find((c) => c.name === target);
  if (continuous(ctx, target)) {
    return {
      test: "regression",
      explanation: "The outcome is a continuous scale, so a regression with diagnostics is the direct fit.",
      alternative: ordinalGuess(ctx, target)
        ? `An ordinal regression is the version for ordered categories. ${ORDINAL_GUESS}`
        : "Logistic regression is the version for a yes/no outcome, not this one, since yours is a number.",
      prefill: { target },
    };
  }
  if (level === "ordinal") {
    return {
      test: "ordinal",
      explanation: "The outcome is ordered categories (a Likert-style scale), so an ordinal regression respects that order instead of treating the categories as unrelated or as equally-spaced numbers.",
      alternative: "A plain regression assumes equal gaps between categories, which an ordered-but-not-numeric outcome does not actually have.",
      prefill: isCategoryKind(col) ? { target } : null,
    };
  }
  const count = knownCount(col) ?? a.categories ?? null;
  if (count === "2") {
    return {
      test: "logistic",
      explanation: "The outcome has exactly 2 categories (a yes/no shape), so a logistic regression is the direct fit.",
      alternative: "Multinomial regression is the version for 3 or more unordered categories, not this one, since yours has 2.",
      prefill: { target },
    };
  }
  if (count === "3+") {
    return {
      test: "multinomial",
      explanation: "The outcome has 3 or more categories with no natural order, so a multinomial regression predicts which category rather than a single number.",
      alternative: "Logistic regression is the version for exactly 2 categories, not this one, since yours has more.",
      prefill: { target },
    };
  }
  return none("Answer how many categories this outcome has, and ORVEN will name the regression that fits.");
}

function time(ctx: ChooserContext, a: ChooserAnswers): Recommendation {
  if (!a.repeatedAnswer) return none("Were the same people or units measured more than once (e.g. before/after, or several visits)?");
  if (a.repeatedAnswer === "no") {
    return {
      test: "run_chart",
      explanation: "This is one measure tracked over time rather than the same people measured repeatedly, so a run chart (with automatic shift/trend detection) is the fit.",
      alternative: "Repeated-measures ANOVA is the version for the SAME people/units measured more than once, not this one, since these look like separate observations over time.",
      prefill: null,
    };
  }
  if (ctx.clustering) {
    const prefill: Record<string, unknown> = { groupCol: ctx.clustering };
    if (a.measured) prefill.outcome = a.measured;
    return {
      test: "mixed",
      explanation: `The same units were measured repeatedly and rows also look grouped by "${ctx.clustering}", so a mixed model handles both at once.`,
      alternative: "A run chart is the version for one measure tracked over time WITHOUT repeated per-person structure, not this one, since yours has repeats.",
      prefill,
    };
  }
  if (!a.timePoints) return none("How many time points were measured: 2, or 3 or more?");
  if (!a.byGroup) return none("Do you want to know whether the change differed between groups?");
  if (a.timePoints === "2") {
    return a.byGroup === "yes"
      ? {
          test: "pre_post_group",
          explanation: "Two time points on the same people or units, with a group to compare, so the pre/post by group test checks whether the change differed between groups.",
          alternative: "A plain paired t-test is the version with no group comparison, not this one, since you want to know about a group difference.",
          prefill: null,
        }
      : {
          test: "ttest",
          explanation: 'Exactly two time points on the same people or units, so a paired t-test is the fit (pick "Paired / repeated measures" as the Design there), not a 3-or-more-occasion ANOVA.',
          alternative: "The pre/post by group test is the version when you also want to know whether the change differed between groups.",
          prefill: { mode: "paired" },
        };
  }
  if (a.byGroup === "yes") {
    return {
      test: "mixed",
      explanation:
        'With 3 or more time points and a group to compare, a mixed model accounts for people being measured repeatedly. Tick "Did the change over time differ between groups?" in the mixed model panel, then choose "Time or occasion" and "Groups to compare": it tests whether the change itself differed between groups. Put the person or unit ID in "Grouping variable".',
      alternative: "A repeated-measures ANOVA is the version with no group comparison at all, not this one, since you want to know about a group difference.",
      prefill: a.measured && isNumericKind(ctx.columns.find((c) => c.name === a.measured)) ? { outcome: a.measured } : null,
    };
  }
  return rmanova(
    ctx,
    a,
    "3 or more time points on the same people or units with no group comparison, so a repeated-measures ANOVA is the fit. It needs one row per person and one column for each condition or occasion (at least 3 numeric columns holding the same measurement).",
    'If you also want to know whether the change differed between groups, use the pre/post by group test for exactly two time points, or the "Did the change over time differ between groups?" option of the mixed model for 3 or more.',
  );
}

/** The recommendation for these answers. */
export function recommend(ctx: ChooserContext, answers: ChooserAnswers): Recommendation {
  switch (answers.intent) {
    case "compare":
      return compare(ctx, answers);
    case "relate":
      return relate(ctx, answers);
    case "predict":
      return predict(ctx, answers);
    case "time":
      return time(ctx, answers);
    case "scale":
      return {
        test: "reliability",
        explanation: "Checking whether a set of items measures one underlying thing is Cronbach's alpha (scale reliability).",
        alternative:
          "Factor analysis answers a different, earlier question: HOW MANY scales a larger item set actually measures. Pick that instead if you don't already know your items form one scale.",
        prefill: null,
      };
    default:
      return none("Pick what you want to find out.");
  }
}

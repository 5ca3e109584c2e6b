export type CatalogueIntent = "relate" | "compare" | "predict" | "time" | "survival" | "scale" | "other";

export interface CatalogueEntry {
  value: string;
  intent: CatalogueIntent;
  label: string;
}

export const INTENT_LABELS: Array<[CatalogueIntent, string]> = [
  ["relate", "Whether two things are related"],
  ["compare", "Whether groups differ on something"],
  ["predict", "What predicts an outcome"],
  ["time", "How something changed over time"],
  ["survival", "How long until something happens"],
  ["scale", "Whether a set of questions measures one thing"],
  ["other", "Other analysis tools"],
];

const e = (value: string, intent: CatalogueIntent, label: string): CatalogueEntry => ({ value, intent, label });

export const CATALOGUE: CatalogueEntry[] = [
  e("ttest", "compare", "Compare two columns side by side (t-test)"),
  e("group_ttest", "compare", "Compare two groups (t-test)"),
  e("anova", "compare", "Compare 3+ groups (ANOVA)"),
  e("ancova", "compare", "Compare groups after adjusting for a pretest (ANCOVA)"),
  e("anova_factorial", "compare", "Compare across two factors (factorial ANOVA)"),
  e("anova_blocked", "compare", "Field trial with blocks (blocked ANOVA)"),
  e("rmanova", "compare", "Repeated-measures ANOVA (3+ conditions)"),
  e("friedman", "compare", "Repeated-measures ANOVA, nonparametric (Friedman)"),
  e("pre_post_group", "compare", "Did the change differ by group? (pre/post by group)"),
  e("mixed", "compare", "Grouped/clustered data (mixed model)"),
  e("psm", "compare", "Compare two groups, adjusting for confounders (propensity matching)"),
  e("chi2", "relate", "Test if two categories are related (chi-square, odds/risk ratio)"),
  e("epi_rate", "other", "Population rate (per 1,000 / 100,000)"),
  e("epi_standardize", "other", "Age-standardised rate"),
  e("count_glm", "predict", "Predict a count outcome (Poisson / negative binomial)"),
  e("correlation", "relate", "Correlation matrix"),
  e("regression", "predict", "Regression with diagnostics"),
  e("hierarchical_regression", "predict", "Regression in blocks (hierarchical, R² change)"),
  e("panel_regression", "predict", "Panel data (fixed/random effects, Hausman test)"),
  e("logistic", "predict", "Predict a yes/no outcome (logistic regression)"),
  e("ordinal", "predict", "Predict an ordered/Likert outcome (ordinal regression)"),
  e("multinomial", "predict", "Predict one of 3+ unordered categories (multinomial regression)"),
  e("mediation", "predict", "Does X affect Y through M? (mediation)"),
  e("moderation", "predict", "Does the effect of X on Y depend on W? (moderation)"),
  e("moderated_mediation", "predict", "Does W change X's indirect effect through M? (moderated mediation)"),
  e("factor", "scale", "Factor analysis (find underlying scales)"),
  e("reliability", "scale", "Scale reliability (Cronbach's alpha)"),
  e("scale_score", "scale", "Score a scale (mean or sum of items)"),
  e("icc", "other", "Test-retest / inter-rater agreement (ICC, Bland-Altman)"),
  e("power", "other", "Power analysis / sample size"),
  e("calibration", "other", "Calibration curve LOD/LOQ (ICH Q2(R2))"),
  e("nonlinear", "other", "Nonlinear curve fit (4PL, Michaelis-Menten, Hill)"),
  e("participant_flow", "other", "Participant flow record (CONSORT/STROBE)"),
  e("qi_screen", "other", "Is this QI or research? (screening aid, not a determination)"),
  e("run_chart", "time", "Run chart (process control over time)"),
  e("its", "time", "Test the change (interrupted time series)"),
  e("did", "time", "Difference-in-differences (treated vs comparison group)"),
  e("wwc_check", "other", "Attrition and baseline equivalence (WWC)"),
  e("kaplan_meier", "survival", "Time to an event (Kaplan-Meier)"),
  e("cox", "survival", "What predicts time to an event (Cox regression)"),
  e("squire_export", "other", "Export a SQUIRE 2.0 report scaffold"),
];

export const inCatalogue = (test: string | null | undefined) => CATALOGUE.some((c) => c.value === test);

/** The chosen test: the navigation's when listed, else the remembered one, else the first. */
export function chosenTest(initial: string | null | undefined, remembered: string | null | undefined): string {
  if (inCatalogue(initial)) return initial as string;
  if (inCatalogue(remembered)) return remembered as string;
  return CATALOGUE[0].value;
}

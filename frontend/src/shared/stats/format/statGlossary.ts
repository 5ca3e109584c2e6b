/** Plain-language definitions of the statistical terms the result views show. */
export interface GlossaryEntry {
  label: string;
  plain: string;
}

export const STAT_GLOSSARY = {
  n: { label: "N", plain: "The number of rows that had a value and were used." },
  missing: { label: "Missing", plain: "How many rows have no value here, and what share of all rows that is." },
  mean: { label: "Mean", plain: "The average: all values added up and divided by how many there are." },
  median: { label: "Median", plain: "The middle value when the values are sorted: half are below it, half above." },
  sd: { label: "SD", plain: "Standard deviation: how far values typically sit from the mean. Larger means more spread out." },
  variance: { label: "Variance", plain: "The standard deviation squared: another measure of how spread out the values are." },
  minMax: { label: "Min / Max", plain: "The smallest and the largest value." },
  q1: { label: "Q1", plain: "The first quartile: a quarter of the values are below it." },
  q3: { label: "Q3", plain: "The third quartile: three quarters of the values are below it." },
  iqr: { label: "IQR", plain: "The interquartile range, Q3 minus Q1: the spread of the middle half of the values." },
  unique: { label: "Unique", plain: "How many different values this column holds." },
  mode: { label: "Most common", plain: "The value that appears most often, with how many times it appears." },
  outlier: { label: "Outlier", plain: "A value far from most of the others. It may be an error, or a real but unusual case worth a look." },
  zScore: { label: "Z-score", plain: "How many standard deviations a value sits above (positive) or below (negative) the mean." },
  correlation: { label: "Correlation", plain: "How closely two columns move together, from -1 (opposite) through 0 (unrelated) to 1 (in step)." },
  r2: { label: "R²", plain: "The share of the outcome’s variation that the model explains, from 0 to 1." },
  adjustedR2: { label: "Adjusted R²", plain: "R² with a penalty for each extra predictor, so adding columns that do not help does not raise it." },
  rmse: { label: "RMSE", plain: "Root mean squared error: the typical size of a prediction error, in the outcome’s own units, with large misses counting extra." },
  mae: { label: "MAE", plain: "Mean absolute error: the average size of a prediction error, in the outcome’s own units." },
  mape: { label: "MAPE", plain: "Mean absolute percentage error: the average prediction error as a percentage of the true value." },
  accuracy: { label: "Accuracy", plain: "The share of predictions that were right." },
  precision: { label: "Precision", plain: "Of the rows the model flagged as positive, the share that really were." },
  recall: { label: "Recall", plain: "Of the rows that really were positive, the share the model found." },
  f1: { label: "F1", plain: "A single score balancing precision and recall, from 0 to 1." },
  auc: { label: "AUC", plain: "How well the model ranks positive rows above negative ones: 0.5 is guessing, 1 is perfect." },
  confusionMatrix: { label: "Confusion matrix", plain: "A table of predicted against actual classes, showing which mistakes the model makes." },
  crossValidation: { label: "Cross-validation", plain: "Testing the model several times, each time on rows held back from training, to see how it does on new data." },
  oof: { label: "Out-of-fold score", plain: "Measured on rows the model never saw while its settings were chosen. A more honest number than a search score, which used those same rows." },
  pValue: { label: "p-value", plain: "How likely this result would happen by chance alone: smaller (typically under 0.05) means it’s more likely a real effect." },
  standardError: { label: "SE", plain: "Standard error: how much this estimate would vary from sample to sample. Smaller means more precise." },
  tStatistic: { label: "t", plain: "The estimate divided by its standard error: the further from 0, the stronger the evidence of a real effect." },
  fStatistic: { label: "F", plain: "The ratio of variation explained to variation left over: larger values mean the groups or model explain more." },
  pseudoR2: { label: "Pseudo R²", plain: "A rough counterpart of R² for models of categories or counts. Values are usually lower than an ordinary R²." },
  vif: { label: "VIF", plain: "How much this column overlaps with the others in the model. Over 5 is a caution; over 10 means it can no longer be trusted." },
  breuschPagan: { label: "Breusch-Pagan", plain: "A check for whether the model’s errors stay the same size throughout. A small value here means they differ, so intervals may be unreliable." },
  cohensD: { label: "Cohen's d", plain: "The size of the difference between two groups, in standard deviations. 0.2 is small, 0.5 medium, 0.8 or more, large." },
  chiSquared: { label: "χ²", plain: "Chi-squared: how far the counts in a table are from what no relationship would give. Larger means further." },
  cramersV: { label: "Cramer's V", plain: "The strength of the relationship between two categorical columns, from 0 to 1. Around 0.1 is small, 0.3 medium, 0.5 or more, large." },
  confidenceInterval: { label: "Confidence interval", plain: "A range of plausible values for the true number. A 95% interval would catch it in 95 of 100 repeated samples." },
  coefficient: { label: "Coefficient", plain: "How much the outcome changes for one unit more of this predictor, with the others held fixed." },
  residual: { label: "Residual", plain: "The difference between an actual value and the model’s prediction for it." },
  featureImportance: { label: "Feature importance", plain: "How much the model relies on each column to make its predictions." },
  seasonality: { label: "Seasonality", plain: "A pattern that repeats over a fixed period, such as every week or every year." },
  trend: { label: "Trend", plain: "The long-run direction of a series once the ups and downs are smoothed out." },
  icc: { label: "ICC", plain: "The share of the outcome’s variance sitting between groups rather than within them. Near 0, grouping barely matters; near 1, groups differ a lot." },
  naiveSe: { label: "Naive SE", plain: "The standard error an ordinary model ignoring the grouping would report. Compare it to this row’s own SE to see what clustering corrected for." },
  forecastInterval: { label: "Forecast interval", plain: "The range the future values are likely to fall in; it widens the further ahead the forecast goes." },
} as const satisfies Record<string, GlossaryEntry>;

export type GlossaryTerm = keyof typeof STAT_GLOSSARY;

export function glossaryEntry(term: string): GlossaryEntry | null {
  return Object.prototype.hasOwnProperty.call(STAT_GLOSSARY, term) ? STAT_GLOSSARY[term as GlossaryTerm] : null;
}

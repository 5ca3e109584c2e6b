import { formatP } from "../../../shared/stats/format";

export interface AssumptionCheck {
  name: string;
  target?: string | null;
  test?: string | null;
  ran?: boolean;
  met?: boolean | null;
  p_value?: number | null;
  skipped_reason?: string | null;
  basis?: string | null;
  skewness?: number | null;
  excess_kurtosis?: number | null;
  n?: number | null;
}

export interface CheckLine {
  text: string;
  failed: boolean;
}

const finite = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x);

/** One line per check of a reply, as the "Assumption checks" list shows it. */
export function checkLines(checks: readonly AssumptionCheck[] | null | undefined, welch?: string | null): CheckLine[] {
  return (checks ?? []).map((c) => {
    const isLevene = c.name.startsWith("Levene");
    const isShapiro = c.name.startsWith("Shapiro");
    const name = isLevene ? "Equal spread" : isShapiro ? `Normality${c.target ? `, ${c.target}` : ""}` : c.name;
    const test = isLevene ? "Levene" : isShapiro ? "Shapiro-Wilk" : (c.test ?? c.name);
    if (c.ran === false) {
      return { text: c.skipped_reason ? `${name}: could not be run (${c.skipped_reason}).` : `${name}: could not be run.`, failed: false };
    }
    const p = formatP(c.p_value);
    let detail = p ? `${test}, p ${p}` : test;
    if (isShapiro && c.basis === "deviation size" && finite(c.skewness) && finite(c.excess_kurtosis)) {
      detail = `${c.n ?? "These"} values, so it is judged by how far the shape is from a bell curve: skewness ${c.skewness.toFixed(2)}, excess kurtosis ${c.excess_kurtosis.toFixed(2)}${p ? `; Shapiro-Wilk p ${p} is shown for reference` : ""}`;
    }
    const failed = c.met === false;
    let text = `${name}: ${failed ? "not met" : "met"} (${detail}).`;
    if (isLevene && welch) text += welch === "anova" ? " Welch's ANOVA does not assume equal variances." : " Welch's t-test does not assume equal variances.";
    return { text, failed };
  });
}

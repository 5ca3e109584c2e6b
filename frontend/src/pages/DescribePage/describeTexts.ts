import type { DescribeReply, DescribeReplyColumn } from "./describeModel";

const columnsText = (k: number) => (k === 1 ? "1 column" : `${k} columns`);

/** The notice about columns whose values look like missing-value codes, and its action. */
export function missingCodesNotice(columns: DescribeReplyColumn[]): { text: string; action: string; column: string } | null {
  const flagged = columns.filter((c) => c.missing_codes_notice);
  if (flagged.length === 0) return null;
  const count = { left_out: 0, counted: 0, stale: 0 };
  for (const c of flagged) {
    const kind = c.missing_codes_notice_kind || "counted";
    if (kind === "left_out") count.left_out += 1;
    else if (kind === "stale" || kind === "never") count.stale += 1;
    else count.counted += 1;
  }
  const parts: string[] = [];
  if (count.left_out) {
    const k = count.left_out;
    parts.push(`${columnsText(k)} here ${k === 1 ? "has" : "have"} values that look like missing-value codes (like -99). They are left out of these statistics until you review them.`);
  }
  if (count.counted) {
    const k = count.counted;
    parts.push(`${columnsText(k)} here ${k === 1 ? "has" : "have"} values that look like missing-value codes (like -99) and ${k === 1 ? "is" : "are"} counting them as real values until you review them.`);
  }
  if (count.stale) {
    parts.push(`The missing-value-code check is missing or out of date for ${columnsText(count.stale)} here, so codes like -99 may be counted as real values in these statistics.`);
  }
  const allLeftOut = count.left_out === flagged.length;
  return { text: parts.join(" "), action: allLeftOut ? "Review on the Clean page" : "Re-check on the Clean page", column: flagged[0].name };
}

/** The sentence summing up the comparison column. */
export function comparisonSummaryText(s: DescribeReply["comparison_summary"]): string | null {
  if (!s) return null;
  const t = s.tested;
  const n = s.significant_after_adjustment;
  const u = s.unweighted_tested ?? 0;
  if (!t) return "No row in this table could be tested.";
  const rows = t === 1 ? "1 row was" : `${t} rows were`;
  if (u >= t) {
    return `${rows} compared on unweighted data because this dataset has a survey weight, so none is counted as a difference. Read the weighted figures.`;
  }
  const base = `${rows} tested; ${n} of them differed after adjusting for multiple comparisons.`;
  if (u > 0) return `${base} ${u === 1 ? "1 unweighted comparison is" : `${u} unweighted comparisons are`} not counted.`;
  return base;
}

export function suppressionNotice(reply: DescribeReply): string {
  const s = reply.suppression;
  if (!reply.suppression_active && !s?.active) {
    return "Small-cell suppression is off for this dataset. Turn it on in the data agreement to hide small groups.";
  }
  let text = s?.message || "Small-cell suppression is on for this dataset.";
  if ((s?.suppressed_groups ?? 0) > 0 || reply.groups?.some((g) => g.suppressed)) {
    text += " A suppressed group can still be derived from the disclosed groups and the total: this discloses that risk rather than hiding more cells to close it.";
  }
  return text;
}

export function countText(rowCount: number, variables: number, helpers: number): string {
  let text = `${rowCount.toLocaleString("en-US")} rows · ${variables} variables`;
  if (helpers > 0) text += ` (+${helpers} ORVEN-encoded helper ${helpers === 1 ? "variable" : "variables"} hidden)`;
  return text;
}

const TRIAL_WORDS = new Set([
  "treatment", "treatments", "treated", "treat", "trt", "tx", "intervention", "arm", "randomized", "randomised",
  "randomization", "randomisation", "rct", "placebo",
]);

/** True when a column name reads like a trial arm ("TreatmentGroup", "rct_arm", "tx"). */
export function looksLikeTrialArm(name: string): boolean {
  return name
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .some((w) => TRIAL_WORDS.has(w));
}

/**
 * Reading aids for a 2x2 table of two 0/1 columns: read as a test (first column)
 * against what it tests for (second column), sensitivity and specificity, then the
 * predictive values. Only for tables whose four counts are all shown.
 */

const ZERO = /^(0(\.0+)?|false)$/i;
const ONE = /^(1(\.0+)?|true)$/i;

function zeroOne(labels: string[]): [number, number] | null {
  if (labels.length !== 2) return null;
  const zero = labels.findIndex((l) => ZERO.test(l.trim()));
  const one = labels.findIndex((l) => ONE.test(l.trim()));
  return zero >= 0 && one >= 0 && zero !== one ? [zero, one] : null;
}

function share(k: number, n: number): string | null {
  return n > 0 ? `${((100 * k) / n).toFixed(1)}%` : null;
}

const rows = (n: number) => (n === 1 ? "row" : "rows");

export function zeroOneAids(a: string, b: string, rowLabels: string[], colLabels: string[], observed: unknown[][] | null | undefined): string[] | null {
  const r = zeroOne(rowLabels);
  const c = zeroOne(colLabels);
  if (!r || !c || !observed) return null;
  const cell = (i: number, j: number) => observed[i]?.[j];
  const counts = [cell(r[1], c[1]), cell(r[1], c[0]), cell(r[0], c[1]), cell(r[0], c[0])];
  if (!counts.every((v) => typeof v === "number" && Number.isFinite(v))) return null;
  const [tp, fp, fn, tn] = counts as number[];
  const sens = share(tp, tp + fn);
  const spec = share(tn, tn + fp);
  const ppv = share(tp, tp + fp);
  const npv = share(tn, tn + fn);
  const prev = share(tp + fn, tp + fp + fn + tn);
  const first =
    `Reading ${a} as a test and ${b} as what it tests for (1 = yes): ` +
    (sens ? `sensitivity is ${sens} (${tp} of the ${tp + fn} ${rows(tp + fn)} with ${b} = 1 have ${a} = 1)` : `sensitivity is not available (no row has ${b} = 1)`) +
    " and " +
    (spec ? `specificity is ${spec} (${tn} of the ${tn + fp} ${rows(tn + fp)} with ${b} = 0 have ${a} = 0).` : `specificity is not available (no row has ${b} = 0).`);
  const second =
    "Read the other way, the predictive values: " +
    (ppv ? `${ppv} of the ${tp + fp} ${rows(tp + fp)} with ${a} = 1 have ${b} = 1 (positive predictive value)` : `the positive predictive value is not available (no row has ${a} = 1)`) +
    ", and " +
    (npv ? `${npv} of the ${tn + fn} ${rows(tn + fn)} with ${a} = 0 have ${b} = 0 (negative predictive value).` : `the negative predictive value is not available (no row has ${a} = 0).`) +
    (prev ? ` Unlike sensitivity and specificity, these depend on how common ${b} = 1 is in these rows (${prev}).` : "");
  return [first, second];
}

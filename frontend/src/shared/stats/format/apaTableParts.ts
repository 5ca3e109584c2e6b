/** Small pieces the APA table builders share. */
import { formatCi, formatCount, formatFixed, formatP, joinCitation, ratioDecimals, type ApaTable } from "./apaFormat";
import type { Ci } from "./resultSentences";

export const dash = (s: string | null) => s ?? "-";

export const pCite = (p: unknown) => {
  const text = formatP(p);
  return text === null ? null : `p ${text}`;
};

export const named = (name: string, value: string | null) => (value === null ? null : `${name} = ${value}`);

export const ciCite = (ci: Ci | null | undefined, opts: { bounded?: boolean; digits?: number; coef?: boolean } = {}) => {
  const text = ci ? formatCi(ci.low, ci.high, opts) : null;
  return text === null ? null : `95% CI ${text}`;
};

export const ciCell = (ci: Ci | null | undefined, opts: { bounded?: boolean; digits?: number; coef?: boolean } = {}) => dash(ci ? formatCi(ci.low, ci.high, opts) : null);

/** "t(38) = 2.50", "t = 2.50" without degrees of freedom, null without the statistic. */
export const statCite = (name: string, df: unknown, value: unknown) => {
  const v = formatFixed(value, 2);
  if (v === null) return null;
  const d = formatCount(df);
  return d === null ? `${name} = ${v}` : `${name}(${d}) = ${v}`;
};

/** "F(2, 27) = 4.56"; "F = 4.56" when either df is missing. */
export const fCite = (df1: unknown, df2: unknown, f: unknown, name = "F") => {
  const v = formatFixed(f, 2);
  if (v === null) return null;
  const a = formatCount(df1);
  const b = formatCount(df2);
  return a !== null && b !== null ? `${name}(${a}, ${b}) = ${v}` : `${name} = ${v}`;
};

export const countCite = (n: unknown, word: string) => {
  const text = formatCount(n);
  return text === null ? null : `${text} ${word}`;
};

/** A ratio (OR, HR, IRR, RRR) and its interval with the decimals that keep it off 1.00. */
export function ratioTexts(estimate: unknown, ci?: Ci | null): { estimate: string; ci: string } {
  const digits = ratioDecimals(estimate);
  return { estimate: dash(formatFixed(estimate, digits)), ci: ciCell(ci, { digits }) };
}

export const table = (title: string, citation: (string | null | undefined)[], columns: string[], rows: string[][], note?: string | null): ApaTable => ({
  title,
  citation: joinCitation(citation) || null,
  columns,
  rows,
  note: note ?? null,
});

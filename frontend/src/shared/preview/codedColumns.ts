import type { LabelMap } from "../format/valueLabels";

/** "<column>: <code> = <label>, ..." for each column with value labels; null when none has any. */
export function codedColumnsNote(labels: Record<string, LabelMap> | null | undefined): string[] | null {
  const lines = Object.entries(labels ?? {})
    .filter(([, m]) => m && Object.keys(m).length > 0)
    .map(([col, m]) => `${col}: ${Object.entries(m).map(([code, label]) => `${code} = ${label}`).join(", ")}`);
  return lines.length ? lines : null;
}

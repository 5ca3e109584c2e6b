import { useApiQuery } from "../api";

export type LabelMap = Record<string, string>;

const ZERO_LIKE = new Set(["0", "no", "false", "n", "f"]);

/** The label of a coded value: by exact text, as yes/no, or as a number without ".0". */
export function valueLabel(value: unknown, labels: LabelMap | null | undefined): string | null {
  if (!labels || value === null || value === undefined) return null;
  const text = String(value);
  if (text in labels) return labels[text];
  const lower = text.toLowerCase();
  if (lower === "true" || lower === "false") {
    const keys = Object.keys(labels);
    if (keys.length === 2) {
      const zero = keys.find((k) => ZERO_LIKE.has(k.toLowerCase()));
      const one = keys.find((k) => k !== zero);
      if (zero !== undefined && one !== undefined) return labels[lower === "true" ? one : zero];
    }
  }
  const n = Number(text);
  if (text.trim() !== "" && Number.isFinite(n)) {
    for (const k of Object.keys(labels)) {
      if (k.trim() !== "" && Number(k) === n) return labels[k];
    }
  }
  return null;
}

export function valueWithLabel(value: unknown, labels: LabelMap | null | undefined): string {
  const label = valueLabel(value, labels);
  return label === null ? String(value ?? "") : `${String(value)} = ${label}`;
}

/** The label, with the value added when another value shares the same label. */
export function labelOrValue(value: unknown, labels: LabelMap | null | undefined): string {
  const label = valueLabel(value, labels);
  if (label === null) return String(value ?? "");
  const shared = Object.values(labels ?? {}).filter((l) => l === label).length > 1;
  return shared ? `${label} (${String(value)})` : label;
}

export function booleanLabel(value: boolean, labels: LabelMap | null | undefined): string | null {
  return labels?.[value ? "true" : "false"] ?? null;
}

/** The value labels of every column of a dataset; an empty map while none are known. */
export function useValueLabels(dataset: string | null | undefined): Record<string, LabelMap> {
  // A failed read shows the raw values: labels are a refinement, and the page
  // that shows the data reports its own load failures.
  const { data } = useApiQuery("/schema/value-labels", { params: { query: { dataset_name: dataset ?? undefined } }, enabled: !!dataset });
  return data ?? NO_LABELS;
}

const NO_LABELS: Record<string, LabelMap> = {};

import type { DatasetRef } from "../activeDataset";
import type { FormKey, Forms, ScanIssue } from "../janitorRules";
import type { ApplyStep } from "../stepRequests";

export interface ToolContext {
  ds: DatasetRef;
  columns: string[];
  dtypes: Record<string, string>;
  scan: ScanIssue[] | null;
  label: (column: string) => string;
  forms: Forms;
  setForm: <K extends FormKey>(key: K, patch: Partial<Forms[K]>) => void;
  resetForm: (key: FormKey) => void;
  apply: ApplyStep;
  /** The tool keys whose step is running. */
  busy: Set<string>;
  /** Runs one step per key at a time. */
  run: (key: string, fn: () => Promise<unknown>) => Promise<void>;
  reload: () => void;
  toastError: (message: string) => void;
  toastInfo: (message: string, variant?: "info" | "success" | "warning") => void;
  /** The column selected in the preview grid, if one is. */
  selectedColumn?: string | null;
}

export const issuesOf = (scan: ScanIssue[] | null, type: ScanIssue["type"]) => (scan ?? []).filter((i) => i.type === type);

/** The values a placeholder issue found, as value/count pairs. */
export function issueValues(issue: ScanIssue): Array<{ value: string; count: number }> {
  return (issue.values ?? []).map(({ value, count }) => ({ value, count }));
}

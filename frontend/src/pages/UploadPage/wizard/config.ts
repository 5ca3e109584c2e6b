import type { ReplyOf } from "../../../shared/api";
import { readStored } from "../../../shared/storage";

export type Orientation = "row-major" | "col-major";
/** How a dataset keeps its versions, as the backend names the setting. */
export type HistoryMode = ReplyOf<"get", "/settings/dataset-history-mode">["mode"];
export type RoleList = "identifier" | "outcomes" | "collected" | "calculated" | "missing_indicator";

export type TypeOverride =
  | "text" | "integer" | "float" | "boolean" | "date" | "datetime"
  | { type: "date" | "datetime"; date_order: "day_first" | "month_first" }
  | { type: "text"; keep_null: true }
  | { type: "integer" | "float"; decimal: "," };

export interface WizardConfig {
  orientation: Orientation;
  headerRows: number;
  historyMode: HistoryMode;
  classifications: Record<RoleList, string[]>;
  type_overrides?: Record<string, TypeOverride | true>;
  encoding?: string;
  separator?: string;
  sheet?: string;
}

export const ROLE_LISTS: RoleList[] = ["identifier", "outcomes", "collected", "calculated", "missing_indicator"];

/** The role each list is saved under. */
export const ROLE_OF_LIST: Record<RoleList, string> = {
  identifier: "identifier",
  outcomes: "outcome",
  collected: "collected",
  calculated: "calculated",
  missing_indicator: "missing_indicator",
};

export const QUESTION_ROW_KEY = "__question_row__";

export const emptyRoles = (): Record<RoleList, string[]> => ({
  identifier: [], outcomes: [], collected: [], calculated: [], missing_indicator: [],
});

export function defaultConfig(): WizardConfig {
  return {
    orientation: readStored("orven-default-orientation") === "col-major" ? "col-major" : "row-major",
    headerRows: 1,
    historyMode: "edit_in_place",
    classifications: emptyRoles(),
  };
}

export { ENCODINGS } from "../../../shared/upload/encodingChoices";
import { ENCODINGS } from "../../../shared/upload/encodingChoices";

/** Encodings whose read gets the "not UTF-8" line under the size line. */
export const WIDE_ENCODINGS = ["cp950", "big5hkscs", "gb18030", "cp932", "cp949", "cp1256"];

export function encodingLabel(value: string | null | undefined): string {
  return ENCODINGS.find((e) => e.value === value)?.label ?? (value || "");
}

export const DELIMITERS: Array<{ value: string; label: string }> = [
  { value: ",", label: "Comma ( , )" },
  { value: ";", label: "Semicolon ( ; )" },
  { value: "|", label: "Pipe ( | )" },
  { value: "\t", label: "Tab" },
];

export function delimiterLabel(value: string | null | undefined): string {
  return DELIMITERS.find((d) => d.value === value)?.label ?? (value ?? "");
}

export const TYPE_CHOICES: Array<{ value: string; label: string }> = [
  { value: "text", label: "Text" },
  { value: "integer", label: "Whole number" },
  { value: "float", label: "Decimal" },
  { value: "boolean", label: "Yes / No" },
  { value: "date", label: "Date" },
  { value: "datetime", label: "Date & time" },
];

export function overrideType(o: TypeOverride | true | undefined): string | null {
  if (o === undefined || o === true) return null;
  return typeof o === "string" ? o : o.type;
}

/** The settings with one column's type choice changed; "" (Auto) removes the entry. */
export function withTypeOverride(config: WizardConfig, column: string, value: TypeOverride | ""): WizardConfig {
  const next = { ...(config.type_overrides ?? {}) };
  if (value === "") delete next[column];
  else next[column] = value;
  const out: WizardConfig = { ...config, type_overrides: next };
  if (Object.keys(next).length === 0) delete out.type_overrides;
  return out;
}

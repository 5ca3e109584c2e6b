/** Every data file ORVEN imports, in the order the format list names them. */
export const DATA_EXTENSIONS = [
  "csv", "tsv", "txt", "xlsx", "xls", "xlsm", "xlsb", "ods", "sav", "dta", "sas7bdat", "xpt", "parquet",
  "json", "jsonl", "ndjson", "zip", "gz", "db", "sqlite", "sqlite3", "rds", "rdata", "rda", "dat",
] as const;

export const WORKBOOK_EXTENSIONS = ["xlsx", "xls", "xlsm", "xlsb", "ods"] as const;

/** Files that may hold several tables: they open on the sheet step of the wizard. */
export const MULTI_TABLE_EXTENSIONS = [...WORKBOOK_EXTENSIONS, "zip", "db", "sqlite", "sqlite3", "rdata", "rda", "json"] as const;

export const FIXED_WIDTH_EXTENSIONS = ["dat"] as const;

/** Syntax files that describe a fixed-width file's columns. */
export const SETUP_EXTENSIONS = ["sps", "sas", "do", "r"] as const;

/** What other pages accept for re-uploads. */
export const CSV_AND_WORKBOOK_EXTENSIONS = ["csv", ...WORKBOOK_EXTENSIONS] as const;

export const SPREADSHEET_FILTER_NAME = "Spreadsheets";

/** The file's extension, lower case, without the dot; "" when it has none. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

function endsWithAny(name: string, exts: readonly string[]): boolean {
  return exts.includes(extensionOf(name));
}

export const isAcceptedDataFile = (name: string) => endsWithAny(name, DATA_EXTENSIONS);
export const isWorkbook = (name: string) => endsWithAny(name, WORKBOOK_EXTENSIONS);
export const mayHoldSeveralTables = (name: string) => endsWithAny(name, MULTI_TABLE_EXTENSIONS);
export const isFixedWidthData = (name: string) => endsWithAny(name, FIXED_WIDTH_EXTENSIONS);
export const isSetupFile = (name: string) => endsWithAny(name, SETUP_EXTENSIONS);

/** The `accept` attribute of a file input for these extensions. */
export function acceptList(exts: readonly string[] = DATA_EXTENSIONS): string {
  return exts.map((e) => `.${e}`).join(",");
}

/** The native open dialog's one filter. */
export function spreadsheetFilter(): [string, string[]] {
  return [SPREADSHEET_FILTER_NAME, [...DATA_EXTENSIONS]];
}

/** "CSV, TSV, ..., or DAT". */
export function formatListText(exts: readonly string[] = DATA_EXTENSIONS): string {
  const upper = exts.map((e) => e.toUpperCase());
  if (upper.length <= 1) return upper.join("");
  return `${upper.slice(0, -1).join(", ")}, or ${upper[upper.length - 1]}`;
}

export const SAS_CATALOG_TEXT = "That is a SAS format catalog: it holds labels, not data. Upload the .sas7bdat file instead.";

/** The message for files ORVEN cannot read; a SAS catalogue gets its own explanation. */
export function unsupportedFormatMessage(names: string[], ownText: string): string {
  if (names.some((n) => n.toLowerCase().endsWith(".sas7bcat"))) return SAS_CATALOG_TEXT;
  return ownText;
}

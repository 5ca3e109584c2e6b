/** The title of each import check, by its code. */
export const ALERT_TITLES: Record<string, string> = {
  AMBIGUOUS_CURRENCY_VALUE: "Currency unclear",
  APPEND_BOOLEAN_CODED_AS_NUMBER: "Yes and no stored as 1 and 0",
  APPEND_VALUE_CHANGED_BY_COLUMN_TYPE: "Values changed to fit the column",
  APPEND_VALUE_LABEL_CONFLICT: "Answer labels differ",
  ARCHIVE_MEMBER_AUTO_SELECTED: "File chosen from archive",
  BLANK_HEADER_COLUMN_NAMED: "Unnamed column named",
  BLANK_ROWS_REMOVED: "Blank rows removed",
  CODE_COLUMN_KEPT_AS_TEXT: "Kept as text",
  COLUMN_NUMBER_ROW_REMOVED: "Column number row removed",
  DATE_READ_AS_ORDER: "Date order",
  DATE_VALUE_OUT_OF_RANGE: "Dates out of range",
  DUPLICATE_ID_ROWS: "Repeated IDs",
  EMPTY_CASES_KEPT: "Empty rows kept",
  EMPTY_COLUMNS_REMOVED: "Empty columns removed",
  ENCODING_ASSUMED: "Text encoding guessed",
  EXCEL_FORMULA_ERROR_CELLS: "Spreadsheet formula errors",
  EXTREME_OUTLIERS: "Extreme values",
  FOOTER_ROWS_REMOVED: "Footer rows removed",
  FOOTNOTE_MARKERS_STRIPPED: "Footnote marks removed",
  GENERIC_COLUMN_NAMES: "Generic column names",
  GOOGLE_FORMS_ROW_LIMIT: "Possible row limit reached",
  HEADERLESS_MATRIX: "No header row found",
  HIDDEN_COLUMNS_REMOVED: "Hidden columns removed",
  HIDDEN_ROWS_REMOVED: "Hidden rows removed",
  HIDDEN_STATE_NOT_DETECTABLE: "Hidden rows not checked",
  HIGH_NULLS: "Many empty values",
  INT_OVERFLOW_RETYPED_TO_TEXT: "Very large numbers kept as text",
  JSON_CONTENT_NOT_IMPORTED: "Some file content not imported",
  JSON_LIST_FIELD_DROPPED: "List field left out",
  LEADING_ZERO_LOST: "Leading zeros lost",
  LOCALE_NUMBER_FORMAT_DETECTED: "Number format recognised",
  LONG_FORMAT_ROWS: "One row per measurement",
  MID_FRAME_BLANK_ROWS: "Blank rows inside the data",
  MIXED_CURRENCY_FORMAT: "Mixed currencies",
  MULTIPLE_TABLES_ON_SHEET: "More than one table on the sheet",
  MULTISELECT_CHECKBOX_BLOCK: "Checkbox question columns",
  MULTISELECT_DECLARED: "Multiple-choice question",
  MULTISELECT_DELIMITED: "Several answers in one cell",
  MULTISELECT_DUMMY_COLUMNS: "Multiple-choice question columns",
  NONE_TEXT_KEPT: "None kept as text",
  EXTENDED_MISSING_READ_AS_MISSING: "Missing codes read as empty",
  NUMBER_FORMAT_AMBIGUOUS_CONVERTED: "Number format guessed",
  REPEATED_HEADER_ROWS_DROPPED: "Repeated header rows removed",
  REPEATED_HEADER_ROWS_KEPT: "Repeated header rows kept",
  POINTS_POSSIBLE_ROW_REMOVED: "Points possible row removed",
  POSSIBLE_FOOTER_ROWS: "Possible footer rows",
  POSSIBLE_TITLE_ROW: "Possible title row",
  POSSIBLE_TOTALS_ROWS: "Possible totals rows",
  POSSIBLE_WRONG_HEADER_ROW: "Header row may be wrong",
  QUALITY_FIX_CURRENCY_AS_TEXT: "Currency and percent text turned into numbers",
  QUALITY_FIX_DATE_AS_TEXT: "Dates recognised",
  QUALITY_FIX_ENCODING_MOJIBAKE: "Garbled characters repaired",
  QUALITY_FIX_MISSING_TOKENS: "Placeholders turned into blanks",
  QUALITY_FIX_TRAILING_SUMMARY_ROWS: "Summary rows removed",
  QUALITY_REVIEW_AMBIGUOUS_DATE: "Dates in mixed formats",
  QUALITY_REVIEW_CURRENCY_AS_TEXT: "Currency to review",
  RAGGED_ROWS: "Rows of uneven length",
  QUESTION_TEXT_ROW_KEPT: "Question row kept as descriptions",
  RDATA_OBJECT_AUTO_SELECTED: "Data object chosen",
  REPEATED_BASE_COLUMN_NAMES: "Repeated column names",
  REPEATED_HEADER_NAME_RENAMED: "Duplicate column renamed",
  REPEATED_SENTINEL_VALUE: "Repeated placeholder value",
  SAV_NCASES_HEADER_CORRECTED: "Row count corrected",
  SECTION_BANNER_ROWS_FILLED: "Section labels filled down",
  SECTION_BANNER_ROWS_REMOVED: "Section label rows removed",
  SELFCHECK_DIMENSION_MISMATCH: "Row or column count differs",
  SENTENCE_HEADER_SHORTENED: "Long column name shortened",
  SHEET_AUTO_SELECTED: "Sheet chosen",
  SQLITE_TABLE_AUTO_SELECTED: "Table chosen",
  STACKED_INSTRUMENTS: "Several forms in one file",
  SUPPRESSION_MARKERS_DETECTED: "Suppressed values",
  TEST_STUDENT_ROW_DETECTED: "Test student row",
  TEXT_VALUE_READ_AS_MISSING: "Text read as blank",
  TYPE_MISMATCH: "Mixed numbers and text",
  VALUE_NOT_READ_AS_NUMBER: "Value not read as a number",
  WIDE_FORMAT_COLUMNS: "One column per period",
  WIDE_INT_MAY_BE_ROUNDED: "Very large numbers may be rounded",
};

/** A check's title; a code without one reads in sentence case with blanks for underscores. */
export function alertTitle(check: string): string {
  const known = ALERT_TITLES[check];
  if (known) return known;
  const words = check.toLowerCase().replace(/_/g, " ").trim();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

export type AlertSeverity = "error" | "warning" | "info";

/** The badge of a severity; an unknown severity reads as a warning. */
export function severityBadge(severity: string | null | undefined): { level: AlertSeverity; text: string } {
  if (severity === "error") return { level: "error", text: "Error" };
  if (severity === "info" || severity === "note") return { level: "info", text: "Note" };
  return { level: "warning", text: "Warning" };
}

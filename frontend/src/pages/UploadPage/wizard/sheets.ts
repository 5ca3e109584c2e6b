import type { SheetInfo } from "./requests";

export const isImportable = (s: SheetInfo) => s.status === "data";
export const isFlagged = (s: SheetInfo) => s.likely_data === false;

/** "Select all": every importable sheet that does not look like notes or a cover page. */
export function selectAllSheets(sheets: SheetInfo[]): string[] {
  return sheets.filter((s) => isImportable(s) && !isFlagged(s)).map((s) => s.name);
}

/** The selection in the workbook's order. */
export function inWorkbookOrder(sheets: SheetInfo[], selected: string[]): string[] {
  return sheets.map((s) => s.name).filter((n) => selected.includes(n));
}

const NOT_IMPORTABLE: Record<string, string> = {
  header_only: "Header row only: nothing to import",
  unsupported: "File type not supported: nothing to import",
  nested_archive: "Archive inside archive: not opened",
  system: "System table: not your data, nothing to import",
};

export function notImportableText(s: SheetInfo): string {
  return NOT_IMPORTABLE[s.status ?? ""] ?? "Empty sheet: nothing to import";
}

export function sheetSizeText(s: SheetInfo): string {
  const cols = s.col_count ?? 0;
  if (s.kind === "json_list") return `${(s.row_count ?? 0).toLocaleString()} record(s) · ${cols} columns`;
  return `${(s.row_count ?? 0).toLocaleString()} rows incl. header · ${cols} columns`;
}

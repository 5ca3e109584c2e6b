import { csvCellText } from "../upload/pasteTable";
import type { EntryKind } from "./entryRules";

export const TYPE_IN_KINDS: Array<{ label: string; kind: EntryKind; override: string }> = [
  { label: "Text", kind: "text", override: "text" },
  { label: "Whole number", kind: "integer", override: "integer" },
  { label: "Decimal number", kind: "numeric", override: "number" },
  { label: "Yes / No", kind: "boolean", override: "boolean" },
  { label: "Date", kind: "date", override: "date" },
  { label: "Date and time", kind: "datetime", override: "datetime" },
];

export interface TypeInColumn {
  name: string;
  kind: EntryKind;
}

/** Columns with a name, each name once (trimmed, case-insensitive); the first of a repeated name is kept. */
export function usableColumns(columns: TypeInColumn[]): TypeInColumn[] {
  const seen = new Set<string>();
  const out: TypeInColumn[] = [];
  for (const c of columns) {
    const name = c.name.trim();
    const key = name.toLowerCase();
    if (!name || seen.has(key)) continue;
    seen.add(key);
    out.push({ ...c, name });
  }
  return out;
}

export type TypeInPlan = { ok: true; fileName: string; csv: string; typeOverrides: Record<string, string> } | { ok: false; error: string };

/** The two-line CSV (names, values) and type overrides a typed-in dataset is uploaded as. */
export function typeInPlan(name: string, columns: TypeInColumn[], values: Record<string, string | number | boolean | null>): TypeInPlan {
  const cols = usableColumns(columns);
  if (cols.length === 0) return { ok: false, error: "Add at least one column before creating the dataset." };
  const cells = cols.map((c) => {
    const v = values[c.name];
    return v === null || v === undefined ? "" : String(v);
  });
  if (cells.every((v) => v.trim() === "")) return { ok: false, error: "Type at least one value before creating the dataset." };
  const overrides: Record<string, string> = {};
  for (const c of cols) overrides[c.name] = TYPE_IN_KINDS.find((k) => k.kind === c.kind)?.override ?? "text";
  const csv = `${cols.map((c) => csvCellText(c.name)).join(",")}\n${cells.map(csvCellText).join(",")}\n`;
  return { ok: true, fileName: `${name.trim() || "Untitled dataset"}.csv`, csv, typeOverrides: overrides };
}

export const VIEWS = ["schema", "health", "profile", "blocks", "encodings", "text"] as const;
export type View = (typeof VIEWS)[number];

const isView = (v: unknown): v is View => typeof v === "string" && (VIEWS as readonly string[]).includes(v);

/** The first tab: the navigation state's tab, else the `view` query, else Columns. */
export function initialView(stateTab: unknown, query: string | null): View {
  if (isView(stateTab)) return stateTab;
  if (isView(query)) return query;
  return "schema";
}

export interface TabSpec {
  id: View;
  label: string;
  tip?: string;
  badge?: number;
}

/** The tabs shown for what the dataset holds. */
export function tabsFor(a: { hasEncodings: boolean; unapproved: number; textColumns: number }): TabSpec[] {
  const tabs: TabSpec[] = [
    { id: "schema", label: "Columns" },
    { id: "health", label: "Data health", tip: "Quality score and per-column missing / constant / outlier stats." },
    { id: "profile", label: "Profile", tip: "Charts summarising each column." },
    { id: "blocks", label: "Question blocks", tip: "Columns that share one rating scale, grouped instead of a flat list." },
  ];
  if (a.hasEncodings) tabs.push({ id: "encodings", label: "Category mappings", badge: a.unapproved > 0 ? a.unapproved : undefined });
  if (a.textColumns > 0) tabs.push({ id: "text", label: "Text Analysis", badge: a.textColumns, tip: "Analyse the language and topics in your text columns." });
  return tabs;
}

const TEMPORAL = "__orven_temporal_";
const TEMPORAL_MEANING: Record<string, string> = {
  month_sin: "month of year",
  month_cos: "month of year",
  dow_sin: "day of week",
  dow_cos: "day of week",
};

function capitalise(word: string): string {
  return word ? word[0].toUpperCase() + word.slice(1) : word;
}

/** A stored column name as people read it: patient_s_age reads "Patient's Age". */
export function columnDisplayName(name: string | null | undefined): string {
  if (!name) return "";
  const at = name.indexOf(TEMPORAL);
  if (at >= 0) {
    const base = name.slice(0, at);
    const suffix = name.slice(at + TEMPORAL.length);
    const meaning = TEMPORAL_MEANING[suffix];
    if (meaning) return `${columnDisplayName(base)}: ${meaning}`;
  }
  let n = name;
  if (/^c_\d/.test(n)) n = n.slice(2);
  if (n.endsWith("_encoded")) n = n.slice(0, -"_encoded".length);
  const words = n.split("_").filter((w) => w !== "");
  const out: string[] = [];
  words.forEach((w, i) => {
    if (w === "s" && i > 0 && i < words.length - 1 && out.length > 0) out[out.length - 1] += "'s";
    else out.push(capitalise(w));
  });
  return out.join(" ");
}

/** Marks which half of a seasonal sine/cosine pair a column is. */
export function columnDisplayNameWithPair(name: string): string {
  const base = columnDisplayName(name);
  if (name.includes(TEMPORAL) && name.endsWith("_sin")) return `${base} (1 of 2)`;
  if (name.includes(TEMPORAL) && name.endsWith("_cos")) return `${base} (2 of 2)`;
  return base;
}

export interface ColumnLike {
  column_name: string;
  display_name?: string | null;
}

export function displayNameOf(column: ColumnLike): string {
  const d = column.display_name?.trim();
  return d && d !== column.column_name ? d : columnDisplayName(column.column_name);
}

const AGGREGATES: Record<string, string> = { avg: "Avg", sum: "Sum", median: "Median", max: "Max", min: "Min" };

/**
 * A name's label from a dataset's name map, understanding aggregate names
 * (avg_price) and the right-hand columns of a join (price_right_2).
 */
export function displayLabel(name: string, map?: Record<string, string> | null, secondMap?: Record<string, string> | null): string {
  if (map && name in map) return map[name];
  if (map) {
    const m = /^(avg|sum|median|max|min)_(.+)$/.exec(name);
    if (m && m[2] in map) return `${AGGREGATES[m[1]]} ${map[m[2]]}`;
  }
  const right = /^(.+)_right(?:_\d+)?$/.exec(name);
  if (right && secondMap && right[1] in secondMap) return `${secondMap[right[1]]} (second dataset)`;
  return columnDisplayName(name);
}

/** Names that would read the same get their stored name added so they can be told apart. */
export function uniqueDisplayNames(names: string[]): string[] {
  const shown = names.map((n) => columnDisplayName(n));
  const counts = new Map<string, number>();
  for (const s of shown) counts.set(s, (counts.get(s) ?? 0) + 1);
  return shown.map((s, i) => ((counts.get(s) ?? 0) > 1 ? `${s} (${names[i]})` : s));
}

export function quoteText(text: string, quote: '"' | "'" = '"'): string {
  const other = quote === '"' ? "'" : '"';
  const hasQuote = text.includes(quote);
  const hasOther = text.includes(other);
  if (hasQuote && hasOther) return `\u201c${text}\u201d`;
  if (hasQuote) return `${other}${text}${other}`;
  return `${quote}${text}${quote}`;
}

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** Replaces quoted stored names in a message by their quoted display names, longest first. */
export function replaceQuotedNames(text: string, map: Record<string, string>): string {
  const names = Object.keys(map).sort((a, b) => b.length - a.length);
  let out = text;
  for (const name of names) {
    for (const q of ['"', "'"]) {
      out = out.replace(new RegExp(`${q}${escapeRegExp(name)}${q}`, "g"), quoteText(map[name], q as '"' | "'"));
    }
  }
  return out;
}

export function truncate(text: string, n = 35): string {
  return text.length > n ? `${text.slice(0, n)}…` : text;
}

export function truncateWords(text: string, n = 60): string {
  if (text.length <= n) return text;
  const head = text.slice(0, n - 1);
  const space = head.lastIndexOf(" ");
  const cut = (space > 0 ? head.slice(0, space) : head).replace(/[ ,.;:]+$/, "");
  return `${cut}…`;
}

export function labelWithUnit(column: string, _display?: string, n = 60, detail?: string, unit?: string) {
  let label = columnDisplayName(column);
  if (detail) label = `${label}: ${detail}`;
  if (unit) label = `${label} (${unit})`;
  return { text: truncate(label, n), title: label };
}

/** A model feature as people read it: interactions, levels and coded steps. */
export function featureLabel(feature: string, valueLabelOf?: (column: string, value: string) => string | null): string {
  if (feature.includes(" x ") || feature.includes(":")) {
    const parts = feature.split(feature.includes(" x ") ? " x " : ":");
    if (parts.length === 2) return parts.map((p) => featureLabel(p.trim(), valueLabelOf)).join(" x ");
  }
  const level = /^(.+)=(.+)$/.exec(feature);
  if (level) {
    const label = valueLabelOf?.(level[1], level[2]) ?? level[2];
    return `${columnDisplayName(level[1])}: ${label}`;
  }
  if (feature.endsWith("_encoded")) return `${columnDisplayName(feature)} (per coded step)`;
  return columnDisplayName(feature);
}

import { isRecord } from "../../api/checked";
import { disclosureNumber } from "./disclosureNumber";

/** The rows an analysis used, as the backend reports them with each result. */
export interface StatsScope {
  description?: string | null;
  conditions?: unknown[] | null;
  n?: number | null;
  total_n?: number | null;
  note?: string | null;
}

const REMEMBERED = 60;
const recent: string[] = [];

function remember(text: string): void {
  const at = recent.indexOf(text);
  if (at >= 0) recent.splice(at, 1);
  recent.push(text);
  if (recent.length > REMEMBERED) recent.splice(0, recent.length - REMEMBERED);
}

/** "Only rows where {description} ({n} of {total} rows; {left} left out)." or "". */
export function scopeText(scope: unknown): string {
  if (!isRecord(scope)) return "";
  const s = scope;
  const description = typeof s.description === "string" ? s.description.trim() : "";
  const hasConditions = Array.isArray(s.conditions) && s.conditions.length > 0;
  if (!description && !hasConditions) return "";
  let text = description ? `Only rows where ${description}` : "Only the rows that match your row filter";
  const { n, total_n: total } = s;
  if (typeof n === "number" && typeof total === "number" && Number.isInteger(n) && Number.isInteger(total) && n >= 0 && n <= total) {
    const left = total - n;
    text += ` (${disclosureNumber(n)} of ${disclosureNumber(total)} rows; ${disclosureNumber(left)} left out)`;
  }
  const note = typeof s.note === "string" ? s.note.trim() : "";
  text += note ? `. ${note}` : ".";
  remember(text);
  return text;
}

/** The longest scope text built so far that the given text contains, or "". */
export function longestKnownScopeText(text: string | null | undefined): string {
  if (!text) return "";
  let best = "";
  for (const known of recent) if (known.length > best.length && text.includes(known)) best = known;
  return best;
}

import { readStored, writeStored } from "../storage";

export const KEYMAP_KEY = "orven-keymap";

export interface NavKeyEntry {
  id: string;
  path: string;
  key: string;
  label: string;
}

/** The destinations of "g" then a letter, with their default letters. */
export const NAV_KEYMAP: readonly NavKeyEntry[] = [
  { id: "chat", key: "c", path: "/chat", label: "Go to AI Chat" },
  { id: "health", key: "h", path: "/schema?view=health", label: "Go to Data health" },
  { id: "factors", key: "f", path: "/factors", label: "Go to Factor Finder" },
  { id: "signals", key: "s", path: "/signals", label: "Go to Patterns" },
  { id: "studio", key: "t", path: "/charts", label: "Go to Charts" },
  { id: "upload", key: "u", path: "/", label: "Go to Upload Dataset" },
  { id: "files", key: "i", path: "/files", label: "Go to Files" },
  { id: "history", key: "j", path: "/history", label: "Go to History" },
  { id: "clean", key: "l", path: "/janitor", label: "Go to Clean" },
  { id: "statistics", key: "d", path: "/describe", label: "Go to Statistics" },
  { id: "saved_charts", key: "v", path: "/saved-charts", label: "Go to Saved charts" },
  { id: "dashboards", key: "b", path: "/dashboards", label: "Go to Dashboards" },
  { id: "predict", key: "p", path: "/sandbox", label: "Go to Predict" },
  { id: "experiments", key: "x", path: "/experiments", label: "Go to Experiments" },
];

const LETTER = /^[a-z]$/;

function storedOverrides(): Record<string, string> {
  try {
    const parsed: unknown = JSON.parse(readStored(KEYMAP_KEY) ?? "{}");
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, string>) : {};
  } catch {
    return {};
  }
}

/** The effective keymap: the defaults with each stored single letter (never "g") applied. */
export function readKeymap(): NavKeyEntry[] {
  const overrides = storedOverrides();
  return NAV_KEYMAP.map((e) => {
    const raw = overrides[e.id];
    const key = typeof raw === "string" ? raw.toLowerCase() : "";
    return LETTER.test(key) && key !== "g" ? { ...e, key } : { ...e };
  });
}

/** Stores the overrides (only the entries that differ from their default). */
export function writeKeymap(keys: Record<string, string>): void {
  const out: Record<string, string> = {};
  for (const e of NAV_KEYMAP) {
    const k = keys[e.id];
    if (k && k !== e.key) out[e.id] = k;
  }
  writeStored(KEYMAP_KEY, Object.keys(out).length ? JSON.stringify(out) : null);
}

/** Letter → path; a later entry wins when two share a letter. */
export function keymapPaths(entries: NavKeyEntry[] = readKeymap()): Map<string, string> {
  const map = new Map<string, string>();
  for (const e of entries) map.set(e.key, e.path);
  return map;
}

/**
 * Checks a letter typed into the Shortcuts tab for one destination: the last character
 * typed, lower-cased. Answers the letter, or the refusal to show.
 */
export function checkKeyChoice(
  typed: string,
  id: string,
  entries: NavKeyEntry[],
  pageName: (entry: NavKeyEntry) => string,
): { key: string } | { error: string } {
  const key = typed.slice(-1).toLowerCase();
  if (!LETTER.test(key)) return { error: "Use a single letter (a to z)." };
  if (key === "g") return { error: "'g' is the prefix key and can't be a destination." };
  const other = entries.find((e) => e.id !== id && e.key === key);
  if (other) return { error: `'${key}' is already used for ${pageName(other)}.` };
  return { key };
}

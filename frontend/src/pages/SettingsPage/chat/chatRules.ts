/** The AI and Chat tab's rules, free of the page so that they can be checked alone. */

export type ResponseStyle = "precise" | "creative";
export const TEMPERATURE_KEY = "orven-temperature";
export const MODEL_KEY = "orven-model";
export const SHOW_SQL_KEY = "orven-show-sql";
export const SHOW_SQL_EVENT = "orven-show-sql-changed";
export const AUTO_CHARTS_KEY = "orven-auto-charts";
export const AUDIT_MODE_KEY = "orven-audit-mode";

/** The backend's temperature as a style: from 0.05 up the answers vary. */
export function styleOf(temperature: unknown): ResponseStyle | null {
  if (typeof temperature !== "number" || !Number.isFinite(temperature)) return null;
  return temperature >= 0.05 ? "creative" : "precise";
}

export function temperatureOf(style: ResponseStyle): number {
  return style === "creative" ? 0.7 : 0;
}

/** The index row limit to save: a number within the bounds, the minimum for anything else. */
export function clampRowLimit(typed: string, minimum: number, cap: number): number {
  const n = Number(typed.trim());
  if (typed.trim() === "" || !Number.isFinite(n)) return minimum;
  return Math.min(cap, Math.max(minimum, Math.round(n)));
}

export interface FreeSpaceResult {
  skipped?: string | null;
  freed_bytes?: number | null;
}

const SKIPPED: Record<string, string> = {
  busy: "A model download or import is running. Try again when it finishes.",
  manifest_unreadable: "One of your model records could not be read, so nothing was removed.",
  no_manifests: "No downloaded models were found in the ORVEN model folder, so nothing was removed.",
  not_private: "ORVEN is using an Ollama it does not own, so it leaves the files of that Ollama alone.",
};

export function freeSpaceText(result: FreeSpaceResult): string {
  if (result.skipped) return SKIPPED[result.skipped] ?? "Nothing was removed.";
  const bytes = result.freed_bytes ?? 0;
  if (!(bytes > 0)) return "No unused model files found.";
  if (bytes >= 1_000_000_000) return `Freed ${(bytes / 1e9).toFixed(1)} GB.`;
  return `Freed ${Math.max(1, Math.round(bytes / 1e6))} MB.`;
}

export interface InstalledModel {
  name: string;
  display_name?: string | null;
  size_gb?: number | null;
  is_embedding?: boolean;
  is_recommended?: boolean;
  digest?: string | null;
}

export interface ModelList {
  installed: InstalledModel[];
  recommended: string | null;
  available: { id: string }[];
}

/** The names the model select offers, and whether the current model is still coming. */
export function selectNames(list: ModelList, current: string): { names: string[]; downloading: boolean } {
  const names = list.installed.filter((m) => !m.is_embedding).map((m) => m.name);
  if (!current || names.includes(current)) return { names, downloading: false };
  const coming = current === list.recommended || list.available.some((a) => a.id === current);
  return coming ? { names, downloading: true } : { names: [current, ...names], downloading: false };
}

export function optionText(name: string, list: ModelList): string {
  const m = list.installed.find((x) => x.name === name);
  if (!m) return name;
  const shown = m.display_name || name;
  if (name === list.recommended) return `${shown} (recommended)`;
  return typeof m.size_gb === "number" ? `${shown} (${m.size_gb} GB)` : shown;
}

/** A row is the active model when its name is the current one or the current one extends it. */
export function isActiveName(name: string, current: string): boolean {
  return !!current && (name === current || name.startsWith(current));
}

export function shortDigest(digest: string | null | undefined): string {
  return (digest ?? "").replace(/^sha256:/, "").slice(0, 12);
}

/** Chat memory steps: from 400 to the tier's maximum in hundreds. */
export function clampTokens(value: number, most: number): number {
  return Math.min(most, Math.max(400, Math.round(value / 100) * 100));
}

/** A switch stored as "on"/"off": on unless "off". */
export function switchOn(stored: string | null): boolean {
  return stored !== "off";
}

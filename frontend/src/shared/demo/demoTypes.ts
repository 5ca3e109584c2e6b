/** One size of a demo: its CSV and artifact files under /demo/ and their shape. */
export interface DemoLevelInfo {
  file: string;
  artifacts: string;
  rows?: number;
  columns?: number;
}

export type DemoLevel = "small" | "large";

/** One entry of the demo catalogue's `types`. */
export interface DemoType {
  id: string;
  title: string;
  tagline?: string;
  icon?: string;
  levels?: Partial<Record<DemoLevel, DemoLevelInfo>>;
  source?: { name?: string; url?: string; license?: string; license_url?: string };
  teaching_notice?: string;
}

export interface DemoManifest {
  version?: number;
  types?: unknown;
}

/** The level to use: the requested one when the entry has it, else small, else large. */
export function chooseLevel(type: DemoType, requested: string): DemoLevel | null {
  const levels = type.levels ?? {};
  if ((requested === "small" || requested === "large") && levels[requested]) return requested;
  if (levels.small) return "small";
  if (levels.large) return "large";
  return null;
}

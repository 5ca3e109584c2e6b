const EXACT: Record<string, string> = {
  "/": "upload",
  "/welcome": "welcome",
  "/files": "files",
  "/schema": "columns",
  "/health": "health",
  "/describe": "describe",
  "/janitor": "janitor",
  "/chat": "chat",
  "/factors": "factors",
  "/signals": "signals",
  "/charts": "charts",
  "/dashboards": "dashboards",
  "/experiments": "experiments",
  "/sandbox": "sandbox",
  "/settings": "settings",
  "/first-run": "first_run",
};

/** The screen name usage events carry for a path. */
export function screenForPath(path: string): string {
  const bare = path.split(/[?#]/)[0] || "/";
  if (bare in EXACT) return EXACT[bare];
  if (bare.startsWith("/setup")) return "setup";
  if (bare.startsWith("/files/")) return "files";
  return "unknown";
}

const NAME = /^[a-z0-9][a-z0-9_]*(\.[a-z0-9_]+)*$/;

/** Target and span names must be short dotted snake case. */
export function isValidUsageName(name: unknown): name is string {
  return typeof name === "string" && name.length >= 1 && name.length <= 64 && NAME.test(name);
}

export function clampCount(n: number): number {
  return Math.max(0, Math.round(Number.isFinite(n) ? n : 0));
}

export const clampDuration = clampCount;

export function clampPercent(n: number): number {
  return Math.min(100, clampCount(n));
}

/** The screen name comes from the route table, so a new route cannot be left unnamed. */
export { screenForPath } from "../platform/routeTable";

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

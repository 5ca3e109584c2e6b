/** Whether a result computed at `computedAt` is older than the data's last change. */
export function isStale(computedAt: string | null | undefined, changedAt: string | null | undefined): boolean {
  if (!computedAt || !changedAt) return false;
  const c = new Date(computedAt).getTime();
  const d = new Date(changedAt).getTime();
  if (Number.isNaN(c) || Number.isNaN(d)) return false;
  return c < d;
}

/** The last change's sentence without its final full stop. */
export function changeWords(sentence: string | null | undefined): string {
  const t = (sentence ?? "").trim();
  if (!t) return "The data changed";
  return t.endsWith(".") ? t.slice(0, -1) : t;
}

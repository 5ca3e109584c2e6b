export const CONFIRM_DELETES_KEY = "orven-confirm-deletes";

/** A size in bytes as the page shows it. */
export function sizeText(bytes: number | null | undefined): string {
  if (bytes == null || !Number.isFinite(bytes) || bytes < 0) return "—";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

/** What clearing temporary files left, in words. */
export function leftoverText(r: { removed: number; freed_bytes: number; skipped_in_use: number }): string {
  const head = r.removed === 0 ? "Nothing to clear." : `Cleared ${r.removed} item${r.removed === 1 ? "" : "s"} (${sizeText(r.freed_bytes)}).`;
  return r.skipped_in_use > 0 ? `${head} ${r.skipped_in_use} in use were left in place.` : head;
}

/** Whether the erase may go ahead: the typed word, unless one-click deletes are on. */
export function eraseAllowed(typed: string, confirmMode: string | null): boolean {
  return confirmMode === "oneclick" || typed === "ERASE";
}

export interface ProfileAlert {
  alert_type?: string | null;
  column?: string | null;
  message?: string;
}

/** Alerts worth showing, grouped by type in first-seen order: ZEROS never, UNIQUE only on identifiers. */
export function groupAlerts(alerts: ProfileAlert[], classificationOf: (column: string) => string | null | undefined): { type: string; title: string; columns: string[]; count: number }[] {
  const groups = new Map<string, { type: string; title: string; columns: string[]; count: number }>();
  for (const a of alerts) {
    const type = a.alert_type || "OTHER";
    if (type === "ZEROS") continue;
    if (type === "UNIQUE" && (!a.column || classificationOf(a.column) !== "identifier")) continue;
    let g = groups.get(type);
    if (!g) {
      const title = type
        .split("_")
        .map((w) => w.charAt(0).toUpperCase() + w.slice(1).toLowerCase())
        .join(" ");
      g = { type, title, columns: [], count: 0 };
      groups.set(type, g);
    }
    g.count += 1;
    if (a.column) g.columns.push(a.column);
  }
  return [...groups.values()];
}

export function ageText(hours: number): string {
  if (hours < 1) return `Profile generated ${Math.round(hours * 60)} min ago`;
  return `Profile generated ${hours.toFixed(1)} h ago`;
}

export const MAX_FAILED_POLLS = 10;

export interface ProfileStatus {
  cached?: boolean;
  job_running?: boolean;
  job_pending?: boolean;
  job_failed?: boolean;
  pack_missing?: boolean;
  error?: string | null;
  cache_age_hours?: number | null;
}

/** Whether polling goes on after this status. */
export function keepPolling(s: ProfileStatus, loaded: boolean): boolean {
  if (s.job_failed || s.pack_missing) return false;
  if (s.job_pending || s.job_running) return true;
  return !(s.cached && loaded);
}

export interface ProfileSort {
  key: "name" | "missing" | "unique";
  direction: "asc" | "desc";
}

/** Profile rows sorted by name (lower-cased label), missing share or unique count. */
export function sortProfileRows<T extends { missing_pct?: number; unique_count?: number }>(rows: [string, T][], sort: ProfileSort, label: (c: string) => string): [string, T][] {
  const sign = sort.direction === "asc" ? 1 : -1;
  const value = (r: [string, T]) => (sort.key === "missing" ? (r[1].missing_pct ?? 0) : (r[1].unique_count ?? 0));
  return [...rows].sort((a, b) => {
    if (sort.key === "name") return sign * label(a[0]).toLowerCase().localeCompare(label(b[0]).toLowerCase());
    return sign * (value(a) - value(b));
  });
}

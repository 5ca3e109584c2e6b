import type { ImportAlert } from "../../../shared/upload/backgroundJob";

const ORDER = { error: 0, warning: 1, info: 2 } as const;
const SHOWN_MESSAGES = 4;

/** Alerts of one check become one alert; groups ordered errors, warnings, infos. */
export function groupAlerts(alerts: ImportAlert[]): ImportAlert[] {
  const byCheck = new Map<string, ImportAlert[]>();
  for (const a of alerts) byCheck.set(a.check, [...(byCheck.get(a.check) ?? []), a]);
  const grouped = [...byCheck.values()].map((group): ImportAlert => {
    if (group.length === 1) return group[0];
    const messages = group.map((a) => a.message ?? "").filter(Boolean);
    let message = messages.slice(0, SHOWN_MESSAGES).join(" ");
    const more = group.length - SHOWN_MESSAGES;
    if (more > 0) message += ` (+${more} more column(s) with the same issue)`;
    const worst = group.reduce((w, a) => (ORDER[a.severity ?? "info"] < ORDER[w.severity ?? "info"] ? a : w), group[0]);
    return { ...group[0], severity: worst.severity, column: null, message };
  });
  return grouped.sort((a, b) => ORDER[a.severity ?? "info"] - ORDER[b.severity ?? "info"]);
}

/** The first alert about text cells that read as missing, shown on its own line. */
export function qualityNotice(alerts: ImportAlert[]): string | null {
  const a = alerts.find((x) => (x.nan_text_cells ?? 0) > 0 && x.message);
  return a?.message ?? null;
}

export const hasProblems = (alerts: ImportAlert[]) => alerts.some((a) => a.severity === "error" || a.severity === "warning");
export const hasErrors = (alerts: ImportAlert[]) => alerts.some((a) => a.severity === "error");

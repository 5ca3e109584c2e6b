import { useState } from "react";
import { ImportAlertRow, type AlertDataset } from "../../../shared/importAlerts/ImportAlertRow";
import type { ImportAlert } from "../../../shared/upload/backgroundJob";
import { groupAlerts, hasErrors, qualityNotice } from "./qualityReport";

/** The data-quality notice line and the full report behind its toggle; each alert in
 * the shared alert row, with its action on the imported dataset `ds`. */
export function QualityReport({ alerts, ds = null }: { alerts: ImportAlert[]; ds?: AlertDataset | null }) {
  const sizes = new Map<string, number>();
  for (const a of alerts) sizes.set(a.check, (sizes.get(a.check) ?? 0) + 1);
  const row = (a: ImportAlert) => <ImportAlertRow key={a.check} alert={{ ...a, count: sizes.get(a.check) ?? 1 }} ds={ds} />;
  const [open, setOpen] = useState(() => hasErrors(alerts));
  const [dismissed, setDismissed] = useState(false);
  const notice = qualityNotice(alerts);
  const grouped = groupAlerts(alerts);
  const shown = grouped.filter((a) => a.severity === "error" || a.severity === "warning");
  const infos = grouped.filter((a) => a.severity !== "error" && a.severity !== "warning");
  return (
    <div className="quality-report">
      {notice && <p className="quality-notice">{notice}</p>}
      {grouped.length > 0 && !dismissed && (
        <>
          <button type="button" className="btn ghost size-sm" onClick={() => setOpen((v) => !v)}>
            {open ? "Hide the full data quality report" : "Show the full data quality report"}
          </button>
          {open && (
            <section className="quality-report-body" aria-label="Data Quality Report">
              <header>
                <h4>Data Quality Report</h4>
                <button type="button" className="btn ghost size-sm" aria-label="Dismiss the data quality report" onClick={() => setDismissed(true)}>
                  ×
                </button>
              </header>
              <ul>{shown.map(row)}</ul>
              {infos.length > 0 && (
                <details>
                  <summary>{infos.length} routine note(s): no numbers were affected</summary>
                  <ul>{infos.map(row)}</ul>
                </details>
              )}
            </section>
          )}
        </>
      )}
    </div>
  );
}

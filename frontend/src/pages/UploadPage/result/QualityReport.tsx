import { useState } from "react";
import type { ImportAlert } from "../../../shared/upload/backgroundJob";
import { groupAlerts, hasErrors, qualityNotice } from "./qualityReport";

function AlertRow({ alert }: { alert: ImportAlert }) {
  return (
    <li className={`import-alert import-alert-${alert.severity ?? "info"}`}>
      {alert.column ? <strong>{alert.column}: </strong> : null}
      {alert.message}
    </li>
  );
}

/** The data-quality notice line and the full report behind its toggle. */
export function QualityReport({ alerts }: { alerts: ImportAlert[] }) {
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
              <ul>{shown.map((a) => <AlertRow key={a.check} alert={a} />)}</ul>
              {infos.length > 0 && (
                <details>
                  <summary>{infos.length} routine note(s): no numbers were affected</summary>
                  <ul>{infos.map((a) => <AlertRow key={a.check} alert={a} />)}</ul>
                </details>
              )}
            </section>
          )}
        </>
      )}
    </div>
  );
}

import { useState } from "react";
import { api, ApiError } from "../api";
import { alertTitle, severityBadge } from "./alertTitles";

/** An import alert as the backend records it, with the fields its action needs. */
export interface ImportAlertItem {
  check: string;
  column?: string | null;
  severity?: string | null;
  message?: string;
  count?: number;
  resolved?: boolean;
  index_cols?: string[];
  names_from?: string;
  values_from?: string | string[];
  delimiter?: string;
  rows?: number[];
  /** The same rows by their stable keys (alerts recorded before keys were kept have none). */
  row_keys?: number[];
  outcome?: string;
}

export interface AlertDataset {
  name: string;
  id: string | null;
}

const body = (ds: AlertDataset, extra: Record<string, unknown>) => ({ ...(ds.name ? { dataset_name: ds.name } : {}), ...(ds.id ? { dataset_id: ds.id } : {}), ...extra });
const query = (ds: AlertDataset) => ({ ...(ds.name ? { dataset_name: ds.name } : {}), ...(ds.id ? { dataset_id: ds.id } : {}) });
const withNotice = (text: string, data: object) =>
  "encoding_notice" in data && typeof data.encoding_notice === "string" && data.encoding_notice ? `${text} ${data.encoding_notice}` : text;

/** What splitting stacked forms made, in the alert's words. */
export function stackedFormsText(data: {
  forms?: { name: string; row_count?: number; schema_mismatch: boolean; encoding_notice?: string | null }[];
  conflict_count?: number;
}): string {
  const forms = data.forms ?? [];
  const lines = forms.map((f) => (f.schema_mismatch ? `"${f.name}": a dataset with that name already exists, not created.` : `Created "${f.name}": ${f.row_count ?? 0} rows.`));
  const notices = [...new Set(forms.map((f) => f.encoding_notice).filter((n): n is string => !!n))];
  lines.push("The original dataset was not changed.", ...notices);
  const n = Number(data.conflict_count ?? 0);
  if (n > 0)
    lines.push(
      `${n} value(s) disagree for the same record across its repeated base rows (for example a date of birth recorded twice, differently). ORVEN kept every value as-is and did not pick one; review the base dataset before treating any of those columns as a single per-subject fact.`,
    );
  return lines.join(" ");
}

/** What removing the test rows says when they were already gone. */
export const removedAlreadyText = (n: number) => (n === 1 ? "Nothing removed: this row is no longer in the dataset." : "Nothing removed: these rows are no longer in the dataset.");

/** One import alert: its severity, column, title and message, and for six checks the
 * action that deals with it. `onChanged` hears that a dataset was created or changed. */
export function ImportAlertRow({ alert, ds, label = (c) => c, onChanged }: { alert: ImportAlertItem; ds?: AlertDataset | null; label?: (c: string) => string; onChanged?: () => void }) {
  const badge = severityBadge(alert.severity);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const [collision, setCollision] = useState<string | null>(null);
  const [pivotName, setPivotName] = useState("");
  const [removeNow, setRemoveNow] = useState(true);
  // Once the test rows are removed the action is not offered again in this row.
  const [removed, setRemoved] = useState(false);
  const done = (text: string) => {
    setResult(text);
    onChanged?.();
  };
  // A failed request shows the action's own sentence unless the action read the failure itself.
  const run = async (fn: () => Promise<void>, failed: string | null) => {
    setBusy(true);
    try {
      await fn();
    } catch {
      if (failed) setResult(failed);
    }
    setBusy(false);
  };
  const actionButton = (text: string, busyText: string, failed: string, work: () => Promise<void>, held = false) => (
    <button type="button" className="btn" disabled={busy || held} onClick={() => void run(work, failed)}>
      {busy ? busyText : text}
    </button>
  );
  const pivot = (policy: string) =>
    run(async () => {
      if (!ds) return;
      try {
        const data = await api.post("/shape/reshape-long-to-wide", {
          body: body(ds, { index_cols: alert.index_cols, names_from: alert.names_from, values_from: alert.values_from, collision_policy: policy, new_name: pivotName.trim() || null }),
        });
        setCollision(null);
        const n = Number(data.collisions ?? 0);
        done(
          withNotice(
            `Created "${"name" in data ? data.name : ""}": ${String(data.row_count)} rows, one per ${(alert.index_cols ?? []).join(" + ")}.` +
              (n > 0 ? ` ${n} colliding cell(s) were resolved using "${policy}".` : "") +
              " The original dataset was not changed.",
            data,
          ),
        );
      } catch (e) {
        const refused = e instanceof ApiError ? e : null;
        if (refused?.status === 422 && refused.message) setCollision(refused.message);
        else setResult(refused?.status === 409 && refused.message ? refused.message : "Pivot failed: try again");
      }
    }, null);
  let action = null;
  if (ds && !alert.resolved) {
    if (alert.check === "WIDE_FORMAT_COLUMNS")
      action = (
        actionButton("Reshape into rows", "Reshaping...", "Reshape failed: try again", async () => {
          const s = (await api.get("/shape/wide-format", { params: { query: query(ds) } })).suggestion;
          if (!s) return setResult("Reshape failed: try again");
          const got = await api.post("/shape/reshape-by-period", { body: body(ds, { id_columns: s.id_columns, measures: s.measures, periods: s.periods, period_name: s.period_name }) });
          done(withNotice(`Created "${got.name}": ${String(got.row_count)} rows, one per identifier + period. The original dataset was not changed.`, got));
        })
      );
    else if (alert.check === "LONG_FORMAT_ROWS" && alert.index_cols && alert.names_from && alert.values_from)
      action = (
        <span>
          <input className="janitor-input" aria-label="Name of the new dataset" placeholder="Leave blank to let ORVEN name it" value={pivotName} onChange={(e) => setPivotName(e.target.value)} />
          <button type="button" className="btn" disabled={busy} onClick={() => void pivot("refuse")}>
            {busy ? "Pivoting..." : "Pivot into columns"}
          </button>
          {collision && (
            <span>
              {collision} Choose how to resolve it:{" "}
              {(
                [
                  ["first", "Keep the first row"],
                  ["last", "Keep the last row"],
                  ["mean", "Average the values"],
                ] as const
              ).map(([policy, text]) => (
                <button key={policy} type="button" className="btn" disabled={busy} onClick={() => void pivot(policy)}>
                  {text}
                </button>
              ))}
            </span>
          )}
        </span>
      );
    else if (alert.check === "MULTISELECT_DELIMITED" && alert.column && alert.delimiter)
      action = (
        actionButton("Split into columns", "Splitting...", "Split failed: try again", async () => {
          const got = await api.post("/shape/split-multiselect", { body: body(ds, { column: alert.column, delimiter: alert.delimiter }) });
          done(withNotice(`Created "${"name" in got ? got.name : ""}": one yes/no column per option (${String(got.option_count)} options). The original dataset was not changed.`, got));
        })
      );
    else if (alert.check === "STACKED_INSTRUMENTS")
      action = (
        actionButton("Split into one table per form", "Splitting...", "Split failed: try again", async () => {
          done(stackedFormsText(await api.post("/shape/split-by-instrument", { body: body(ds, alert.column ? { column: alert.column } : {}) })));
        })
      );
    else if (alert.check === "TEST_STUDENT_ROW_DETECTED" && alert.rows && alert.rows.length > 0 && !removed) {
      const rows = alert.rows;
      // Row numbers shift once a row is gone; the keys keep naming the rows the import found.
      const which = alert.row_keys && alert.row_keys.length > 0 ? { row_keys: alert.row_keys } : { row_indices: rows };
      action = (
        <span>
          <label>
            <input type="checkbox" checked={removeNow} onChange={(e) => setRemoveNow(e.target.checked)} /> Remove {rows.length === 1 ? "this row" : `these ${rows.length} rows`} now
          </label>
          {actionButton("Apply", "Removing...", "Remove failed: try again", async () => {
            const got = await api.post("/janitor/drop-rows", { body: body(ds, which) });
            setRemoved(true);
            if (got.no_change) return setResult(removedAlreadyText(rows.length));
            done("Removed. Undo from Janitor if this was not the LMS test account.");
          }, !removeNow)}
        </span>
      );
    } else if (alert.check === "SUPPRESSION_MARKERS_DETECTED" && alert.column && alert.outcome !== "read_as_missing")
      action = (
        actionButton("Convert to numbers", "Converting...", "Convert failed: try again", async () => {
          const got = await api.post("/janitor/suppression-markers/convert", { body: body(ds, { column: alert.column }) });
          const n = Number(got.changed ?? 0);
          if (n === 0 || !("note_column" in got)) return setResult(`No change: ${"reason" in got ? got.reason : "nothing to convert"}.`);
          done(
            withNotice(
              `Converted ${n} value(s) to numbers. A "${got.note_column}" column now records what each suppressed cell meant. Undo from Janitor if this was not correct.`,
              got,
            ),
          );
        })
      );
  }
  return (
    <li className={`import-alert import-alert-${badge.level}`} data-testid="import-alert">
      <span className={`import-alert-badge ${badge.level}`}>{badge.text}</span> {alert.column ? <strong>{label(alert.column)}</strong> : null}{" "}
      <span className="import-alert-title">{alert.resolved ? "Set to missing" : alertTitle(alert.check)}</span>
      {alert.count && alert.count > 1 ? ` (${alert.count})` : ""}
      {alert.message ? `: ${alert.message}` : ""} {action}
      {result && <p className="import-alert-result">{result}</p>}
    </li>
  );
}

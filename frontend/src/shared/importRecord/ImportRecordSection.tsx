import { useApiQuery } from "../api";
import { listOf } from "../api/checked";
import { ImportAlertRow as AlertRowWithActions, type ImportAlertItem } from "../importAlerts/ImportAlertRow";

/** One alert as the import record keeps it: each alert is of its own kind, so its fields are checked as they are read. */
export type ImportAlert = Record<string, unknown>;

export interface ImportRecord {
  alerts: ImportAlert[];
  rows_at_import: number | null;
  alerts_source?: "original_upload" | "import" | string;
}

/** The intro lines of the import record, by what it holds. */
export function importRecordLines(r: ImportRecord): string[] {
  const lines: string[] = [];
  if (r.alerts.length > 0 && typeof r.rows_at_import === "number") {
    lines.push(`At import, ${r.rows_at_import.toLocaleString("en-US")} rows. The counts below are from then. The findings and fixes further down are checked against your data as it is now.`);
  }
  if (r.alerts_source === "original_upload") lines.push("These notes are from the original upload this copy was made from.");
  if (r.alerts.length === 0) lines.push("ORVEN read this file as given and did not need to change it.");
  return lines;
}

const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const count = (v: unknown): number | undefined => (typeof v === "number" ? v : undefined);
const texts = (v: unknown): string[] | undefined => (Array.isArray(v) ? listOf(v, (x): x is string => typeof x === "string") : undefined);
const counts = (v: unknown): number[] | undefined => (Array.isArray(v) ? listOf(v, (x): x is number => typeof x === "number") : undefined);

/** The fields of an alert its row and action read, each taken only when it has its type. */
function alertItemOf(a: ImportAlert): ImportAlertItem {
  return {
    check: text(a.check) ?? "",
    column: a.column === null ? null : text(a.column),
    severity: a.severity === null ? null : text(a.severity),
    message: text(a.message),
    count: count(a.count),
    resolved: typeof a.resolved === "boolean" ? a.resolved : undefined,
    index_cols: texts(a.index_cols),
    names_from: text(a.names_from),
    values_from: text(a.values_from) ?? texts(a.values_from),
    delimiter: text(a.delimiter),
    rows: counts(a.rows),
    row_keys: counts(a.row_keys),
    outcome: text(a.outcome),
  };
}

/** One import alert with its action, when its check has one. */
export function ImportAlertRow({ alert, datasetId = null, onChanged }: { alert: ImportAlert; datasetId?: string | null; onChanged?: () => void }) {
  const label = typeof alert.column_label === "string" ? alert.column_label : String(alert.column ?? "");
  return <AlertRowWithActions alert={alertItemOf(alert)} ds={datasetId ? { name: "", id: datasetId } : null} label={() => label} onChanged={onChanged} />;
}

/** "What ORVEN noticed when it read this file": nothing while loading or when it cannot be read. */
export function ImportRecordSection({ datasetId, onChanged }: { datasetId: string | null; onChanged?: () => void }) {
  const record = useApiQuery("/datasets/{dataset_id}/import-record", { params: { path: { dataset_id: datasetId ?? "" } }, enabled: !!datasetId });
  const r = record.data;
  if (!r || !Array.isArray(r.alerts)) return null;
  return (
    <section className="card import-record">
      <h3 className="card-title">What ORVEN noticed when it read this file</h3>
      <p className="card-subtitle">A permanent record of what ORVEN noticed, and any fix it made, while first reading the file. Later changes are in the Clean log.</p>
      {importRecordLines(r).map((line) => (
        <p key={line}>{line}</p>
      ))}
      {r.alerts.length > 0 && (
        <ul>
          {r.alerts.map((a, i) => (
            <ImportAlertRow key={`${String(a.message)}-${i}`} alert={a} datasetId={datasetId} onChanged={onChanged} />
          ))}
        </ul>
      )}
    </section>
  );
}

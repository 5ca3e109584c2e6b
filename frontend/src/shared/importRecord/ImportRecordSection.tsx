import { useApiQuery } from "../api";
import { ImportAlertRow as AlertRowWithActions, type ImportAlertItem } from "../importAlerts/ImportAlertRow";

export interface ImportAlert {
  message: string;
  severity?: string;
  column_label?: string | null;
  [key: string]: unknown;
}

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

/** One import alert with its action, when its check has one. */
export function ImportAlertRow({ alert, datasetId = null, onChanged }: { alert: ImportAlert; datasetId?: string | null; onChanged?: () => void }) {
  const item = { ...alert, check: typeof alert.check === "string" ? alert.check : "" } as ImportAlertItem;
  return <AlertRowWithActions alert={item} ds={datasetId ? { name: "", id: datasetId } : null} label={() => alert.column_label ?? String(alert.column ?? "")} onChanged={onChanged} />;
}

/** "What ORVEN noticed when it read this file": nothing while loading or when it cannot be read. */
export function ImportRecordSection({ datasetId, onChanged }: { datasetId: string | null; onChanged?: () => void }) {
  const record = useApiQuery<ImportRecord>(datasetId ? `/datasets/${encodeURIComponent(datasetId)}/import-record` : null);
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
            <ImportAlertRow key={`${a.message}-${i}`} alert={a} datasetId={datasetId} onChanged={onChanged} />
          ))}
        </ul>
      )}
    </section>
  );
}

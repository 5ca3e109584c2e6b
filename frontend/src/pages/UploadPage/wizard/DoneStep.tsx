import type { UploadResult } from "../../../shared/upload/backgroundJob";
import { FindingsCard } from "../result/FindingsCard";
import { QualityReport } from "../result/QualityReport";
import { hasProblems } from "../result/qualityReport";
import type { SheetFailure } from "./remainingSheets";

export interface RemainingRun {
  running: { sheet: string; index: number; total: number } | null;
  failures: SheetFailure[];
}

export function DoneStep({
  result,
  sheet,
  importedSheets,
  remaining,
  run,
  isWorkbook,
  onFindings,
  onImportRest,
  onSetUpNext,
}: {
  result: UploadResult;
  sheet: string | null;
  importedSheets: number;
  remaining: string[];
  run: RemainingRun;
  isWorkbook: boolean;
  onFindings: (n: number) => void;
  onImportRest: () => void;
  onSetUpNext: () => void;
}) {
  const alerts = result.validation?.alerts ?? [];
  return (
    <div className="done-step">
      <h3>{sheet ? `${sheet} is ready` : "Your data is ready"}</h3>
      {isWorkbook && <p>{importedSheets} sheet(s) imported into this file</p>}
      <p>
        <span>{(result.row_count ?? 0).toLocaleString()} rows</span> · <span>{result.col_count ?? 0} columns</span>
      </p>
      <FindingsCard datasetId={result.dataset_id} quietWhenEmpty={hasProblems(alerts)} onCount={onFindings} />
      {result.missing_codes_notice && <p className="wizard-notice">{result.missing_codes_notice}</p>}
      <QualityReport alerts={alerts} />
      {run.running && <p role="status">Importing {run.running.sheet}: {run.running.index + 1} of {run.running.total}</p>}
      {run.failures.length > 0 && (
        <div className="wizard-blocker">
          <p>{run.failures.length} sheet(s) didn’t import</p>
          <ul>{run.failures.map((f) => <li key={f.sheet}>{f.sheet}: {f.error}</li>)}</ul>
          <p>The sheets above are still listed under this file and can be imported on their own.</p>
        </div>
      )}
      {remaining.length > 0 && !run.running && (
        <div className="remaining-sheets">
          <p>{remaining.length} more sheet(s) to import</p>
          <ul>{remaining.map((s) => <li key={s}>{s}</li>)}</ul>
          <button type="button" className="btn secondary" onClick={onImportRest}>
            {remaining.length === 1 ? "Import the last one with these settings" : `Import the remaining ${remaining.length} with these settings`}
          </button>
          <button type="button" className="btn primary" onClick={onSetUpNext}>Set up {remaining[0]} →</button>
        </div>
      )}
    </div>
  );
}

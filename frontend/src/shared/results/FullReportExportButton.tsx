import { useContext, useState } from "react";
import { SecondaryButton } from "../components/Buttons";
import { ErrorBanner } from "../components/ErrorBanner";
import { ExportCheckDialog } from "../exportCheck/ExportCheckDialog";
import { REPORT_FORMAT_LABELS, type ReportFormat } from "./fullReport";
import { ResultsDatasetContext } from "./ResultsAddButtons";
import { useFullReportExport } from "./useFullReportExport";

/**
 * "Export full report" with its PDF, PowerPoint and Word choices; each choice first
 * shows what is on record about the dataset ("Before you export").
 */
export function FullReportExportButton({ datasetName, datasetId }: { datasetName: string | null | undefined; datasetId?: string | null }) {
  const page = useContext(ResultsDatasetContext);
  const report = useFullReportExport(datasetName);
  const [open, setOpen] = useState(false);
  const [checking, setChecking] = useState<ReportFormat | null>(null);
  const id = datasetId ?? (page?.datasetName === datasetName ? page?.datasetId : null) ?? null;
  const go: Record<ReportFormat, () => Promise<void>> = { pdf: report.exportPdf, pptx: report.exportPptx, docx: report.exportDocx };
  const choose = (fmt: ReportFormat) => {
    setOpen(false);
    setChecking(fmt);
  };
  return (
    <span className="full-report-export">
      <SecondaryButton
        size="sm"
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={!datasetName}
        loading={report.exporting}
        loadingText="Exporting…"
        onClick={() => setOpen((v) => !v)}
      >
        Export full report
      </SecondaryButton>
      {report.exporting && (
        <SecondaryButton size="sm" onClick={report.cancel}>
          Cancel
        </SecondaryButton>
      )}
      {open && !report.exporting && (
        <span role="menu" className="menu-popover">
          {(["pdf", "pptx", "docx"] as const).map((fmt) => (
            <button key={fmt} type="button" role="menuitem" onClick={() => choose(fmt)}>
              {REPORT_FORMAT_LABELS[fmt]}
            </button>
          ))}
        </span>
      )}
      {checking && datasetName && (
        <ExportCheckDialog
          datasetName={datasetName}
          datasetId={id}
          carriesRows={false}
          exportLabel={`Export ${REPORT_FORMAT_LABELS[checking]}`}
          onCancel={() => setChecking(null)}
          onExport={() => {
            const fmt = checking;
            setChecking(null);
            void go[fmt]();
          }}
        />
      )}
      {report.error && <ErrorBanner error={report.error} onDismiss={report.clearError} />}
    </span>
  );
}

import { useState } from "react";
import { SecondaryButton } from "../components/Buttons";
import { ErrorBanner } from "../components/ErrorBanner";
import { REPORT_FORMAT_LABELS } from "./fullReport";
import { useFullReportExport } from "./useFullReportExport";

/** "Export full report" with its PDF, PowerPoint and Word choices. */
export function FullReportExportButton({ datasetName }: { datasetName: string | null | undefined }) {
  const report = useFullReportExport(datasetName);
  const [open, setOpen] = useState(false);
  const choose = (go: () => Promise<void>) => {
    setOpen(false);
    void go();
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
          <button type="button" role="menuitem" onClick={() => choose(report.exportPdf)}>
            {REPORT_FORMAT_LABELS.pdf}
          </button>
          <button type="button" role="menuitem" onClick={() => choose(report.exportPptx)}>
            {REPORT_FORMAT_LABELS.pptx}
          </button>
          <button type="button" role="menuitem" onClick={() => choose(report.exportDocx)}>
            {REPORT_FORMAT_LABELS.docx}
          </button>
        </span>
      )}
      {report.error && <ErrorBanner error={report.error} onDismiss={report.clearError} />}
    </span>
  );
}

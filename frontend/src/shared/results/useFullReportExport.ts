import { useCallback, useRef, useState } from "react";
import { api, ApiError } from "../api";
import { isShell } from "../shell/bridge";
import { revealInFolder, saveCopyTo } from "../shell/fileDialog";
import { baseName, saveExport } from "../shell/saveExport";
import { useToast } from "../toast/ToastContext";
import { degradedText, failedSectionsFromHeaders, reportFileName, reportTables, type ReportFormat } from "./fullReport";
import { resultsDocument } from "./useResultsDocument";

const FILTERS: Record<ReportFormat, [string, string[]]> = { pdf: ["PDF", ["pdf"]], docx: ["Word", ["docx"]], pptx: ["PowerPoint", ["pptx"]] };

function newExportId(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : `${Date.now().toString(16)}-${Math.random().toString(16).slice(2)}`;
}

/** The full dataset report in PDF, PowerPoint or Word, with cancel and the degraded-report notice. */
export function useFullReportExport(datasetName: string | null | undefined) {
  const { toast } = useToast();
  const [exporting, setExporting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const current = useRef<string | null>(null);
  const cancelled = useRef(false);

  const cancel = useCallback(() => {
    const id = current.current;
    if (!id) return;
    cancelled.current = true;
    // A cancel that does not arrive leaves the export to finish; the user sees its result.
    api.post("/export/cancel/{export_id}", { params: { path: { export_id: id } } }).catch(() => undefined);
  }, []);

  const run = useCallback(
    async (fmt: ReportFormat) => {
      if (!datasetName || exporting) return;
      const exportId = newExportId();
      current.current = exportId;
      cancelled.current = false;
      setExporting(true);
      setError(null);
      const filename = reportFileName(datasetName, fmt);
      const toDisk = fmt === "pptx" || isShell();
      try {
        const body = {
          dataset_name: datasetName,
          project_id: "",
          fmt,
          save_to_disk: toDisk,
          filename,
          export_id: exportId,
          ...reportTables(resultsDocument().getSnapshot().entries),
        };
        if (toDisk) {
          const report = await api.post("/export/full-report", { body });
          const path = report?.file_path ?? "";
          const failed = report?.degraded ? (report.failed_sections ?? []) : null;
          toast({
            variant: failed ? "warning" : "success",
            message: failed ? `Report saved to: ${path}. ${degradedText(failed)}` : `Report saved to: ${path}`,
            duration: failed ? 0 : undefined,
            action: { label: "Show in folder", onClick: () => void revealInFolder(path) },
            secondaryAction: {
              label: "Save a copy…",
              onClick: () => {
                saveCopyTo(path, baseName(path), [FILTERS[fmt]]).then(
                  (to) => to && toast({ variant: "success", message: `Copied to: ${to}` }),
                  (e: unknown) => toast({ variant: "error", message: `Could not save a copy: ${e instanceof Error ? e.message : String(e)}` }),
                );
              },
            },
          });
          return;
        }
        // The report comes back as the file's bytes, read from the response.
        const res = await api.response.post("/export/full-report", { body });
        const failed = failedSectionsFromHeaders(res.headers);
        const outcome = await saveExport(await res.blob(), filename);
        if (outcome.status === "cancelled") return;
        if (failed) {
          const where = outcome.path ? `Saved ${outcome.path}. ` : `Saved ${filename} to your Downloads folder. `;
          toast({ variant: "warning", message: where + degradedText(failed), duration: 0 });
        }
      } catch (e) {
        // A cancelled export ends quietly: the user asked for it to stop.
        if (cancelled.current) return;
        const text = e instanceof ApiError || e instanceof Error ? e.message : "Report export failed.";
        if (fmt === "pptx") toast({ variant: "error", message: `Report export failed: ${text}` });
        else setError(text);
      } finally {
        current.current = null;
        setExporting(false);
      }
    },
    [datasetName, exporting, toast],
  );

  return {
    exporting,
    error,
    clearError: () => setError(null),
    cancel,
    exportPdf: () => run("pdf"),
    exportPptx: () => run("pptx"),
    exportDocx: () => run("docx"),
  };
}

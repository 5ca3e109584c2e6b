import { useRef, useState } from "react";
import { api, ApiError, refusalText } from "../../shared/api";
import { ExportCheckDialog } from "../../shared/exportCheck/ExportCheckDialog";
import { isShell } from "../../shared/shell/bridge";
import { revealInFolder } from "../../shared/shell/fileDialog";
import { saveExport } from "../../shared/shell/saveExport";
import type { ReportFormat } from "../../shared/results/fullReport";
import { useFullReportExport } from "../../shared/results/useFullReportExport";
import { useToast } from "../../shared/toast/ToastContext";
import type { ChatMessage } from "./answerRules";
import { exportFileBase, pdfSections, sessionTurns, transcriptCsv } from "./exportShapes";
import { VerifySession } from "./VerifySession";

export const EXPORT_TIMEOUT_MS = 120_000;
const USER_CANCEL = "cancelled by the user";

type ReportItem = "Full Dataset Report (PDF)" | "Full Dataset Report (PPTX)" | "Full Dataset Report (Word)";
type Item = "Export as HTML" | "Export as PPTX" | "Export as CSV" | "Export Data Codebook" | "Export PDF Report" | "Export Analysis Session (JSON)" | ReportItem;
const REPORTS: Record<ReportItem, ReportFormat> = {
  "Full Dataset Report (PDF)": "pdf",
  "Full Dataset Report (PPTX)": "pptx",
  "Full Dataset Report (Word)": "docx",
};
const REPORT_ITEMS = Object.keys(REPORTS) as ReportItem[];
const CHAT_ITEMS: Item[] = ["Export as HTML", "Export as PPTX", "Export as CSV", "Export Data Codebook", "Export PDF Report", "Export Analysis Session (JSON)"];

/** The menu's export items: the chat's own only when there are messages; the full reports always. */
export const exportItems = (hasMessages: boolean): Item[] => (hasMessages ? [...CHAT_ITEMS, ...REPORT_ITEMS] : REPORT_ITEMS);
const isReport = (label: Item): label is ReportItem => label in REPORTS;

const newExportId = () => (typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : `e-${Date.now()}`);
export const buildingLine = (label: string) => `Building ${label.replace(/^Export as |^Export /, "")}...`;

/** What a failed export says: the backend's sentence, else the status it answered with. */
function failureText(e: unknown): string {
  if (e instanceof ApiError && e.status > 0) return refusalText(e, `The export failed (${e.status}).`);
  return e instanceof Error ? e.message : "";
}

export function ExportMenu({ dataset, datasetId, messages, onClear }: { dataset: string; datasetId: string | null; messages: ChatMessage[]; onClear: () => void }) {
  const [open, setOpen] = useState(false);
  const [checking, setChecking] = useState<Item | null>(null);
  const [running, setRunning] = useState<{ label: Item; id: string } | null>(null);
  const [pdfError, setPdfError] = useState<string | null>(null);
  const [verifying, setVerifying] = useState(false);
  const abort = useRef<AbortController | null>(null);
  const { toast } = useToast();
  const report = useFullReportExport(dataset);
  const [reportLabel, setReportLabel] = useState<ReportItem>("Full Dataset Report (PDF)");
  const base = exportFileBase(dataset);
  const hasMessages = messages.length > 0;

  const downloaded = (file: string, outcome: { status: string }) => {
    if (outcome.status === "downloaded") toast({ variant: "success", message: `Saved ${file} to your Downloads folder.` });
  };

  const run = async (label: Item) => {
    if (running || report.exporting) return;
    if (isReport(label)) {
      const fmt = REPORTS[label];
      setReportLabel(label);
      await (fmt === "pdf" ? report.exportPdf() : fmt === "pptx" ? report.exportPptx() : report.exportDocx());
      return;
    }
    const exportId = newExportId();
    const controller = new AbortController();
    abort.current = controller;
    const timer = setTimeout(() => controller.abort(), EXPORT_TIMEOUT_MS);
    setRunning({ label, id: exportId });
    setPdfError(null);
    try {
      if (label === "Export as HTML") {
        const made = await api.post("/export/html", { body: { messages, dataset_name: dataset, export_id: exportId }, signal: controller.signal });
        const file = `${base}_chat.html`;
        downloaded(file, await saveExport(new Blob([made.html], { type: "text/html" }), file, { ownsConfirmation: true }));
      } else if (label === "Export as PPTX") {
        const made = await api.post("/export/pptx", { body: { chat_history: messages, dataset_name: dataset, export_id: exportId }, signal: controller.signal });
        const path = made.file_path;
        toast({
          variant: "success",
          message: `Report saved to: ${path}`,
          // Only the desktop shell can open the folder the backend wrote into.
          ...(isShell() && path ? { action: { label: "Show in folder", onClick: () => void revealInFolder(path) } } : {}),
        });
      } else if (label === "Export as CSV") {
        const file = `${base}_chat.csv`;
        downloaded(file, await saveExport(new Blob([transcriptCsv(messages)], { type: "text/csv" }), file, { ownsConfirmation: true }));
      } else if (label === "Export Data Codebook") {
        // The codebook and the PDF come back as files: their bytes are read from the response.
        const res = await api.response.post("/export/codebook", { body: { dataset_name: dataset, project_id: "", fmt: "html", export_id: exportId }, signal: controller.signal });
        const file = `${base}_codebook.html`;
        downloaded(file, await saveExport(await res.blob(), file, { ownsConfirmation: true }));
      } else if (label === "Export PDF Report") {
        const res = await api.response.post("/export/pdf", { body: { dataset_name: dataset, sections: pdfSections(messages), include_stats: true, export_id: exportId }, signal: controller.signal });
        const file = `${base}_report.pdf`;
        await saveExport(await res.blob(), file);
        if (res.headers.get("X-ORVEN-PDF-Fallback") === "1") toast({ variant: "info", message: "PDF exported with a simpler layout because the full PDF renderer is unavailable on this computer." });
      } else {
        const session = await api.post("/export/analysis-session", { body: { dataset_name: dataset, dataset_id: datasetId, turns: sessionTurns(messages) }, signal: controller.signal });
        const file = `${base}_analysis_session.json`;
        downloaded(file, await saveExport(new Blob([JSON.stringify(session ?? {}, null, 2)], { type: "application/json" }), file, { ownsConfirmation: true }));
      }
    } catch (e) {
      // A user's own Cancel is no failure to report.
      if (controller.signal.reason === USER_CANCEL) return;
      const timedOut = controller.signal.aborted;
      if (label === "Export PDF Report") {
        setPdfError(timedOut ? "The PDF export timed out. Try again, or check the app is responding." : failureText(e) || "PDF export requires GTK3 runtime: see documentation");
      } else {
        const fallback = label === "Export as PPTX" ? "The PPTX export timed out. Try again, or check the app is responding." : "The export timed out. Try again.";
        toast({ variant: "error", message: `Export failed: ${timedOut ? fallback : failureText(e) || fallback}` });
      }
    } finally {
      clearTimeout(timer);
      setRunning(null);
    }
  };

  const cancel = () => {
    if (!running) return;
    // Stopping is best effort: the request is dropped here either way.
    void api.post("/export/cancel/{export_id}", { params: { path: { export_id: running.id } } }).catch(() => undefined);
    abort.current?.abort(USER_CANCEL);
  };

  return (
    <div className="chat-export-menu" style={{ position: "relative" }}>
      <button type="button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)} disabled={!!running || report.exporting}>
        {running || report.exporting ? "⏳ " : ""}Export and chat actions
      </button>
      {running && (
        <p role="status" className="muted">
          {buildingLine(running.label)}
          {/pdf|pptx/i.test(running.label) && " This can take a while."}{" "}
          <button type="button" onClick={cancel}>
            Cancel
          </button>
        </p>
      )}
      {report.exporting && (
        <p role="status" className="muted">
          {buildingLine(reportLabel)}
          {/pdf|pptx/i.test(reportLabel) && " This can take a while."}{" "}
          <button type="button" onClick={report.cancel}>
            Cancel
          </button>
        </p>
      )}
      {report.error && (
        <p role="alert" className="chat-banner">
          {report.error}
        </p>
      )}
      {pdfError && (
        <p role="alert" className="chat-banner">
          {pdfError}
        </p>
      )}
      {open && (
        <div role="menu" className="chat-menu" style={{ position: "absolute", right: 0, zIndex: 10, background: "var(--surface, #fff)", border: "1px solid #ccc", padding: 4 }}>
          {exportItems(hasMessages).map((label) => (
              <button
                key={label}
                type="button"
                role="menuitem"
                style={{ display: "block", width: "100%", textAlign: "left" }}
                onClick={() => {
                  setOpen(false);
                  setChecking(label);
                }}
              >
                {label}
              </button>
            ))}
          <hr />
          {hasMessages && (
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setOpen(false);
                onClear();
              }}
            >
              Clear Chat
            </button>
          )}
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              setVerifying(true);
            }}
          >
            Verify a session…
          </button>
        </div>
      )}
      {verifying && <VerifySession onClose={() => setVerifying(false)} />}
      {checking && (
        <ExportCheckDialog
          datasetName={dataset}
          datasetId={datasetId}
          carriesRows={!isReport(checking) && checking !== "Export Data Codebook" && messages.some((x) => x.tableData)}
          exportLabel={checking}
          onCancel={() => setChecking(null)}
          onExport={() => {
            const label = checking;
            setChecking(null);
            void run(label);
          }}
        />
      )}
    </div>
  );
}

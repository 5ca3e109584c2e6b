import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { api, ApiError, invalidateProjectDatasets, queryClient, type ReplyOf } from "../../shared/api";
import { ENGINE_UNREACHABLE_TEXT } from "../../shared/api/errorMessages";
import { Banner } from "../../shared/components/Banner";
import { LinksPanel } from "../../shared/links";
import { ConfirmModal } from "../../shared/overlay/ConfirmModal";
import { ModalShell } from "../../shared/overlay/ModalShell";
import { ENCODINGS } from "../../shared/upload/encodingChoices";
import { followJob } from "../../shared/upload/followJob";
import { startJobRequest } from "../../shared/upload/uploadRequest";
import { datasetName, NO_SOURCE_REASON, settingsOf, sheetSizeText, type FileRecord, type ImportSettings, type SheetRecord } from "./fileDetailRules";

const POLL_MS = 1_500;
const BUDGET_MS = 300_000;

type SheetPreview = ReplyOf<"post", "/files/{file_id}/sheets/{sheet_name}/preview">;

type Outcome = { notes: string[]; missing: string | null } | { error: string };

/** Starts a sheet job and follows it; answers the notes of a finished one or the text to show. */
async function runSheetJob(path: string, body: object, texts: { paused: string; refusedUnreachable: string; refused: string; failed: string }): Promise<Outcome & { unreadable?: boolean }> {
  const reply = await startJobRequest(path, body, undefined, texts.refused);
  if (reply.kind === "unreachable") return { error: ENGINE_UNREACHABLE_TEXT };
  if (reply.kind === "refused") return reply.code === "source_unavailable" ? { error: texts.refusedUnreachable, unreadable: true } : { error: reply.message || texts.refused };
  if (reply.kind !== "job") return { error: "Unexpected server response." };
  const end = await followJob(reply.jobId, { kind: "sheet_import", intervalMs: POLL_MS, budgetMs: BUDGET_MS, maxFailures: 3 });
  if (end.kind === "timeout") return { error: "That took too long. Try again." };
  if (end.kind === "paused") return { error: texts.paused };
  if (end.kind !== "done" || !end.reading.result) return { error: ("reading" in end && end.reading.error) || texts.failed };
  const result = end.reading.result;
  return { notes: [...new Set(result.encoding_warnings)], missing: result.missing_codes_notice };
}

/** Every sheet of a workbook: the imported ones with their actions, the others to import. */
export function WorksheetsTab({ file, onChanged, activeDataset, setActiveDataset }: { file: FileRecord; onChanged: () => void; activeDataset: string | null; setActiveDataset: (name: string) => void }) {
  const [busy, setBusy] = useState<{ sheet: string; what: "import" | "restore" | "settings" } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notes, setNotes] = useState<string[]>([]);
  const [missing, setMissing] = useState<string | null>(null);
  const [dialog, setDialog] = useState<{ sheet: SheetRecord; mode: "import" | "settings" } | null>(null);
  const [restoring, setRestoring] = useState<SheetRecord | null>(null);
  const [deleting, setDeleting] = useState<SheetRecord | null>(null);
  const [unreadable, setUnreadable] = useState(false);
  const named = file.sheets.filter((s) => s.sheet_name !== "").sort((a, b) => a.sheet_index - b.sheet_index);
  const imported = named.filter((s) => s.imported && s.dataset_id);
  const waiting = named.filter((s) => !(s.imported && s.dataset_id));
  const readable = file.source_available && !unreadable;
  const byId = new Map(file.datasets.map((d) => [d.id, d]));

  const finish = (outcome: Awaited<ReturnType<typeof runSheetJob>>) => {
    if ("error" in outcome) {
      setError(outcome.error);
      if (outcome.unreadable) setUnreadable(true);
    } else {
      if (outcome.notes.length) setNotes(outcome.notes);
      if (outcome.missing) setMissing(outcome.missing);
      invalidateProjectDatasets(file.project_id);
      onChanged();
    }
  };

  const importSheet = async (sheet: SheetRecord, settings: ImportSettings, replace: boolean) => {
    setDialog(null);
    setBusy({ sheet: sheet.sheet_name, what: replace ? "settings" : "import" });
    setError(null);
    finish(
      await runSheetJob(
        `/files/${encodeURIComponent(file.id)}/sheets/import`,
        { sheet_name: sheet.sheet_name, ...settings, force_replace: replace },
        {
          paused: "This sheet's columns differ from the existing dataset. Re-import it from the upload wizard to review the change.",
          refusedUnreachable: "ORVEN can't reach the original file, so it can't read another sheet from it.",
          refused: "Couldn't import that sheet. Try again in a moment.",
          failed: "Reading that sheet failed.",
        },
      ),
    );
    setBusy(null);
  };

  const restore = async (sheet: SheetRecord) => {
    setRestoring(null);
    setBusy({ sheet: sheet.sheet_name, what: "restore" });
    setError(null);
    finish(
      await runSheetJob(
        `/files/${encodeURIComponent(file.id)}/refresh`,
        { sheet_name: sheet.sheet_name },
        {
          paused: "This sheet's columns differ from the file on disk. Re-import it from the upload wizard to review the change.",
          refusedUnreachable: "ORVEN can't reach the original file, so it can't restore this sheet.",
          refused: "Couldn't restore that sheet. Try again in a moment.",
          failed: "Couldn't restore that sheet.",
        },
      ),
    );
    setBusy(null);
  };

  const remove = async (sheet: SheetRecord) => {
    setDeleting(null);
    try {
      await api.delete("/datasets/{dataset_id}", { params: { path: { dataset_id: sheet.dataset_id ?? "" } } });
      const ds = byId.get(sheet.dataset_id ?? "");
      if (ds && datasetName(ds) === activeDataset) setActiveDataset("");
      invalidateProjectDatasets(file.project_id);
      onChanged();
    } catch (e) {
      setError(e instanceof ApiError && e.status ? "Could not delete that sheet." : "Could not reach ORVEN");
    }
  };

  const setEnabled = async (datasetId: string, enabled: boolean) => {
    try {
      await api.patch("/datasets/{dataset_id}/enabled", { params: { path: { dataset_id: datasetId } }, body: { enabled } });
      onChanged();
    } catch (e) {
      setError(e instanceof ApiError ? e.message : ENGINE_UNREACHABLE_TEXT);
    }
  };

  const reason = readable ? null : NO_SOURCE_REASON(file);
  return (
    <div className="worksheets">
      {error && (
        <Banner variant="danger" onDismiss={() => setError(null)}>
          {error}
        </Banner>
      )}
      {notes.length > 0 && (
        <Banner variant="warning" onDismiss={() => setNotes([])}>
          {notes.map((n) => (
            <p key={n}>{n}</p>
          ))}
        </Banner>
      )}
      {missing && (
        <Banner variant="info" onDismiss={() => setMissing(null)}>
          {missing}
        </Banner>
      )}
      <LinksPanel projectId={file.project_id} datasetIds={file.datasets.map((d) => d.id)} />
      {reason && <p className="muted">{reason}</p>}
      <ul className="sheet-list">
        {imported.map((s) => {
          const ds = byId.get(s.dataset_id ?? "");
          const enabled = ds?.enabled !== false;
          const mine = busy?.sheet === s.sheet_name;
          return (
            <li key={s.id} className="card sheet-card" data-testid={`sheet-${s.sheet_name}`}>
              <div>
                <strong>{s.sheet_name}</strong>
                <p className="muted">
                  {ds?.row_count ?? s.last_seen_rows ?? 0} rows · {ds?.col_count ?? s.last_seen_cols ?? 0} cols
                </p>
                <span className="badge">Imported</span> {!enabled && <span className="badge">Hidden from analysis</span>}
              </div>
              <div className="sheet-actions">
                {ds && (
                  <button type="button" className="btn ghost" onClick={() => void setEnabled(ds.id, !enabled)}>
                    {enabled ? "Hide from analysis" : "Show in analysis"}
                  </button>
                )}
                <button type="button" className="btn ghost" disabled={!!busy || !readable} title={reason ?? undefined} onClick={() => setRestoring(s)}>
                  {mine && busy?.what === "restore" ? "Restoring…" : "Restore to original"}
                </button>
                <button type="button" className="btn ghost" disabled={!!busy || !readable} title={reason ?? undefined} onClick={() => setDialog({ sheet: s, mode: "settings" })}>
                  {mine && busy?.what === "settings" ? "Re-reading…" : "Settings"}
                </button>
                <button type="button" className="btn ghost" disabled={!!busy} onClick={() => setDeleting(s)}>
                  Delete
                </button>
              </div>
            </li>
          );
        })}
      </ul>
      {waiting.length > 0 && (
        <>
          <h3>Not imported ({waiting.length})</h3>
          <ul className="sheet-list">
            {waiting.map((s) => {
              const empty = s.last_seen_rows === 0;
              const mine = busy?.sheet === s.sheet_name;
              return (
                <li key={s.id} className="card sheet-card" data-testid={`sheet-${s.sheet_name}`}>
                  <div>
                    <strong>{s.sheet_name}</strong>
                    <p className="muted">{sheetSizeText(s)}</p>
                  </div>
                  <button
                    type="button"
                    className="btn secondary"
                    disabled={empty || !!busy || !readable}
                    title={empty ? "This sheet has no rows to import" : (reason ?? undefined)}
                    onClick={() => setDialog({ sheet: s, mode: "import" })}
                  >
                    {mine ? "Reading…" : "Import"}
                  </button>
                </li>
              );
            })}
          </ul>
        </>
      )}
      {dialog && (
        <SheetDialog
          fileId={file.id}
          sheet={dialog.sheet}
          mode={dialog.mode}
          onCancel={() => setDialog(null)}
          onConfirm={(settings) => void importSheet(dialog.sheet, settings, dialog.mode === "settings")}
        />
      )}
      {restoring && (
        <ConfirmModal
          title="Restore to original?"
          message={
            <>
              ORVEN will read {restoring.sheet_name} fresh from the file on disk, replacing this dataset's current rows and columns with what is there now. Nothing is deleted: this is recorded as a new step in History, so you can always come forward again afterward.
            </>
          }
          confirmLabel="Restore to original"
          onConfirm={() => void restore(restoring)}
          onCancel={() => setRestoring(null)}
        />
      )}
      {deleting && (
        <ConfirmModal
          title={`Delete ${deleting.sheet_name}?`}
          message="This removes the dataset read from this sheet. The sheet in your file is not touched."
          confirmLabel="Delete"
          danger
          onConfirm={() => void remove(deleting)}
          onCancel={() => setDeleting(null)}
        />
      )}
    </div>
  );
}

/** "Import: <sheet>" and "Import settings: <sheet>": the three read settings with a live preview. */
function SheetDialog({ fileId, sheet, mode, onCancel, onConfirm }: { fileId: string; sheet: SheetRecord; mode: "import" | "settings"; onCancel: () => void; onConfirm: (s: ImportSettings) => void }) {
  const initial = mode === "settings" ? settingsOf(sheet.import_settings) : {};
  const [headerRows, setHeaderRows] = useState<number>(initial.header_rows ?? 1);
  const [orientation, setOrientation] = useState<"row-major" | "col-major">(initial.orientation ?? "row-major");
  const [encoding, setEncoding] = useState<string>(initial.encoding ?? "");
  const chosenRows = useRef(mode === "settings" && initial.header_rows !== undefined);
  const adopted = useRef(false);
  const [detected, setDetected] = useState<number | null>(null);
  // The preview is a read the backend answers to a POST with the settings; each choice
  // of settings is its own read, and a changed choice drops the answer to the last one.
  const read = useQuery(
    {
      queryKey: ["sheet-preview", fileId, sheet.sheet_name, headerRows, orientation, encoding],
      queryFn: ({ signal }) =>
        api.post("/files/{file_id}/sheets/{sheet_name}/preview", {
          params: { path: { file_id: fileId, sheet_name: sheet.sheet_name } },
          body: { header_rows: headerRows, orientation, encoding: encoding || null },
          signal,
        }),
    },
    queryClient,
  );
  const preview: SheetPreview | null = read.data ?? null;
  const state: "loading" | "ready" | "error" = read.isFetching ? "loading" : read.error ? "error" : "ready";
  const e = read.error;
  const message = e ? (e instanceof ApiError && e.code === "source_unavailable" ? "ORVEN can't reach the original file, so it can't preview this sheet." : e instanceof ApiError && e.status !== 0 && e.message ? e.message : "Couldn't preview this sheet.") : null;

  // The first preview proposes the header rows it found, unless the user already chose.
  const found = read.data?.detected_header_rows;
  useEffect(() => {
    if (!chosenRows.current && !adopted.current && typeof found === "number" && found >= 1 && found <= 4 && found !== headerRows) {
      adopted.current = true;
      setDetected(found);
      setHeaderRows(found);
    }
  }, [found, headerRows]);

  const title = mode === "settings" ? `Import settings: ${sheet.sheet_name}` : `Import: ${sheet.sheet_name}`;
  return (
    <ModalShell
      title={title}
      onClose={onCancel}
      testId="sheet-dialog"
      footer={
        <>
          <button type="button" className="btn secondary" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn primary" onClick={() => onConfirm({ header_rows: headerRows, orientation, encoding: encoding || null })}>
            {mode === "settings" ? "Re-read this sheet" : "Import"}
          </button>
        </>
      }
    >
      {mode === "settings" && <p>Only {sheet.sheet_name} is read again. The other sheets in this file are left exactly as they are.</p>}
      <div className="sheet-settings">
        <label>
          <span className="field-label">Header rows</span>
          <select
            className="select"
            value={headerRows}
            onChange={(e) => {
              chosenRows.current = true;
              setDetected(null);
              setHeaderRows(Number(e.target.value));
            }}
          >
            {[1, 2, 3, 4].map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        <label>
          <span className="field-label">How the data is arranged</span>
          <select className="select" value={orientation} onChange={(e) => setOrientation(e.target.value as "row-major" | "col-major")}>
            <option value="row-major">Rows are records</option>
            <option value="col-major">Columns are records</option>
          </select>
        </label>
        <label>
          <span className="field-label">Text encoding</span>
          <select className="select" value={encoding} onChange={(e) => setEncoding(e.target.value)}>
            {ENCODINGS.map((x) => (
              <option key={x.value} value={x.value}>
                {x.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      {detected !== null && <p className="muted">Auto-detected {detected} header row(s): change it above if that looks wrong.</p>}
      {state === "loading" && <p className="muted">Loading preview…</p>}
      {state === "error" && <p className="entry-error">{message ?? "Preview unavailable."}</p>}
      {state === "ready" && preview && (
        <div className="sheet-preview">
          <p className="muted">
            Preview (first {Math.min(5, preview.sample_rows.length)} rows) · {preview.row_count ?? "?"} rows · {preview.col_count} columns
          </p>
          <table>
            <thead>
              <tr>
                {preview.columns.map((c) => (
                  <th key={c.name}>
                    {c.name}
                    <br />
                    <small className="muted">{c.dtype}</small>
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {preview.sample_rows.slice(0, 5).map((r, i) => (
                <tr key={i}>
                  {preview.columns.map((c) => (
                    <td key={c.name}>{r[c.name] === null || r[c.name] === undefined ? "" : String(r[c.name])}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </ModalShell>
  );
}

import { useState } from "react";
import { ModalShell } from "../../../shared/overlay/ModalShell";
import type { ColumnVerdict } from "../wizard/requests";
import { switchToModel } from "./modelSwitch";

const modelName = (display: string | null | undefined, id: string | null | undefined) => display || id || "";

/** What to do when the file is wider than chat (or ORVEN) can take on this computer. */
export function ColumnLimitDialog({
  verdict,
  onClose,
  onReject,
}: {
  verdict: ColumnVerdict;
  /** The wizard goes on. */
  onClose: () => void;
  /** The file cannot be loaded at all: the wizard closes. */
  onReject: () => void;
}) {
  const [pull, setPull] = useState<{ percent: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [fellBack, setFellBack] = useState<string[] | null>(null);
  const n = verdict.column_count ?? 0;
  const current = modelName(verdict.active_model_display, verdict.active_model);
  const upgrade = modelName(verdict.upgrade_model_display, verdict.upgrade_model);

  const switchModel = async () => {
    if (!verdict.upgrade_model) return;
    setError(null);
    setPull({ percent: 0 });
    const out = await switchToModel(verdict.upgrade_model, upgrade, (p) => setPull({ percent: p }));
    setPull(null);
    if (out.kind === "error") setError(out.message);
    else if (out.fellBack.length > 0) setFellBack(out.fellBack);
    else onClose();
  };

  if (fellBack) {
    return (
      <ModalShell title="This dataset needs a more capable model for chat" onClose={onClose} footer={<button type="button" className="btn primary" onClick={onClose}>Continue</button>}>
        <p>Switched to {upgrade} for chat.</p>
        <p>Some tasks use another model because {upgrade} could not serve them: {fellBack.join(", ")}.</p>
      </ModalShell>
    );
  }

  if (verdict.status === "warn") {
    return (
      <ModalShell
        title="This dataset needs a more capable model for chat"
        onClose={onClose}
        dismissable={pull === null}
        footer={
          <>
            <button type="button" className="btn primary" disabled={pull !== null} onClick={() => void switchModel()}>Switch to {upgrade}</button>
            <button type="button" className="btn secondary" disabled={pull !== null} onClick={onClose}>Upload without chat</button>
            <button type="button" className="btn ghost" disabled={pull !== null} onClick={onClose}>Cancel</button>
          </>
        }
      >
        <p>Your file has {n} columns. Your current model ({current}) can chat about up to {verdict.active_limit ?? 0} columns.</p>
        <p>Switching to {upgrade} lets chat handle up to {verdict.upgrade_limit ?? 0} columns. You can also upload now and turn on chat later. Every other tool works regardless.</p>
        {pull && (
          <div role="status">
            <p>Downloading {upgrade}…</p>
            <div className="progress"><div className="progress-track"><div className="progress-fill" style={{ width: `${Math.max(2, Math.round(pull.percent))}%` }} /></div><span className="progress-text">{Math.round(pull.percent)}%</span></div>
          </div>
        )}
        {error && <p className="wizard-error" role="alert">{error}</p>}
      </ModalShell>
    );
  }

  if (verdict.status === "reject_chat") {
    return (
      <ModalShell
        title="Too many columns for chat on this computer"
        onClose={onClose}
        footer={
          <>
            <button type="button" className="btn primary" onClick={onClose}>Upload anyway</button>
            <button type="button" className="btn ghost" onClick={onClose}>Cancel</button>
          </>
        }
      >
        <p>Your file has {n} columns. On this computer, chat works with up to {verdict.active_limit ?? 0} columns, so chat will be turned off for this dataset.</p>
        <p>Everything else still works fully: Factor Finder, Patterns, Clean, and Predict use every column. To enable chat, remove some columns and re-upload.</p>
      </ModalShell>
    );
  }

  return (
    <ModalShell title="This file has too many columns" onClose={onReject} footer={<button type="button" className="btn primary" onClick={onReject}>Cancel</button>}>
      <p>
        Your file has {n} columns. ORVEN can load up to {verdict.ingest_limit ?? 2000} columns per file. Please remove unused columns in your spreadsheet and try again. If this is a wide research
        file (e.g. columns as records), check whether it transposed correctly.
      </p>
    </ModalShell>
  );
}

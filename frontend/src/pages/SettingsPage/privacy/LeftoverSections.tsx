import { useState } from "react";
import { api, describeError } from "../../../shared/api";
import { ConfirmModal } from "../../../shared/overlay/ConfirmModal";
import { Card } from "./UsageSections";
import {
  counted,
  diskCount,
  diskNote,
  fileRecordsRemovedText,
  leftoverConfirmText,
  leftoverFoundText,
  leftoverLines,
  purgeOutcomeText,
  remainingAfterPurge,
  rowTotal,
  sizeText,
  type LeftoverCheck,
} from "./privacyTexts";

export function LeftoverDataSection() {
  const [check, setCheck] = useState<LeftoverCheck | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [outcome, setOutcome] = useState<string | null>(null);
  const run = async (): Promise<LeftoverCheck | null> => {
    setBusy(true);
    setError(null);
    try {
      const found = (await api.get("/system/orphaned-dataset-rows")) ?? null;
      setCheck(found);
      return found;
    } catch (e) {
      setError(describeError(e) || "Could not check for leftover data. Please try again.");
      return null;
    } finally {
      setBusy(false);
    }
  };
  const purge = async () => {
    if (!check) return;
    setAsking(false);
    setBusy(true);
    try {
      const r = await api.post("/system/orphaned-dataset-rows/purge");
      const after = await run();
      setOutcome(purgeOutcomeText(after ? remainingAfterPurge(check, r?.purged ?? {}, after) : Object.keys(check.orphaned_rows)));
    } catch (e) {
      setError(describeError(e) || "The cleanup did not complete. Checking what remains...");
      await run();
    } finally {
      setBusy(false);
    }
  };
  const note = check ? diskNote(check) : null;
  const disk = check ? diskCount(check) : 0;
  const nothing = check && rowTotal(check) === 0 && disk === 0 && !note && !outcome;
  const lines = check ? leftoverLines(check) : [];
  return (
    <Card title="Leftover data from deleted datasets">
      <p>
        Older ORVEN builds could leave some analysis results and per-dataset metadata behind after a dataset was deleted, even though the delete
        reported success. This checks your registry and your data folder, and removes any rows or saved copies of deleted datasets (undo
        history, uploaded copies) that are still there.
      </p>
      <button type="button" className="btn" disabled={busy} onClick={() => void run()}>
        {busy ? "Checking…" : check ? "Check again" : "Check for leftover data"}
      </button>
      {error && <p className="danger-text">{error}</p>}
      {note && <p role="status" className="warning-text">{note}</p>}
      {check && leftoverFoundText(check) && <p>{leftoverFoundText(check)}</p>}
      {lines.length > 0 && (
        <ul>
          {lines.map((l) => (
            <li key={l}>{l}</li>
          ))}
        </ul>
      )}
      {disk > 0 && <p>{sizeText(check?.disk?.total_bytes ?? 0)} of saved copies of datasets you deleted.</p>}
      {nothing && <p>Nothing found. ORVEN is not holding data for any deleted dataset.</p>}
      {check && (rowTotal(check) > 0 || disk > 0) && !outcome && (
        <button type="button" className="btn danger" disabled={busy} onClick={() => setAsking(true)}>
          Delete now
        </button>
      )}
      {outcome && !(note && outcome.startsWith("Removed.")) && <p role="status">{outcome}</p>}
      {asking && check && (
        <ConfirmModal title="Delete leftover data?" message={leftoverConfirmText(check)} confirmLabel="Delete" danger onConfirm={() => void purge()} onCancel={() => setAsking(false)} />
      )}
    </Card>
  );
}

export function LeftoverFilesSection() {
  const [count, setCount] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const read = async (): Promise<number | null> => {
    const n = (await api.get("/system/orphaned-project-files"))?.count ?? 0;
    setCount(n);
    return n;
  };
  const check = async () => {
    setBusy(true);
    setError(null);
    setText(null);
    try {
      await read();
    } catch (e) {
      setError(describeError(e) || "Could not check for leftover file records. Please try again.");
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    setAsking(false);
    setBusy(true);
    try {
      const r = await api.post("/system/orphaned-project-files/purge");
      const left = (await read()) ?? 0;
      setText(fileRecordsRemovedText(r?.purged ?? 0, left));
    } catch (e) {
      setError(describeError(e) || "The cleanup did not complete. Please try again.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Card title="Leftover file records from deleted projects">
      <p>
        Older ORVEN builds could keep the file list of a project after you deleted it. This counts those records first and removes them only when
        you confirm. Your own files on disk are never touched.
      </p>
      <button type="button" className="btn" disabled={busy} onClick={() => void check()}>
        {busy ? "Checking…" : count === null ? "Check for leftover records" : "Check again"}
      </button>
      {error && <p className="danger-text">{error}</p>}
      {text ? (
        <p role="status">{text}</p>
      ) : count === 0 ? (
        <p>Nothing found.</p>
      ) : count !== null && count > 0 ? (
        <>
          <p>Found {counted(count, "file record")} from deleted projects.</p>
          <button type="button" className="btn danger" disabled={busy} onClick={() => setAsking(true)}>
            Remove now
          </button>
        </>
      ) : null}
      {asking && count !== null && (
        <ConfirmModal
          title="Remove leftover file records?"
          message={`This permanently removes ${counted(count, "file record")} that belonged to projects you already deleted. Your own files on disk are not touched. This cannot be undone.`}
          confirmLabel="Remove"
          danger
          onConfirm={() => void remove()}
          onCancel={() => setAsking(false)}
        />
      )}
    </Card>
  );
}

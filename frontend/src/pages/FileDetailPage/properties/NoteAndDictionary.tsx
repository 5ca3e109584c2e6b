import { useEffect, useRef, useState } from "react";
import { api, ApiError, useApiQuery } from "../../../shared/api";
import { ENGINE_UNREACHABLE_TEXT } from "../../../shared/api/errorMessages";
import { refusalText } from "../../../shared/api";
import { Banner } from "../../../shared/components/Banner";
import { Card, SecondaryButton } from "../../../shared/components/Buttons";

/** The researcher's own note, saved when the field loses focus. */
export function NoteCard({ datasetId }: { datasetId: string }) {
  const saved = useApiQuery("/notes/dataset", { params: { query: { dataset_id: datasetId } } });
  const [text, setText] = useState<string | null>(null);
  const [last, setLast] = useState("");
  const [flash, setFlash] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (saved.data && text === null) {
      setText(saved.data.note);
      setLast(saved.data.note);
    }
  }, [saved.data, text]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const save = async () => {
    if (text === null || text === last) return;
    try {
      await api.post("/notes/dataset", { body: { dataset_id: datasetId, note: text } });
    } catch (e) {
      return setError(e instanceof ApiError && e.status === 0 ? ENGINE_UNREACHABLE_TEXT : refusalText(e, "Save failed. Try again in a moment."));
    }
    setError(null);
    setLast(text);
    setFlash(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setFlash(false), 1800);
  };
  return (
    <Card title="Researcher note" subtitle="Your own words about this dataset, for anything worth remembering next time. Only you see this; it travels with the codebook and Full Report." actions={flash ? <span className="muted">Saved</span> : undefined}>
      <textarea
        className="text-input note-area"
        aria-label="Researcher note"
        placeholder="Add a note. Only you see this, and it travels with the codebook you export."
        value={text ?? ""}
        disabled={text === null}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => void save()}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            setText(last);
          }
        }}
      />
      <p className="muted">Saves automatically when you click away. Press Escape to undo unsaved changes.</p>
      {error && <Banner variant="danger">{error}</Banner>}
    </Card>
  );
}

/** Attaching a REDCap data dictionary to the dataset. */
export function RedcapCard({ datasetId, projectId }: { datasetId: string; projectId: string | null }) {
  const [file, setFile] = useState<File | null>(null);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const [error, setError] = useState(false);
  const attach = async () => {
    if (!file) return;
    setBusy(true);
    setError(false);
    setResult(null);
    const form = new FormData();
    form.append("dataset_id", datasetId);
    if (projectId) form.append("project_id", projectId);
    form.append("file", file);
    try {
      const { data: d } = await api.upload("/ingest/redcap-dictionary", form);
      if (!d) throw new Error("failed");
      setResult(d.applied ? `Applied. Updated ${d.columns_updated} columns and added ${d.labels_written} declared values.` : (d.reason ?? "Could not read that dictionary file."));
    } catch {
      setError(true);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Card title="REDCap data dictionary">
      <p>Attach the companion Data Dictionary CSV REDCap exports alongside your data. ORVEN uses it to fill in each field's real label and its declared answer choices, instead of guessing from column names.</p>
      <div className="timeline-actions">
        <input type="file" accept=".csv" aria-label="Data dictionary file" onChange={(e) => setFile(e.target.files?.[0] ?? null)} />
        <SecondaryButton size="sm" disabled={!file} loading={busy} loadingText="Attaching…" onClick={() => void attach()}>
          Attach
        </SecondaryButton>
      </div>
      {result && <p>{result}</p>}
      {error && <Banner variant="danger">Could not read that dictionary file.</Banner>}
    </Card>
  );
}

import { useEffect, useRef, useState } from "react";
import { api, describeError, type ReplyOf, useApiQuery } from "../../../shared/api";
import { ColumnPicker } from "../../../shared/columns/ColumnPicker";
import { DuplicateRowsTable } from "../../../shared/health/DuplicateRowsTable";
import { InfoTip } from "../../../shared/hints/InfoTip";
import { ModalShell } from "../../../shared/overlay/ModalShell";
import { count } from "../columns/columnsRules";
import { coverageText, keyStatus, suggestionText, type KeyCheck, type KeySuggestion } from "./healthRules";

export function RecordKeysDialog({ dataset, datasetId, columns, label, onClose }: { dataset: string; datasetId: string | null; columns: string[]; label: (c: string) => string; onClose: () => void }) {
  const [suggestions, setSuggestions] = useState<KeySuggestion[] | null>(null);
  const [search, setSearch] = useState<ReplyOf<"post", "/record-keys/suggest">["search"] | null>(null);
  const [dismissed, setDismissed] = useState<Set<string>>(new Set());
  const [live, setLive] = useState<Record<string, KeyCheck>>({});
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const [picked, setPicked] = useState<string[]>([]);
  const [keyLabel, setKeyLabel] = useState("");
  const [shownRows, setShownRows] = useState<string | null>(null);
  const ids = { dataset_name: dataset, dataset_id: datasetId };
  const closeButton = useRef<HTMLButtonElement>(null);

  const byDataset = { dataset_name: dataset, ...(datasetId ? { dataset_id: datasetId } : {}) };
  const read = useApiQuery("/record-keys", { params: { query: byDataset } });
  const reply = read.data ?? null;
  const { reload: load } = read;
  const shownError = error ?? (read.error ? describeError(read.error, "Could not load record keys.") : null);

  useEffect(() => {
    api.post("/record-keys/suggest", { body: { dataset_name: dataset, dataset_id: datasetId } }).then(
      (found) => {
        setSuggestions(found.suggestions);
        setSearch(found.search);
      },
      // Without suggestions the dialog offers the keys declared and the picker.
      () => setSuggestions([]),
    );
  }, [dataset, datasetId]);

  const check = async () => {
    setChecking(true);
    try {
      const b = await api.post("/record-keys/check", { body: ids });
      setLive(Object.fromEntries(b.results.map((r) => [r.key_id, r])));
    } catch (e) {
      setError(describeError(e, "Could not check the record keys."));
    } finally {
      setChecking(false);
    }
  };
  const declare = async (cols: string[], lbl: string | null) => {
    try {
      await api.post("/record-keys", { body: { ...ids, columns: cols, label: lbl } });
      load();
      await check();
    } catch (e) {
      setError(describeError(e, "Could not declare this key."));
    }
  };
  const remove = async (id: string) => {
    try {
      await api.delete("/record-keys", { params: { query: { dataset_name: dataset, key_id: id, ...(datasetId ? { dataset_id: datasetId } : {}) } } });
      load();
    } catch (e) {
      setError(describeError(e, "Could not remove this key."));
    }
  };

  const keys = reply?.keys ?? [];
  const last = Object.fromEntries((reply?.last_check?.keys ?? []).map((k) => [k.key_id, k]));
  // A suggestion already declared as a key is not offered again.
  const declared = new Set(keys.map((k) => [...k.columns].sort().join("\u0000")));
  const open = (suggestions ?? []).filter((s) => !dismissed.has(s.columns.join("\u0000")) && !declared.has([...s.columns].sort().join("\u0000")));
  const loading = reply === null || suggestions === null;

  return (
    <ModalShell
      title={
        <>
          Record keys{" "}
          <InfoTip label="About record keys">
            Two or more columns that together identify one record: like first name, last name and date of birth. Each column alone can repeat; the combination shouldn't.
            {reply?.null_policy_text ? ` ${reply.null_policy_text}` : ""}
          </InfoTip>
        </>
      }
      onClose={onClose}
      testId="record-keys"
      initialFocusRef={closeButton}
      footer={
        <button ref={closeButton} type="button" className="btn secondary" onClick={onClose}>
          Close
        </button>
      }
    >
      <p>Declare the columns that identify a record here, and ORVEN checks for rows that collide on ingest, on append, and on file refresh.</p>
      {shownError && <p role="alert" className="cp-error">{shownError}</p>}
      {keys.map((k) => {
        const result = live[k.id] ?? last[k.id];
        const status = keyStatus(result, label);
        return (
          <div key={k.id} className="cp-key">
            <strong>{k.columns.map(label).join(" + ")}</strong> {k.label && <span className="muted">{k.label}</span>}
            <p className={`cp-tone-${status.tone}`}>{status.text}</p>
            <button type="button" className="btn ghost size-sm" aria-label={`Remove the ${k.columns.join(" + ")} record key`} onClick={() => void remove(k.id)}>
              {" "}Remove
            </button>
            {live[k.id]?.duplicate_rows?.length ? (
              <>
                <button type="button" className="btn ghost size-sm" onClick={() => setShownRows((s) => (s === k.id ? null : k.id))}>
                  {shownRows === k.id ? "Hide the rows" : "Show the rows"}
                </button>
                {shownRows === k.id && <DuplicateRowsTable rows={live[k.id].duplicate_rows ?? []} keyColumns={k.columns} truncated={live[k.id].duplicate_rows_truncated} />}
              </>
            ) : null}
          </div>
        );
      })}
      {keys.length > 0 && (
        <button type="button" className="btn secondary size-sm" disabled={checking} onClick={() => void check()}>
          {checking ? "Checking…" : "Check now"}
        </button>
      )}
      {open.map((s) => (
        <div key={s.columns.join("+")} className="cp-key">
          <p>{suggestionText(s, label)}</p>
          {(s.incomplete_rows ?? 0) > 0 && <p className="muted">{count(s.incomplete_rows ?? 0, "row")} have a missing value in one of these columns.</p>}
          {coverageText(search, columns.length) && <p className="muted">{coverageText(search, columns.length)}</p>}
          <button type="button" className="btn primary size-sm" onClick={() => void declare(s.columns, null)}>
            Yes, use this
          </button>
          <button type="button" className="btn ghost size-sm" onClick={() => setDismissed((d) => new Set(d).add(s.columns.join("\u0000")))}>
            No thanks
          </button>
        </div>
      ))}
      {!loading && keys.length === 0 && open.length === 0 && <p>Nothing obvious stood out, but you can pick the columns yourself below.</p>}
      {!picking ? (
        <button type="button" className="btn ghost size-sm" onClick={() => setPicking(true)}>
          {keys.length ? "+ Declare a different key" : "+ Pick the columns yourself"}
        </button>
      ) : (
        <div className="cp-key-form">
          <ColumnPicker label="Columns that together identify one record" columns={columns} selected={picked} onChange={setPicked} />
          <input value={keyLabel} placeholder='Optional label, e.g. "participant key"' onChange={(e) => setKeyLabel(e.target.value)} />
          {picked.length === 1 && <p className="muted">Pick at least one more column: a single column is checked elsewhere (Columns).</p>}
          <button type="button" className="btn ghost size-sm" onClick={() => setPicking(false)}>
            Cancel
          </button>
          <button
            type="button"
            className="btn primary size-sm"
            disabled={picked.length < 2}
            onClick={() => {
              setPicking(false);
              void declare(picked, keyLabel.trim() || null);
              setPicked([]);
              setKeyLabel("");
            }}
          >
            Declare this key
          </button>
        </div>
      )}
    </ModalShell>
  );
}

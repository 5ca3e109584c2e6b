import { useEffect, useState } from "react";
import { apiJson } from "../../shared/api";
import { ModalShell } from "../../shared/overlay/ModalShell";
import { useToast } from "../../shared/toast/ToastContext";

type Choice = "number" | "table" | "text";
const NOTE_LIMIT = 4000;
const TABLE_LIMIT = 12;

interface DescribedColumn {
  name: string;
  mean?: number | null;
}

const NUMERIC_STATS: [string, string][] = [
  ["mean", "Average"],
  ["median", "Median"],
  ["min", "Minimum"],
  ["max", "Maximum"],
  ["count", "Count"],
  ["missing", "Missing"],
];
const OTHER_STATS: [string, string][] = [
  ["unique", "Unique values"],
  ["count", "Count"],
  ["missing", "Missing"],
  ["top_freq", "Most common count"],
];

function useColumns(datasetName: string | null, on: boolean) {
  const [state, setState] = useState<{ columns: DescribedColumn[] | null; failed: boolean }>({ columns: null, failed: false });
  useEffect(() => {
    if (!on || !datasetName) return;
    let live = true;
    apiJson<{ columns?: DescribedColumn[] }>(`/describe?dataset_name=${encodeURIComponent(datasetName)}`)
      .then((env) => live && setState({ columns: env.data?.columns ?? [], failed: false }))
      .catch(() => live && setState({ columns: null, failed: true }));
    return () => {
      live = false;
    };
  }, [datasetName, on]);
  return state;
}

/** The "Add" button and its dialogs for a key number, a table and a text note. */
export function AddPanel({ boardId, datasetName, disabled, onAdded }: { boardId: string; datasetName: string | null; disabled?: boolean; onAdded: () => void }) {
  const { toast } = useToast();
  const [open, setOpen] = useState(false);
  const [choice, setChoice] = useState<Choice | null>(null);
  const { columns, failed } = useColumns(datasetName, choice === "number" || choice === "table");
  const [column, setColumn] = useState("");
  const [stat, setStat] = useState("");
  const [label, setLabel] = useState("");
  const [picked, setPicked] = useState<string[]>([]);
  const [title, setTitle] = useState("");
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);

  const numeric = columns?.find((c) => c.name === column)?.mean != null;
  const stats = numeric ? NUMERIC_STATS : OTHER_STATS;

  const close = () => {
    setChoice(null);
    setOpen(false);
    setColumn("");
    setStat("");
    setLabel("");
    setPicked([]);
    setTitle("");
    setNote("");
  };

  const add = async (panel: Record<string, unknown>) => {
    setBusy(true);
    try {
      await apiJson(`/dashboards/${encodeURIComponent(boardId)}/panels`, { method: "POST", body: JSON.stringify({ panel }) });
      close();
      onAdded();
    } catch (e) {
      toast({ variant: "error", message: e instanceof Error && e.message ? e.message : "Could not save panel." });
    } finally {
      setBusy(false);
    }
  };

  const submit = () => {
    if (choice === "number" && datasetName && column) {
      const s = stat || stats[0][0];
      void add({ kind: "number", title: label.trim() || `${stats.find(([k]) => k === s)?.[1] ?? s} of ${column}`, number: { dataset_name: datasetName, column, stat: s, label: label.trim() || null }, layout: { w: 3, h: 2 } });
    } else if (choice === "table" && datasetName && picked.length) {
      void add({ kind: "table", title: "Table", table: { dataset_name: datasetName, columns: picked }, layout: { w: 6, h: 4 } });
    } else if (choice === "text" && note.trim()) {
      void add({ kind: "text", title: title.trim() || null, text: { body: note.trim() }, layout: { w: 6, h: 3 } });
    }
  };

  const ready = (choice === "number" && !!column) || (choice === "table" && picked.length > 0) || (choice === "text" && !!note.trim());

  return (
    <>
      <button type="button" className="btn primary size-sm" disabled={disabled} onClick={() => setOpen(true)}>
        Add
      </button>
      {open ? (
        <ModalShell
          title={choice === "number" ? "Key number" : choice === "table" ? "Table" : choice === "text" ? "Text note" : "Add to this board"}
          onClose={close}
          footer={
            <>
              <button type="button" className="btn" onClick={close}>
                Cancel
              </button>
              {choice ? (
                <button type="button" className="btn primary" disabled={!ready || busy} onClick={submit}>
                  Add
                </button>
              ) : null}
            </>
          }
        >
          {!choice ? (
            <div className="dash-add-choices">
              <button type="button" className="btn" onClick={() => setChoice("number")}>
                <strong>Key number</strong> <span>One statistic, front and center</span>
              </button>
              <button type="button" className="btn" onClick={() => setChoice("table")}>
                <strong>Table</strong> <span>A small selected-columns summary</span>
              </button>
              <button type="button" className="btn" onClick={() => setChoice("text")}>
                <strong>Text note</strong> <span>Record what a finding means</span>
              </button>
            </div>
          ) : null}
          {choice === "number" || choice === "table" ? (
            !datasetName ? (
              <p className="dash-note">{choice === "number" ? "Open a dataset first to add a key number." : "Open a dataset first to add a table."}</p>
            ) : failed ? (
              <p className="dash-error">Couldn't load columns</p>
            ) : !columns ? (
              <p className="dash-note">Loading…</p>
            ) : choice === "number" ? (
              <div className="dash-form">
                <label>
                  Column
                  <select value={column} onChange={(e) => { setColumn(e.target.value); setStat(""); }}>
                    <option value="">Choose…</option>
                    {columns.map((c) => (
                      <option key={c.name} value={c.name}>{c.name}</option>
                    ))}
                  </select>
                </label>
                <label>
                  Statistic
                  <select value={stat || stats[0][0]} onChange={(e) => setStat(e.target.value)}>
                    {stats.map(([k, l]) => (
                      <option key={k} value={k}>{l}</option>
                    ))}
                  </select>
                </label>
                <label>
                  Label (optional)
                  <input value={label} placeholder="Average age" onChange={(e) => setLabel(e.target.value)} />
                </label>
              </div>
            ) : (
              <div className="dash-form">
                <p className="dash-note">{picked.length} of {TABLE_LIMIT} columns selected</p>
                {columns.map((c) => {
                  const on = picked.includes(c.name);
                  return (
                    <label key={c.name} className="dash-check">
                      <input type="checkbox" checked={on} disabled={!on && picked.length >= TABLE_LIMIT} onChange={() => setPicked(on ? picked.filter((n) => n !== c.name) : [...picked, c.name])} />
                      {c.name}
                    </label>
                  );
                })}
              </div>
            )
          ) : null}
          {choice === "text" ? (
            <div className="dash-form">
              <label>
                Title (optional)
                <input value={title} onChange={(e) => setTitle(e.target.value)} />
              </label>
              <label>
                Note
                <textarea
                  value={note}
                  maxLength={NOTE_LIMIT}
                  rows={6}
                  placeholder="Record what a finding means, or add context for anyone viewing this board."
                  onChange={(e) => setNote(e.target.value.slice(0, NOTE_LIMIT))}
                />
              </label>
              <span className="dash-note">{note.length}/{NOTE_LIMIT}</span>
            </div>
          ) : null}
        </ModalShell>
      ) : null}
    </>
  );
}

import { useState } from "react";
import { historyLines, type HistoryEntry } from "./janitorRules";

/** "Cleaning History": the steps in effect, with undo, redo and reset. */
export function HistoryPanel({
  history,
  canRedo,
  label,
  onUndo,
  onRedo,
  onReset,
}: {
  history: HistoryEntry[];
  canRedo: boolean;
  label: (column: string) => string;
  onUndo: () => void;
  onRedo: () => void;
  onReset: () => void;
}) {
  const [open, setOpen] = useState(true);
  const [sure, setSure] = useState(false);
  const [expanded, setExpanded] = useState<number | null>(null);
  const lines = historyLines(history);
  const last = lines[lines.length - 1];
  const undoTip = last ? `Undo last: ${last.label}${last.column ? ` (${label(last.column)})` : ""}` : undefined;
  return (
    <section className="janitor-history" aria-label="Cleaning History">
      <button type="button" className="janitor-history-toggle" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {open ? "▾" : "▸"} Cleaning History ({history.length})
      </button>
      {open && (
        <>
          {lines.length === 0 ? (
            <p className="janitor-muted">No operations applied yet.</p>
          ) : (
            <ol className="janitor-history-list">
              {lines.map((l, i) => (
                <li key={String(l.entries[0].id)} data-testid="history-line">
                  <span className="janitor-time">{l.at}</span> <span>{l.label}</span>
                  {l.column && <span className="janitor-muted"> · {label(l.column)}</span>}
                  {l.batch && (
                    <button type="button" className="link-button" onClick={() => setExpanded(expanded === i ? null : i)}>
                      {expanded === i ? "hide columns" : "show columns"}
                    </button>
                  )}
                  {l.batch && expanded === i && (
                    <ul>
                      {l.entries.map((e) => (
                        <li key={String(e.id)}>{typeof e.params?.column_name === "string" ? label(e.params.column_name) : ""}</li>
                      ))}
                    </ul>
                  )}
                </li>
              ))}
            </ol>
          )}
          <div className="janitor-history-actions">
            <button type="button" className="btn secondary" title={undoTip} disabled={lines.length === 0} onClick={onUndo}>
              Undo last
            </button>
            <button type="button" className="btn secondary" disabled={!canRedo} onClick={onRedo}>
              Redo
            </button>
            {sure ? (
              <span className="janitor-sure">
                Sure?{" "}
                <button
                  type="button"
                  className="btn danger"
                  onClick={() => {
                    setSure(false);
                    onReset();
                  }}
                >
                  Yes
                </button>{" "}
                <button type="button" className="btn secondary" onClick={() => setSure(false)}>
                  No
                </button>
              </span>
            ) : (
              <button type="button" className="btn secondary" disabled={history.length === 0} onClick={() => setSure(true)}>
                Reset to original
              </button>
            )}
          </div>
        </>
      )}
    </section>
  );
}

import { useState } from "react";
import type { DatasetFlagsState } from "../../shared/flags";
import { plural } from "./tools/CalculateTool";
import { ToolCard } from "./tools/ToolCard";

/** The note on upload alerts hidden because the data changed since the upload. */
export function staleAlertsNote(n: number): string | null {
  if (n <= 0) return null;
  return `${plural(n, "data-quality alert")} found when this file was uploaded ${n === 1 ? "is" : "are"} hidden because the data has changed since then, so ${n === 1 ? "it" : "they"} may no longer be accurate.`;
}

/** "Dismissed flags": the values the user reviewed and kept, with the page's undo. */
export function DismissedFlags({ flags, label }: { flags: DatasetFlagsState; label: (c: string) => string }) {
  const [all, setAll] = useState(false);
  const [undoing, setUndoing] = useState(false);
  const note = staleAlertsNote(flags.staleIngestAlerts);
  if (flags.dismissed.length === 0) return note ? <p className="janitor-muted">{note}</p> : null;
  const shown = all ? flags.dismissed : flags.dismissed.slice(0, 3);
  return (
    <>
      {note && <p className="janitor-muted">{note}</p>}
      <ToolCard
        id="janitor-dismissed-card"
        title="Dismissed flags"
        description="Values you reviewed and kept as-is"
        help="A dismissed flag stays off the list: it will not be flagged again on this cell until it changes. Undo reverses the most recent change to this dataset, so it only puts a flag back if the dismissal was the last thing you did."
        badge={flags.dismissed.length}
      >
        <ul>
          {shown.map((f) => (
            <li key={`${f.row_key}-${f.column}-${f.rule_id}`}>
              {label(f.column)}: {f.reason}
            </li>
          ))}
        </ul>
        <button
          type="button"
          className="btn"
          disabled={undoing}
          onClick={async () => {
            setUndoing(true);
            await flags.undoDismissal();
            setUndoing(false);
            flags.reload();
          }}
        >
          {undoing ? "Undoing…" : "Undo"}
        </button>
        {!all && flags.dismissed.length > 3 && (
          <button type="button" className="btn link" onClick={() => setAll(true)}>
            show all {flags.dismissed.length} dismissed values
          </button>
        )}
      </ToolCard>
    </>
  );
}

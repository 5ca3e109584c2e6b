import { useState } from "react";
import { useApiQuery } from "../api";
import { InfoTip } from "../hints/InfoTip";
import { SignalWhenThenCard } from "./SignalWhenThenCard";
import { correctionText, groupByConditions, type SignalFinding } from "./signalText";

const FIRST_SHOWN = 3;

/** The findings the user dismissed on the Patterns page this session. */
function dismissedIds(dataset: string): Set<string> {
  try {
    const list = JSON.parse(sessionStorage.getItem(`orven-signal-dismissed-${dataset}`) ?? "[]") as unknown;
    return new Set(Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : []);
  } catch {
    return new Set();
  }
}

interface Props {
  dataset: string;
  /** The outcome column whose groups are shown. */
  target: string;
  /** The outcome as the page names it. */
  outcomeLabel?: string;
  displayName?: (column: string) => string;
  /** The label of a column's value, when the dataset has one. */
  valueLabel?: (column: string, value: unknown) => string | null;
}

/** Factor Finder's "Groups that stand out": the automatic pattern search's groups for one outcome, behind a toggle. */
export function GroupsThatStandOutPanel({ dataset, target, outcomeLabel, displayName, valueLabel }: Props) {
  const [open, setOpen] = useState(false);
  const [all, setAll] = useState(false);
  const cached = useApiQuery("/signal/discover/cached", { params: { query: { dataset_name: dataset } } });
  // No stored search (or none readable): the ranking stands without this section.
  const reply = cached.error ? null : (cached.data ?? null);
  if (!reply || reply.status !== "done" || !("findings" in reply)) return null;
  const dismissed = dismissedIds(dataset);
  const findings: SignalFinding[] = (reply.findings ?? []).filter((f) => f.target === target && !dismissed.has(f.id));
  const groups = groupByConditions(findings).sort((a, b) => b.severity - a.severity);
  if (!groups.length) return null;
  const shown = all ? groups : groups.slice(0, FIRST_SHOWN);
  return (
    <section className="signal-groups-panel box">
      <button type="button" className="link-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {`Groups that stand out on ${outcomeLabel ?? target} (${groups.length})`}
      </button>
      {open && (
        <div className="signal-groups">
          {shown.map((g) => (
            <div key={g.key} className="signal-group-card">
              <SignalWhenThenCard findings={g.findings} displayName={displayName} valueLabel={valueLabel} />
            </div>
          ))}
          {!all && groups.length > FIRST_SHOWN && (
            <button type="button" className="link-button" onClick={() => setAll(true)}>
              {`Show all ${groups.length}`}
            </button>
          )}
          {reply.meta && (
            <p className="signal-muted">
              Corrected for how many groups ORVEN checked <InfoTip label="How the p-values were corrected">{correctionText(reply.meta)}</InfoTip>
            </p>
          )}
        </div>
      )}
    </section>
  );
}

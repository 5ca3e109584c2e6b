import { ArrowDown, ArrowUp } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import { relativeTime } from "../../shared/format/dates";
import { conditionText, effectText, severityColour, type SignalFinding } from "../../shared/signals";
import { formatP } from "../../shared/stats/format";
import { canScopeToGroup, scopeToGroup } from "../../shared/signals/analyseGroup";
import { askInChat } from "../../shared/signals/askInChat";
import { needsRepin, pinnedStaleText, severityLabel, valueText } from "./boardRules";

type Change = { sentence?: string | null; applied_at?: string | null } | null | undefined;

interface PinnedSignal {
  finding?: (SignalFinding & { direction?: string }) | null;
  dataset_id?: string | null;
  dataset_name?: string | null;
  withheld?: boolean;
  withheld_notice?: string | null;
}

/** A pinned pattern: severity, headline, group chips, the ways on, and why it was found. */
export function SignalCard({
  signal,
  stale,
  lastChange,
  activeDataset,
  setActiveDataset,
}: {
  signal: PinnedSignal | null | undefined;
  stale?: boolean;
  lastChange?: Change;
  activeDataset?: string | null;
  setActiveDataset?: (name: string) => void;
}) {
  const navigate = useNavigate();
  const [why, setWhy] = useState(false);
  const [scopeError, setScopeError] = useState<string | null>(null);
  if (signal?.withheld) return <p className="dash-note">{signal.withheld_notice}</p>;
  const f = signal?.finding;
  if (!f) return <p className="dash-text">Pattern</p>;
  const severity = typeof f.severity === "number" ? f.severity : 0;
  const up = f.direction ? f.direction === "above" : (f.effect_size ?? 0) > 0;
  const effect = effectText(f);
  const labels = (f.conditions ?? []).map((c) => c.label ?? conditionText(c));
  const datasetName = signal?.dataset_name;
  const datasetId = signal?.dataset_id;
  const analyse = async () => {
    if (!datasetName || !datasetId) return;
    setScopeError(null);
    // The group is a filter of the pattern's own dataset, so that dataset is opened first.
    if (datasetName !== activeDataset) setActiveDataset?.(datasetName);
    const problem = await scopeToGroup(f, datasetName, datasetId);
    if (problem) setScopeError(problem);
    else navigate("/describe");
  };
  return (
    <div className="dash-pinned">
      <div className={`dash-severity ${severityColour(severity)}`} aria-hidden>
        <span style={{ width: `${Math.round(Math.min(1, Math.max(0, severity)) * 100)}%` }} />
      </div>
      <p className="dash-note">{severityLabel(severity)}</p>
      <p className="dash-text">{f.headline ?? "Pattern"}</p>
      <div className="signals-chips-row">
        {typeof f.group_size === "number" ? (
          <span className="signals-size">
            {f.group_size.toLocaleString()}
            {typeof f.population_size === "number" ? ` of ${f.population_size.toLocaleString()}` : ""} rows
          </span>
        ) : null}
        {f.sibling_context?.localized ? <span className="signals-only">Only this group</span> : null}
        <span title={effect.tip}>
          {up ? <ArrowUp aria-label="above" size={12} /> : <ArrowDown aria-label="below" size={12} />} {effect.text}
        </span>
      </div>
      {labels.length ? (
        <button type="button" className="btn ghost size-sm" onClick={() => askInChat(navigate, `show me rows where ${labels.join(" and ")}`)}>
          Explore these rows →
        </button>
      ) : null}
      {datasetName && datasetId && canScopeToGroup(f) ? (
        <button type="button" className="btn ghost size-sm" title="Filter your rows to this group and open Statistics" onClick={() => void analyse()}>
          Analyse this group →
        </button>
      ) : null}
      {scopeError ? (
        <p className="dash-error" role="alert">
          {scopeError}
        </p>
      ) : null}
      {f.detail ? (
        <>
          <button type="button" className="btn ghost size-sm" aria-expanded={why} onClick={() => setWhy(!why)}>
            {why ? "▲ less" : "▼ why"}
          </button>
          {why ? <p className="dash-note">{f.detail}</p> : null}
        </>
      ) : null}
      {stale ? <p className="dash-note warning">{pinnedStaleText("pattern", lastChange, relativeTime)}</p> : null}
    </div>
  );
}

interface PinnedPair {
  title?: string | null;
  description?: string | null;
  insight_type?: string | null;
  col_a?: string | null;
  col_b?: string | null;
  p_adjusted?: number | null;
  n?: number | null;
  effect?: number | null;
  effect_measure?: string | null;
  withheld?: boolean;
  withheld_notice?: string | null;
}

/** A pinned pair as it was kept when pinned (as the page sent it), each field taken when
 * it has its type; a withheld pair carries only why it is withheld. */
export function pinnedPair(body: Record<string, unknown>): PinnedPair {
  const text = (v: unknown) => (typeof v === "string" ? v : null);
  const number = (v: unknown) => (typeof v === "number" ? v : null);
  if (body.withheld === true) return { withheld: true, withheld_notice: text(body.withheld_notice) };
  return {
    title: text(body.title),
    description: text(body.description),
    insight_type: text(body.insight_type),
    col_a: text(body.col_a),
    col_b: text(body.col_b),
    p_adjusted: number(body.p_adjusted),
    n: number(body.n),
    effect: number(body.effect),
    effect_measure: text(body.effect_measure),
  };
}

/** The numbers of a pinned pair: p, n and its effect size when kept. */
export function pairNumbers(f: PinnedPair): string {
  const parts: string[] = [];
  if (typeof f.p_adjusted === "number") parts.push(`p ${formatP(f.p_adjusted) ?? "= -"}`);
  if (typeof f.n === "number") parts.push(`n = ${f.n.toLocaleString()}`);
  if (f.effect_measure && typeof f.effect === "number") parts.push(`${f.effect_measure.replace(/_/g, " ")} = ${valueText(f.effect)}`);
  return parts.join(" · ");
}

/** A pinned pair: its title, test, columns and numbers. */
export function FindingCard({ finding: f, stale, lastChange }: { finding: PinnedPair | null | undefined; stale?: boolean; lastChange?: Change }) {
  if (f?.withheld) return <p className="dash-note">{f.withheld_notice}</p>;
  if (!f) return <p className="dash-text">Pinned finding</p>;
  const numbers = pairNumbers(f);
  return (
    <div className="dash-pinned">
      <p className="dash-text">{f.title || f.description || "Pinned finding"}</p>
      {f.insight_type ? <p className="dash-note">{f.insight_type.replace(/_/g, " ")}</p> : null}
      {f.col_a && f.col_b ? <p className="dash-note">{`${f.col_a} × ${f.col_b}`}</p> : null}
      {numbers ? <p className="dash-note">{numbers}</p> : null}
      {needsRepin(f) ? <p className="dash-note">Pinned before effect sizes were kept. Re-pin to see one.</p> : null}
      {stale ? <p className="dash-note warning">{pinnedStaleText("finding", lastChange, relativeTime)}</p> : null}
    </div>
  );
}

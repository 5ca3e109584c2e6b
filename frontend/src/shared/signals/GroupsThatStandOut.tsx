import { InfoTip } from "../hints/InfoTip";
import { SignalWhenThenCard } from "./SignalWhenThenCard";
import { correctionText, effectText, groupByConditions, pText, type SignalFinding, type SignalMeta } from "./signalText";

interface Props {
  findings: SignalFinding[];
  meta: SignalMeta | null;
  displayName?: (column: string) => string;
  /** At most this many condition sets are listed. */
  limit?: number;
}

/** Groups of rows whose outcome stands out, with the correction they survived: the piece Factor Finder mounts. */
export function GroupsThatStandOut({ findings, meta, displayName, limit = 5 }: Props) {
  const groups = groupByConditions(findings).sort((a, b) => b.severity - a.severity).slice(0, limit);
  if (groups.length === 0) {
    return <p className="signal-muted">No patterns strong enough to report. Patterns only surfaces subgroup effects that survive statistical correction: silence is a valid answer.</p>;
  }
  return (
    <div className="signal-groups">
      {meta && (
        <p className="signal-muted">
          p-values adjusted for {(meta.n_tested ?? 0).toLocaleString("en-US")} subgroups {meta.n_evaluated != null ? "searched" : "tested"}{" "}
          <InfoTip label="How the p-values were corrected">{correctionText(meta)}</InfoTip>
        </p>
      )}
      {groups.map((g) => {
        const top = g.findings[0];
        const effect = effectText(top);
        return (
          <div key={g.key} className="signal-group-card">
            <SignalWhenThenCard findings={g.findings} displayName={displayName} />
            <p className="signal-muted">
              {g.group_size.toLocaleString("en-US")} of {g.population_size.toLocaleString("en-US")} rows ·{" "}
              <span title={effect.tip}>{effect.text}</span> · p (adj) {pText(top.p_adjusted)}
            </p>
          </div>
        );
      })}
    </div>
  );
}

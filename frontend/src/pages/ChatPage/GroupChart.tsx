import { useNavigate } from "react-router";
import { recordOf } from "../../shared/api/checked";
import { formatNumber } from "../../shared/format/numbers";
import { setPendingAction } from "../../shared/pendingAction";
import type { ChatMessage } from "./answerRules";

const AGG: Record<string, string> = { avg: "mean", sum: "sum", count: "count", min: "min", max: "max" };

/** Bars of a group comparison's table: one per group that has a value. */
export function GroupChart({ message }: { message: ChatMessage }) {
  const navigate = useNavigate();
  const table = message.tableData;
  if (!table || table.columns.length < 2) return null;
  const [groupCol, valueCol] = table.columns;
  const bars = table.rows.filter((r) => typeof r[1] === "number").map((r) => ({ label: r[0] === null ? "(blank)" : String(r[0]), value: r[1] as number }));
  const hidden = message.suppression?.suppressed_count ?? table.rows.length - bars.length;
  const top = Math.max(...bars.map((b) => Math.abs(b.value)), 1e-12);
  const used = message.columnsUsed ?? [];
  const op = recordOf(message.answerFacts).op;
  return (
    <figure className="chat-distribution">
      <figcaption>
        {valueCol} by {groupCol}
      </figcaption>
      {!bars.length && <p className="muted">Every group here was suppressed: nothing to chart.</p>}
      {bars.map((b) => (
        <div key={b.label} className="chat-bar-row" title={`${b.label}: ${formatNumber(b.value)}`}>
          <span className="chat-bar-label">{b.label}</span>
          <span className="chat-bar" style={{ width: `${Math.max(2, (Math.abs(b.value) / top) * 100)}%` }} />
          <span className="chat-bar-count">{formatNumber(b.value)}</span>
        </div>
      ))}
      {hidden > 0 && bars.length > 0 && (
        <p className="muted">{`${hidden} group(s) not shown (small-cell suppression). Primary suppression only: a suppressed value can be derived from the other groups shown and the total.`}</p>
      )}
      {table.truncated && <p className="muted">Chart drawn from a saved partial result. There were more groups originally than were saved.</p>}
      {bars.length > 0 && message.answeredDataset && used.length > 0 && (
        <button
          type="button"
          onClick={() => {
            setPendingAction("charts", {
              dataset_name: message.answeredDataset,
              dataset_id: message.answeredDatasetId ?? undefined,
              chart_type: "bar",
              x: used[1] ?? groupCol,
              y: used[0],
              agg: AGG[typeof op === "string" ? op : ""] ?? "mean",
            });
            navigate("/charts");
          }}
        >
          Open in Charts
        </button>
      )}
    </figure>
  );
}

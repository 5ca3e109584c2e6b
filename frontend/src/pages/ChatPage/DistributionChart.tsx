import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { apiJson } from "../../shared/api";
import { setPendingAction } from "../../shared/pendingAction";

interface Bar {
  label: string;
  count: number;
}

/** The distribution of the column an answer is about, with a way into Charts. */
export function DistributionChart({ dataset, datasetId, column }: { dataset: string; datasetId?: string | null; column: string }) {
  const [bars, setBars] = useState<Bar[] | null>(null);
  const navigate = useNavigate();
  useEffect(() => {
    let live = true;
    apiJson<{ dist?: Bar[]; items?: Bar[] }>(`/charts/column-distribution?dataset_name=${encodeURIComponent(dataset)}&column=${encodeURIComponent(column)}`)
      .then((body) => live && setBars(body.data?.dist ?? body.data?.items ?? []))
      // A chart that cannot be drawn is simply left out under the answer.
      .catch(() => live && setBars(null));
    return () => {
      live = false;
    };
  }, [dataset, column]);
  if (bars === null) return null;
  if (!bars.length) return <p className="muted">No distribution available.</p>;
  const top = Math.max(...bars.map((b) => b.count), 1);
  return (
    <figure className="chat-distribution">
      <figcaption>Distribution of {column}</figcaption>
      {bars.map((b) => (
        <div key={b.label} className="chat-bar-row" title={`${b.label}: ${b.count}`}>
          <span className="chat-bar-label">{b.label}</span>
          <span className="chat-bar" style={{ width: `${Math.max(2, (b.count / top) * 100)}%` }} />
          <span className="chat-bar-count">{b.count}</span>
        </div>
      ))}
      <button
        type="button"
        onClick={() => {
          setPendingAction("charts", { dataset_name: dataset, ...(datasetId ? { dataset_id: datasetId } : {}), chart_type: "histogram", x: column });
          navigate("/charts");
        }}
      >
        Open in Charts
      </button>
    </figure>
  );
}

import { useState } from "react";
import { api, useApiQuery, type ReplyOf } from "../../shared/api";
import { cellText } from "./answerRules";
import { type GroupSource, qualifies } from "./groupSource";

type Rows = ReplyOf<"get", "/datasets/{dataset_id}/group-rows">;

/** Buttons that open the source rows behind each group's number. */
export function GroupSourceRows({ datasetId, source, rows, comparison }: { datasetId: string; source: GroupSource; rows: unknown[][]; comparison: boolean }) {
  const [open, setOpen] = useState<{ value: unknown; state: "loading" | "failed" | Rows } | null>(null);
  // Without the counts no buttons are offered; the answer stands as it is.
  const read = useApiQuery("/datasets/{dataset_id}/group-counts", {
    params: { path: { dataset_id: datasetId }, query: { column: source.column, measure: source.measure || undefined, from_table: source.fromTable || undefined } },
  });
  const counts = read.error || !read.data ? null : read.data.groups;

  if (!counts) return null;
  const offered = rows.filter((row) => {
    if (!qualifies(row, comparison)) return false;
    const n = row[row.length - 1];
    const found = counts.find((c) => c.value === row[0]);
    return !!found && (found.count === n || found.measured === n);
  });
  if (!offered.length) return null;

  const show = async (value: unknown) => {
    setOpen({ value, state: "loading" });
    try {
      const found = await api.get("/datasets/{dataset_id}/group-rows", {
        params: { path: { dataset_id: datasetId }, query: { column: source.column, limit: 500, value: value !== null ? String(value) : undefined } },
      });
      setOpen({ value, state: found });
    } catch {
      setOpen({ value, state: "failed" });
    }
  };

  const label = (v: unknown) => (v === null ? "(blank)" : String(v));
  const state = open?.state;
  const found = open ? counts.find((c) => c.value === open.value) : undefined;
  return (
    <div className="chat-group-source">
      <p className="muted">See the source rows behind a group&apos;s number:</p>
      <div className="chat-clarify-options">
        {offered.map((row) => (
          <button key={label(row[0])} type="button" onClick={() => void show(row[0])}>
            Show the {String(row[row.length - 1])} rows for {label(row[0])}
          </button>
        ))}
      </div>
      {state === "loading" && <p className="muted">Loading the rows...</p>}
      {state === "failed" && <p role="alert">Could not load those rows. Please try again.</p>}
      {state && typeof state === "object" && (
        <div className="chat-result-table" style={{ maxHeight: 256, overflow: "auto" }}>
          <p className="muted">
            {state.total_rows} row(s) where {source.column} is {label(open!.value)}
            {state.truncated ? `; showing the first ${state.rows.length}.` : "."}
          </p>
          {source.measure && found && typeof found.measured === "number" && found.measured < found.count && (
            <p className="muted">
              {found.count - found.measured === 1
                ? `1 of these rows has no usable value for ${source.measure} and was not in the calculation.`
                : `${found.count - found.measured} of these rows have no usable value for ${source.measure} and were not in the calculation.`}
            </p>
          )}
          <table>
            <thead>
              <tr>
                {state.columns.map((c) => (
                  <th key={c}>{c}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {state.rows.map((r, i) => (
                <tr key={i}>
                  {r.map((v, j) => (
                    <td key={j}>{cellText(v)}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}

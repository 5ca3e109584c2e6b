import { useEffect, useState } from "react";
import { Link } from "react-router";
import { api, describeError, invalidateApiCache, refusalText, useApiQuery, type ReplyOf } from "../../../shared/api";
import { useColumnDisplayName } from "../../../shared/columns/useColumnHeaders";
import { useValueLabels, valueLabel } from "../../../shared/format/valueLabels";

type Mapping = ReplyOf<"get", "/encodings">[number];

/** A change to the mappings; null on success, else the text to show. */
async function post(path: "/encodings/update" | "/encodings/approve", body: { dataset_name: string; column_name: string; new_order?: string[] }, fallback: string): Promise<string | null> {
  try {
    await api.post(path, { body });
    return null;
  } catch (e) {
    return refusalText(e, fallback);
  }
}

export function heldText(held: string[], label: (c: string) => string): string[] {
  const n = held.length;
  return [n === 1 ? "1 column waits" : `${n} columns wait`, ` for Clean before ${n === 1 ? "it gets" : "they get"} codes: ${held.map(label).join(", ")}.`];
}

function MappingCard({ dataset, m, labels, label, onSaved }: { dataset: string; m: Mapping; labels: Record<string, string> | undefined; label: (c: string) => string; onSaved: () => void }) {
  const [order, setOrder] = useState(m.mappings);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [why, setWhy] = useState(false);
  const [drag, setDrag] = useState<number | null>(null);
  useEffect(() => setOrder(m.mappings), [m.mappings]);

  const save = async (next: typeof order) => {
    const before = order;
    setOrder(next);
    setBusy(true);
    setError(null);
    const failed = await post("/encodings/update", { dataset_name: dataset, column_name: m.column_name, new_order: next.map((r) => r.original_value) }, "Could not save this change.");
    setBusy(false);
    if (failed) {
      setOrder(before);
      setError(failed);
    } else onSaved();
  };
  const approve = async () => {
    setBusy(true);
    setError(null);
    const failed = await post("/encodings/approve", { dataset_name: dataset, column_name: m.column_name }, "Could not approve this coding.");
    setBusy(false);
    if (failed) setError(failed);
    else onSaved();
  };
  const hiddenLevels = m.levels_not_in_data?.length ?? 0;
  const ordinal = m.encoding_type === "ordinal";
  return (
    <section className="card cp-mapping" data-column={m.column_name}>
      <header>
        <strong title={m.column_name}>{label(m.column_name)}</strong> <span className="chip">{m.encoding_type}</span>
        {m.is_stale && <span className="badge warn">Results may be outdated</span>}
        {m.needs_review && <span className="badge warn">Needs review: default order used</span>}
        {m.user_approved && <span className="badge success"> Approved</span>}
      </header>
      {hiddenLevels > 0 && <p className="muted">{hiddenLevels === 1 ? "1 level no row holds any more is hidden." : `${hiddenLevels} levels no row holds any more are hidden.`}</p>}
      {ordinal && <p className="muted">Drag rows to reorder lowest → highest</p>}
      <table className="cp-table">
        <thead>
          <tr>
            <th>Original Value</th>
            <th>Number</th>
            {ordinal && <th>Position</th>}
          </tr>
        </thead>
        <tbody>
          {order.map((r, i) => {
            const lbl = valueLabel(r.original_value, labels);
            return (
              <tr
                key={String(r.original_value)}
                draggable={ordinal && !busy}
                onDragStart={() => setDrag(i)}
                onDragOver={ordinal ? (e) => e.preventDefault() : undefined}
                onDrop={() => {
                  if (drag === null || drag === i) return;
                  const next = [...order];
                  const [moved] = next.splice(drag, 1);
                  next.splice(i, 0, moved);
                  setDrag(null);
                  void save(next);
                }}
              >
                <td title={lbl ? `Code ${String(r.original_value)}` : undefined}>{lbl ?? String(r.original_value)}</td>
                <td>{String(r.encoded_value)}</td>
                {ordinal && <td>{i + 1}</td>}
              </tr>
            );
          })}
        </tbody>
      </table>
      {m.encoding_type === "binary" && (
        <button type="button" className="btn ghost size-sm" disabled={busy} onClick={() => void save([...order].reverse())}>
          {busy ? "Flipping…" : "Flip 0 / 1"}
        </button>
      )}
      {m.encoding_type === "nominal" && (
        <p className="muted">
          These categories have no order, so there's nothing to rank here. The numbers are still arbitrary labels: a correlation, a regression coefficient or an odds ratio computed on this column will
          change if the categories are numbered differently.
        </p>
      )}
      {m.llm_reasoning && (
        <>
          <button type="button" className="btn ghost size-sm" onClick={() => setWhy((v) => !v)}>
            {why ? "▲ Hide reasoning" : "▼ Why ORVEN chose this mapping"}
          </button>
          {why && <p>Why ORVEN chose this mapping: {m.llm_reasoning}</p>}
        </>
      )}
      <button type="button" className="btn secondary size-sm" disabled={Boolean(m.user_approved) || busy} onClick={() => void approve()}>
        Approve
      </button>
      {error && <p role="alert" className="cp-error">{error}</p>}
    </section>
  );
}

export function MappingsView({ dataset }: { dataset: string }) {
  const label = useColumnDisplayName(dataset);
  const valueLabels = useValueLabels(dataset);
  const [approving, setApproving] = useState(false);
  const [approveError, setApproveError] = useState(false);
  const byName = { query: { dataset_name: dataset } };
  const mappings = useApiQuery("/encodings", { params: byName });
  const status = useApiQuery("/encodings/status", { params: byName });
  // The badge on the page's tab reads the status too; a change here moves both.
  const load = () => invalidateApiCache("/encodings");
  const failed = mappings.error ?? status.error;
  if (failed) return <p role="alert">{describeError(failed, "Failed to load category mappings.")}</p>;
  if (!mappings.data || !status.data) return <p className="muted">Loading category mappings…</p>;
  const data = { mappings: mappings.data, status: status.data };
  const { total = 0, approved = 0 } = data.status;
  const held = data.status.held_columns ?? [];
  const approveAll = async () => {
    setApproving(true);
    setApproveError(false);
    try {
      await api.post("/encodings/approve-all", { body: { dataset_name: dataset } });
      load();
    } catch {
      setApproveError(true);
    } finally {
      setApproving(false);
    }
  };
  const [heldHead, heldTail] = heldText(held, label);
  return (
    <div className="cp-mappings">
      <h2>Category mappings</h2>
      <p>ORVEN is already using these orderings in correlations, factor finding, and model training. Review them below if the order matters for your analysis.</p>
      <p>
        {approved} / {total} approved{" "}
        <button type="button" className="btn secondary size-sm" disabled={total === 0 || approved >= total || approving} onClick={() => void approveAll()}>
          {approving ? "Approving…" : "Approve All"}
        </button>
      </p>
      {approveError && <p role="alert">The approval did not go through. Nothing has changed.</p>}
      {data.status.unconfirmed_notice && <p role="status">{data.status.unconfirmed_notice}</p>}
      {held.length > 0 && (
        <p>
          {heldHead}
          {" for "}
          <Link to="/janitor" state={{ tab: "clean" }}>
            Clean
          </Link>
          {heldTail.slice(" for Clean".length)}
        </p>
      )}
      {data.mappings.length === 0 && <p className="muted">No text categories found that could be converted to numbers.</p>}
      {data.mappings.map((m) => (
        <MappingCard key={m.column_name} dataset={dataset} m={m} labels={valueLabels[m.column_name]} label={label} onSaved={load} />
      ))}
    </div>
  );
}

import { useEffect, useEffectEvent, useState } from "react";
import { api, errorText, useApiQuery, type ReplyOf } from "../../../shared/api";
import { datasetBody, datasetParams } from "../activeDataset";
import { fetchRows, type PreviewWindow } from "../useJanitorData";
import { counted } from "../janitorRules";
import { ToolCard } from "./ToolCard";
import { issuesOf, type ToolContext } from "./toolContext";

type Detection = ReplyOf<"get", "/janitor/detect-outliers">;

const two = (n: number) => String(Math.round(n * 100) / 100);
const sig4 = (n: number) => Number(n.toPrecision(4));
const fenceLabel = (rule: string | null | undefined) => (rule === "iqr_without_pinned_value" ? "IQR without the most common value" : "IQR");

/** The detected values a "Treat" choice affects. */
export function affectedIndices(d: Pick<Detection, "indices" | "values">, treat: "all" | "above" | "below", limit: number): number[] {
  if (treat === "all") return d.indices;
  return d.indices.filter((_, i) => (treat === "above" ? d.values[i] > limit : d.values[i] < limit));
}

export function OutlierTool({
  ctx,
  column,
  setColumn,
  setRowHighlight,
  jumpToRow,
}: {
  ctx: ToolContext;
  column: string | null;
  setColumn: (c: string | null) => void;
  setRowHighlight: (rows: Set<number>) => void;
  jumpToRow: (row: number) => void;
}) {
  const issues = issuesOf(ctx.scan, "outlier").filter((i) => i.column && ctx.columns.includes(i.column));
  const [method, setMethod] = useState<"iqr" | "z_score">("iqr");
  const [at, setAt] = useState(0);
  const [treat, setTreat] = useState<"all" | "above" | "below">("all");
  const [limit, setLimit] = useState("");
  const [asking, setAsking] = useState(false);
  const [rowCache, setRowCache] = useState<Record<number, PreviewWindow | "loading">>({});
  const [showAll, setShowAll] = useState(false);
  const [repeat, setRepeat] = useState<{ action: "cap" | "drop"; from: string } | null>(null);
  const [repeatColumn, setRepeatColumn] = useState("");
  const [repeating, setRepeating] = useState(false);

  // The grid's highlight and scroll are the parent's; a new handler from it detects nothing again.
  const markInGrid = useEffectEvent((rows: number[]) => {
    setRowHighlight(new Set(rows));
    if (rows.length > 0) jumpToRow(rows[0]);
  });
  const { name: dsName, id: dsId } = ctx.ds;
  const detection = useApiQuery("/janitor/detect-outliers", {
    params: { query: { dataset_name: dsName, dataset_id: dsId ?? undefined, column: column ?? "", method } },
    enabled: !!column,
  });
  // A failed detection just stops the spinner; the tools stay usable.
  const det = column && !detection.error ? (detection.data ?? null) : null;
  const detecting = detection.loading;
  // Each new detection starts at its first value, treats all of them and marks them in the grid.
  useEffect(() => {
    setAt(0);
    setRowCache({});
    setTreat("all");
    markInGrid(det?.indices ?? []);
  }, [det]);

  const current = det && det.indices.length ? det.indices[at % det.indices.length] : null;
  useEffect(() => {
    if (current === null || rowCache[current]) return;
    setRowCache((c) => ({ ...c, [current]: "loading" }));
    fetchRows(ctx.ds, 1, current)
      .then((w) => setRowCache((c) => ({ ...c, [current]: w })))
      // A row that cannot be read shows no card; the value and row number still do.
      .catch(() => setRowCache((c) => {
        const next = { ...c };
        delete next[current];
        return next;
      }));
  }, [current, rowCache, ctx.ds]);

  const repeatOn = () =>
    void (async () => {
      if (!repeat || !repeatColumn) return;
      setRepeating(true);
      try {
        const d = await api.get("/janitor/detect-outliers", { params: { query: { ...datasetParams(ctx.ds), column: repeatColumn, method } } });
        const r = await api.post("/janitor/remediate-outliers", {
          body: datasetBody(ctx.ds, { column: repeatColumn, action: repeat.action, indices: d.indices, row_count: d.total_count ?? null }),
        });
        ctx.toastInfo(`Fixed ${counted(r.affected ?? d.indices.length, "outlier")} (${repeat.action}) in ${ctx.label(repeatColumn)}`, "success");
        setRepeat({ action: repeat.action, from: repeatColumn });
        setRepeatColumn("");
        ctx.reload();
      } catch (e) {
        ctx.toastError(`Error: ${errorText(e)}`);
      } finally {
        setRepeating(false);
      }
    })();

  if (issues.length === 0 && !column && !repeat) return null;
  const lim = Number(limit);
  const affected = det ? affectedIndices(det, treat, lim) : [];
  const remediate = (action: "cap" | "drop") =>
    void ctx.run("outlier", async () => {
      if (!det || !column) return;
      try {
        const r = await api.post("/janitor/remediate-outliers", {
          body: datasetBody(ctx.ds, { column, action, indices: affected, row_count: det.total_count ?? null }),
        });
        ctx.toastInfo(`Fixed ${counted(r.affected ?? affected.length, "outlier")} (${action})${r.encoding_notice ? `. ${r.encoding_notice}` : ""}`, "success");
        setRepeat(treat === "all" ? { action, from: column } : null);
        setColumn(null);
        ctx.reload();
      } catch (e) {
        ctx.toastError(`Error: ${errorText(e)}`);
      }
    });
  const idx = det && det.indices.length ? det.indices[at % det.indices.length] : null;
  const value = det && det.indices.length ? det.values[at % det.indices.length] : null;
  return (
    <ToolCard
      id="janitor-outlier-card"
      title="Fix Outliers"
      description="Review and handle unusually high or low numbers"
      help="Outliers are values far outside the normal range: they can be typos or genuinely unusual cases. Review each one before capping or removing it."
      badge={issues.length || null}
    >
      <div className="janitor-outlier-columns">
        {issues.map((i) => (
          <button key={i.column} type="button" className={`btn ${column === i.column ? "primary" : "secondary"}`} onClick={() => setColumn(i.column)}>
            {ctx.label(i.column ?? "")} · {counted(i.count, "outlier")} · {fenceLabel(i.fence_rule)}
          </button>
        ))}
      </div>
      {column && (
        <select aria-label="Method" value={method} onChange={(e) => setMethod(e.target.value as "iqr" | "z_score")}>
          <option value="iqr">IQR</option>
          <option value="z_score">Z-score</option>
        </select>
      )}
      {detecting && <p className="janitor-muted">Detecting outliers…</p>}
      {det && column && (
        <div className="janitor-outlier-review">
          <p>
            {/* No range comes back for a column without values, or one whose values do not spread (a z-score on a constant column). */}
            Found {counted(det.outlier_count, "unusual value")} in {ctx.label(column)} ({two(det.pct_outliers)}% of rows).{" "}
            {det.bounds.lower !== null && det.bounds.upper !== null
              ? `The normal range is ${two(sig4(det.bounds.lower))}-${two(sig4(det.bounds.upper))}.`
              : "No normal range can be set: the column has no values, or they are all the same."}
          </p>
          {det.summary.max !== null && det.summary.max_index !== null && det.summary.min !== null && det.summary.min_index !== null && (
            <p className="janitor-muted">
              Largest: {two(det.summary.max)} (row {det.summary.max_index + 1}) · Smallest: {two(det.summary.min)} (row {det.summary.min_index + 1}) · {det.summary.above_count} above range · {det.summary.below_count} below
            </p>
          )}
          {idx !== null && value !== null && (
            <div className="janitor-stepper">
              <button type="button" className="btn secondary" aria-label="Previous outlier" onClick={() => { const n = (at - 1 + det.indices.length) % det.indices.length; setAt(n); jumpToRow(det.indices[n]); }}>
                ‹
              </button>
              <span>
                Outlier {(at % det.indices.length) + 1} of {det.indices.length}: {two(value)},{" "}
                {value > (det.bounds.upper ?? Infinity) ? `${two(value - (det.bounds.upper ?? 0))} above the normal range` : `${two((det.bounds.lower ?? 0) - value)} below the normal range`}, Row {idx + 1}
              </span>
              <button type="button" className="btn secondary" aria-label="Next outlier" onClick={() => { const n = (at + 1) % det.indices.length; setAt(n); jumpToRow(det.indices[n]); }}>
                ›
              </button>
            </div>
          )}
          {current !== null && rowCache[current] === "loading" && <p className="janitor-muted">Loading row…</p>}
          {current !== null && (() => {
            const w = rowCache[current];
            if (!w || w === "loading") return null;
            const cells = w.columns.map((c, i) => [c, w.rows[0]?.[i]] as const);
            const shown = showAll ? cells : cells.slice(0, 8);
            return (
              <dl className="janitor-row-card">
                {shown.map(([c, v]) => (
                  <div key={c} style={c === column ? { fontWeight: 600 } : undefined}>
                    <dt>{ctx.label(c)}</dt> <dd>{v === null || v === undefined || v === "" ? "empty" : String(v)}</dd>
                  </div>
                ))}
                {!showAll && cells.length > 8 && (
                  <button type="button" className="link-button" onClick={() => setShowAll(true)}>
                    show all {cells.length} fields
                  </button>
                )}
              </dl>
            );
          })()}
          <fieldset>
            <legend title="Set a limit so only truly impossible values change, for example ages over 100. Unusual but plausible values are kept.">Treat</legend>
            <label className="janitor-radio">
              <input type="radio" checked={treat === "all"} onChange={() => setTreat("all")} /> all {det.indices.length} detected
            </label>
            <label className="janitor-radio">
              <input type="radio" checked={treat === "above"} onChange={() => (setTreat("above"), setLimit(String(det.bounds.upper)))} /> only values above{" "}
              {treat === "above" && <input className="janitor-input small" value={limit} onChange={(e) => setLimit(e.target.value)} />}
            </label>
            <label className="janitor-radio">
              <input type="radio" checked={treat === "below"} onChange={() => (setTreat("below"), setLimit(String(det.bounds.lower)))} /> only values below{" "}
              {treat === "below" && <input className="janitor-input small" value={limit} onChange={(e) => setLimit(e.target.value)} />}
            </label>
            <p>
              Will affect {affected.length} of {det.indices.length} detected values.
            </p>
          </fieldset>
          <button type="button" className="btn primary" disabled={ctx.busy.has("outlier") || affected.length === 0} title={`Pulls the ${counted(affected.length, "value")} back to the edge of typical values. You can undo this.`} onClick={() => remediate("cap")}>
            {ctx.busy.has("outlier") ? "Capping…" : "Cap extreme values"}
          </button>{" "}
          <button type="button" className="btn danger" disabled={ctx.busy.has("outlier") || affected.length === 0} title={`Deletes the ${counted(affected.length, "row")}. You can undo this.`} onClick={() => setAsking(true)}>
            Remove these rows
          </button>{" "}
          <button type="button" className="btn secondary" onClick={() => { setColumn(null); setRowHighlight(new Set()); }}>
            Keep as-is
          </button>
          {asking && (
            <div className="janitor-question">
              <p>Deletes {counted(affected.length, "row")} from the dataset. You can undo this.</p>
              <button type="button" className="btn danger" onClick={() => (setAsking(false), remediate("drop"))}>
                Confirm
              </button>{" "}
              <button type="button" className="btn secondary" onClick={() => setAsking(false)}>
                Cancel
              </button>
            </div>
          )}
        </div>
      )}
      {repeat && !column && (
        <div className="janitor-repeat">
          <p>Repeat "{repeat.action === "cap" ? "Cap extreme values" : "Remove these rows"}" on…</p>
          <select aria-label="Repeat on column" value={repeatColumn} onChange={(e) => setRepeatColumn(e.target.value)}>
            <option value="">Choose a column…</option>
            {issues.filter((i) => i.column !== repeat.from).map((i) => (
              <option key={i.column} value={i.column ?? ""}>
                {ctx.label(i.column ?? "")}
              </option>
            ))}
          </select>{" "}
          <button type="button" className="btn secondary" disabled={!repeatColumn || repeating} onClick={repeatOn}>
            {repeating ? "Applying…" : "Repeat"}
          </button>
        </div>
      )}
    </ToolCard>
  );
}

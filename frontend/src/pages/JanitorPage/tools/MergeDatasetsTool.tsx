import { ColumnSelect } from "./ColumnChecks";
import { matchLines, orientationLine, type MergePreview } from "./mergeRules";
import { PreviewTable, SummaryChoice } from "./shapeParts";
import { ToolCard } from "./ToolCard";
import type { ToolContext } from "./toolContext";
import { useMergeDatasets, type MergeState } from "./useMergeDatasets";

const MERGE_TYPES = [
  ["inner", "Inner join", "Only matching rows"],
  ["left", "Left join", "All rows from first file, matching from second"],
  ["outer", "Outer join", "All rows from both files"],
  ["append", "Append", "Stack rows on top of each other (same columns)"],
] as const;

const KEEP_AS = [
  ["rows", "Rows"],
  ["columns", "Columns"],
] as const;

/** A join's key pairs, the hints about them, and how the second dataset is summarised first. */
function JoinKeys({ ctx, m }: { ctx: ToolContext; m: MergeState }) {
  const { pairs, touchPairs, bName, bColumns, bSummary, bHow, setBHow, summariseB, setSummariseB, handOverNote, composite, setPreview } = m;
  return (
    <div>
      <p>Match on</p>
      {pairs.map(([x, y], i) => (
        <div key={i}>
          <ColumnSelect aria={`Key ${i + 1} from ${ctx.ds.name}`} columns={ctx.columns} value={x} onChange={(c) => touchPairs(pairs.map((p, j) => (j === i ? [c, p[1]] : p)))} label={ctx.label} placeholder={`Col from ${ctx.ds.name}…`} />={" "}
          <ColumnSelect aria={`Key ${i + 1} from ${bName}`} columns={bColumns} value={y} onChange={(c) => touchPairs(pairs.map((p, j) => (j === i ? [p[0], c] : p)))} label={(c) => c} placeholder={`Col from ${bName}…`} />
          {pairs.length > 1 && (
            <button type="button" className="btn link" onClick={() => touchPairs(pairs.filter((_, j) => j !== i))}>
              Remove
            </button>
          )}
        </div>
      ))}
      <button type="button" className="btn link" onClick={() => touchPairs([...pairs, ["", ""]])}>
        + add another key
      </button>
      {handOverNote && (
        <p className="janitor-note" data-testid="merge-hand-over-note">
          {handOverNote}
        </p>
      )}
      {composite && (
        <div className="janitor-note" data-testid="composite-key-hint">
          <p>{composite.text}</p>
          <button type="button" className="btn link" onClick={() => (touchPairs(composite.pairs), setPreview(null))}>
            {composite.button}
          </button>
        </div>
      )}
      <label className="janitor-group">
        <input type="checkbox" checked={summariseB} onChange={(e) => (setSummariseB(e.target.checked), setPreview(null))} /> Summarise {bName || "the second dataset"} to one row per key first (numbers are
        averaged, other columns keep the first value). Use this when each key repeats in {bName || "the second dataset"}.
      </label>
      {summariseB && bSummary.length > 0 && (
        <div className="janitor-group" data-testid="merge-summary-choices">
          <p>How to summarise each column</p>
          {bSummary.map((c) => (
            <div key={c.name}>
              {c.name}{" "}
              {pairs.some((p) => p[1] === c.name) ? (
                <span className="janitor-muted">key</span>
              ) : (
                <SummaryChoice column={c} label={c.name} value={bHow[c.name] ?? c.default} onChange={(v) => (setBHow({ ...bHow, [c.name]: v }), setPreview(null))} />
              )}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

/** The previewed result: which columns stack, the files' orientations, the match report, the first rows, and its download and save. */
function MergeResult({ ctx, m, preview }: { ctx: ToolContext; m: MergeState; preview: MergePreview }) {
  const { how, stackPairs, dropStackPair, bName, keepAs, chooseKeepAs, format, setFormat, busy, download, saveName, setSaveName, save } = m;
  return (
    <div data-testid="merge-preview">
      {how === "append" && stackPairs.length > 0 && (
        <div>
          <p>Columns that stack together</p>
          {stackPairs.map(([x, y]) => (
            <label key={`${x}:${y}`}>
              <input type="checkbox" checked onChange={() => dropStackPair(x, y)} /> {`${y} (${bName}) under ${ctx.label(x)}`}
            </label>
          ))}
        </div>
      )}
      {preview.orientation_a && preview.orientation_b && (
        <div>
          <p>{orientationLine(ctx.ds.name, preview.orientation_a, bName, preview.orientation_b)}</p>
          {preview.orientation_a !== preview.orientation_b && (
            <>
              <p className="janitor-note">These files have different orientations. ORVEN will transpose the column data before merging.</p>
              <div role="radiogroup" aria-label="Keep result as">
                Keep result as{" "}
                {KEEP_AS.map(([id, text]) => (
                  <label key={id}>
                    <input type="radio" name="merge-keep-as" checked={keepAs === id} onChange={() => chooseKeepAs(id)} /> {text}
                  </label>
                ))}
              </div>
            </>
          )}
        </div>
      )}
      <p>
        Result: {preview.row_count.toLocaleString("en-US")} rows × {preview.col_count} columns
      </p>
      {preview.notes.map((n) => (
        <p key={n} className="janitor-muted">
          {n}
        </p>
      ))}
      {preview.match_report && (
        <div className="janitor-match-report">
          {matchLines(preview.match_report, ctx.ds.name, bName).map((l) => (
            <p key={l}>{l}</p>
          ))}
        </div>
      )}
      <PreviewTable table={preview} />
      <select aria-label="Format" value={format} onChange={(e) => setFormat(e.target.value as "csv" | "xlsx")}>
        <option value="csv">CSV</option>
        <option value="xlsx">XLSX</option>
      </select>
      <button type="button" className="btn" disabled={busy !== ""} onClick={() => void download()}>
        {busy === "download" ? "Downloading…" : "Download merged file"}
      </button>
      <h4>Save as new dataset in ORVEN</h4>
      <input className="janitor-input" aria-label="Name this dataset…" placeholder="Name this dataset…" value={saveName} onChange={(e) => setSaveName(e.target.value)} />
      <button type="button" className="btn primary" disabled={busy !== ""} onClick={() => void save(preview)}>
        {busy === "save" ? "Saving…" : "Save as new dataset"}
      </button>
    </div>
  );
}

export function MergeDatasetsTool({ ctx, projectId }: { ctx: ToolContext; projectId: string | null }) {
  const m = useMergeDatasets({ ctx, projectId });
  const { others, b, chooseB, how, chooseHow, addSource, setAddSource, busy, runPreview, preview, message } = m;
  return (
    <ToolCard id="janitor-merge-datasets-card" openSignal={m.openSignal} title="Merge Two Datasets" description="Combine this dataset with another from your project. You can merge by a shared column or stack them together." help="Pick the second dataset, how to combine them and, for a join, the columns that match rows. The preview shows how many rows matched; saving creates a NEW dataset.">
      {others && others.length === 0 ? (
        <p className="janitor-muted">No other datasets in this project.</p>
      ) : (
        <select aria-label="Second dataset" value={b} onChange={(e) => chooseB(e.target.value)}>
          <option value="">Second dataset</option>
          {(others ?? []).map((d) => (
            <option key={String(d.id)} value={String(d.id)}>
              {`${d.display_name} (${d.row_count ?? "?"} rows, ${d.col_count ?? "?"} cols)`}
            </option>
          ))}
        </select>
      )}
      <div role="radiogroup" aria-label="Merge type">
        {MERGE_TYPES.map(([id, text, tip]) => (
          <label key={id} title={tip}>
            <input type="radio" name="merge-type" checked={how === id} onChange={() => chooseHow(id)} /> {text}
          </label>
        ))}
      </div>
      {how === "append" ? (
        <label>
          <input type="checkbox" checked={addSource} onChange={(e) => setAddSource(e.target.checked)} /> Add a column saying which file each row came from
        </label>
      ) : (
        <JoinKeys ctx={ctx} m={m} />
      )}
      <button type="button" className="btn" disabled={busy !== ""} onClick={() => void runPreview()}>
        {busy === "preview" ? "Previewing…" : "Preview Merge"}
      </button>
      {preview && <MergeResult ctx={ctx} m={m} preview={preview} />}
      {message && <p className="janitor-result">{message}</p>}
    </ToolCard>
  );
}

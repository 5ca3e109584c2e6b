import { useState } from "react";

const HIDDEN = new Set(["_row_id", "_text", "_score", "_distance", "_relevance_score", "_retrieval", "dataset_name"]);

/** The fields a citation card lists: everything but its bookkeeping and empty values. */
export function citationFields(citation: Record<string, unknown>): [string, string][] {
  return Object.entries(citation)
    .filter(([k, v]) => !HIDDEN.has(k) && v !== null && v !== undefined && v !== "None")
    .map(([k, v]) => [k, typeof v === "object" ? JSON.stringify(v) : String(v)]);
}

/** How the rows were found, as the trace names it. */
export function retrievalTrace(citation: Record<string, unknown>): string {
  return citation._retrieval === "semantic" ? "Retrieved via semantic search · DuckDB" : "Retrieved via keyword search · DuckDB";
}

export function scoreText(citation: Record<string, unknown>): string | null {
  const score = citation._score ?? citation._distance;
  if (score === null || score === undefined) return null;
  return typeof score === "number" ? score.toFixed(4) : String(score);
}

export function CitationCard({ citation, n, showTrace }: { citation: Record<string, unknown>; n: number; showTrace: boolean }) {
  const [open, setOpen] = useState(false);
  const dataset = typeof citation.dataset_name === "string" ? citation.dataset_name : null;
  const fields = citationFields(citation);
  const score = scoreText(citation);
  return (
    <div className="citation-card">
      <div className="citation-head">
        Source [{n}]{dataset ? ` · ${dataset}` : ""}
      </div>
      <dl>
        {fields.map(([k, v]) => (
          <div key={k} style={{ display: "flex", gap: 6 }}>
            <dt>{k}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
      {showTrace && (
        <>
          <button type="button" className="link" onClick={() => setOpen(!open)} aria-expanded={open}>
            trace ↓
          </button>
          {open && (
            <div className="citation-trace">
              <p>{retrievalTrace(citation)}</p>
              {score && <p>Similarity score: {score}</p>}
              {dataset && <p>Dataset: {dataset}</p>}
              <p>Columns used: {fields.map(([k]) => k).join(", ")}</p>
            </div>
          )}
        </>
      )}
    </div>
  );
}

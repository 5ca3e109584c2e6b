import { useQuery } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { api, ApiError, DATASETS_CACHE_TTL_MS, queryClient, useApiMutation, useApiQuery, type ReplyOf } from "../../shared/api";
import { ModalShell } from "../../shared/overlay/ModalShell";
import { OmittedSteps } from "./OmittedSteps";
import type { DatasetRef } from "./activeDataset";

type ReplayResult = Pick<ReplyOf<"post", "/janitor/replay">, "applied" | "failed" | "skipped">;

export function replaySentence(r: ReplayResult, target: string): string {
  let s = `Applied ${r.applied} step(s) to ${target}`;
  if (r.failed) s += `, ${r.failed} couldn’t apply (column mismatch)`;
  if (r.skipped) s += `, ${r.skipped} skipped`;
  return `${s}. These steps are undoable from the history.`;
}

/** "Replay steps": another dataset's replayable steps onto this one. */
export function ReplayDialog({ ds, projectId, onClose, onApplied }: { ds: DatasetRef; projectId: string; onClose: () => void; onApplied: () => void }) {
  const [source, setSource] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<ReplayResult | null>(null);

  // The project's other datasets; an unreadable list offers none.
  const datasets = useApiQuery("/projects/{project_id}/datasets", { params: { path: { project_id: projectId } }, ttlMs: DATASETS_CACHE_TTL_MS });
  const others = useMemo(
    () => (datasets.error ? [] : datasets.data ? datasets.data.filter((d) => d.display_name !== ds.name) : null),
    [datasets.data, datasets.error, ds.name],
  );

  // The source's replayable steps, and the ones that cannot be carried over, which the
  // reply gives beside its data; an unreadable recipe offers none.
  const read = useQuery(
    {
      queryKey: ["janitor", "replay-recipe", source],
      queryFn: async ({ signal }) => {
        try {
          const reply = await api.envelope.get("/janitor/recipe", { params: { query: { dataset_name: source } }, signal });
          return { steps: reply.data, omitted: reply.data_omitted.map((o) => ({ sentence: o.label, reason: o.reason })) };
        } catch (e) {
          if (e instanceof ApiError) return { steps: [], omitted: [] };
          throw e;
        }
      },
      enabled: !!source,
    },
    queryClient,
  );
  const recipe = source ? (read.data ?? (read.isError ? { steps: [], omitted: [] } : null)) : null;
  const loadingSteps = read.isFetching;

  const replay = useApiMutation("/janitor/replay", { method: "POST" });
  const busy = replay.pending;
  const apply = async () => {
    const src = others?.find((d) => d.display_name === source);
    setError(null);
    try {
      const r = await replay.mutate({ source_dataset_name: source, source_dataset_id: src ? String(src.id) : null, target_dataset_name: ds.name, target_dataset_id: ds.id });
      if (!r) throw new Error("no reply");
      setResult(r);
      onApplied();
    } catch (e) {
      // A refusal says why in the backend's words; an unreadable reply is a failed replay.
      setError(e instanceof ApiError && e.detail !== undefined ? e.message : "Replay failed");
    }
  };

  const n = recipe?.steps.length ?? 0;
  return (
    <ModalShell
      title="Replay steps"
      onClose={onClose}
      testId="replay-dialog"
      footer={
        result ? (
          <button type="button" className="btn primary" onClick={onClose}>
            Done
          </button>
        ) : (
          <>
            <button type="button" className="btn" onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="btn primary" disabled={busy || n === 0} onClick={() => void apply()}>
              {busy ? "Applying…" : `Apply ${n} step(s)`}
            </button>
          </>
        )
      }
    >
      <p>Re-apply the steps from another dataset onto {ds.name}. Steps that reference a column it doesn’t have are skipped.</p>
      {others && others.length === 0 ? (
        <p className="janitor-muted">No other datasets in this project to copy from.</p>
      ) : (
        <label className="janitor-field">
          Copy steps from{" "}
          <select value={source} onChange={(e) => setSource(e.target.value)}>
            <option value="">Select a dataset…</option>
            {(others ?? []).map((d) => (
              <option key={String(d.id)} value={d.display_name}>
                {d.display_name}
              </option>
            ))}
          </select>
        </label>
      )}
      {loadingSteps && <p className="janitor-muted">Loading steps…</p>}
      {recipe && n === 0 && recipe.omitted.length === 0 && <p className="janitor-muted">That dataset has no replayable steps.</p>}
      {recipe && n > 0 && (
        <ol>
          {recipe.steps.map((s, i) => (
            <li key={i}>{s.op.replace(/_/g, " ")}</li>
          ))}
        </ol>
      )}
      {recipe && <OmittedSteps steps={recipe.omitted} replayable={n} countsShownAbove={n > 0} />}
      {error && (
        <p className="janitor-note" role="alert">
          {error}{" "}
          <button type="button" className="btn secondary" onClick={() => void apply()}>
            Retry
          </button>
        </p>
      )}
      {result && <p>{replaySentence(result, ds.name)}</p>}
    </ModalShell>
  );
}

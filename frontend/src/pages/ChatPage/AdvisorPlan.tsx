import { useEffect, useState } from "react";
import { apiJson } from "../../shared/api";

interface Step {
  id: string;
  op: string;
  title: string;
  threshold_from: string;
}
interface Advice {
  steps: Step[];
  mutate_enabled: boolean;
  mutate_disabled_reason?: string | null;
}

const errorText = (e: unknown) => (e instanceof Error && e.message ? e.message : "The step could not be run.");

/** The cleaning plan under an advisor answer: preview, run one step or all, and undo. */
export function AdvisorPlan({ datasetId }: { datasetId: string }) {
  const [advice, setAdvice] = useState<Advice | null>(null);
  const [previews, setPreviews] = useState<Record<string, string>>({});
  const [done, setDone] = useState<{ stepIds: string[]; opId: string }[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<{ text: string; retry: () => void } | null>(null);
  const [steps, setSteps] = useState<Step[]>([]);
  useEffect(() => {
    let live = true;
    apiJson<Advice>(`/advisor?dataset_id=${encodeURIComponent(datasetId)}`)
      .then((b) => {
        if (!live || !b.data) return;
        setAdvice(b.data);
        setSteps(b.data.steps);
      })
      .catch((e: unknown) => live && setError({ text: errorText(e), retry: () => window.location.reload() }));
    return () => {
      live = false;
    };
  }, [datasetId]);

  const act = async (fn: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await fn();
    } catch (e) {
      setError({ text: errorText(e), retry: () => void act(fn) });
    } finally {
      setBusy(false);
    }
  };
  const body = (extra: Record<string, unknown>) => ({ headers: { "Content-Type": "application/json" }, body: JSON.stringify({ dataset_id: datasetId, ...extra }) });
  const applied = new Set(done.flatMap((d) => d.stepIds));
  const pending = steps.filter((s) => !applied.has(s.id));

  if (!advice) return error ? <p role="alert">{error.text}</p> : null;
  return (
    <div className="chat-advisor">
      {!advice.mutate_enabled && <p className="muted">{advice.mutate_disabled_reason ?? "This dataset cannot be changed from chat."}</p>}
      <ol>
        {steps.map((s) => (
          <li key={s.id}>
            <span>{s.title}</span> <span className="muted">(from {s.threshold_from})</span>
            {previews[s.id] && <p className="muted">{previews[s.id]}</p>}
            {!applied.has(s.id) && (
              <>
                <button
                  type="button"
                  disabled={busy}
                  onClick={() =>
                    void act(async () => {
                      const b = await apiJson<{ summary: string }>("/advisor/step/preview", { method: "POST", ...body({ step_id: s.id }) });
                      setPreviews((p) => ({ ...p, [s.id]: b.data?.summary ?? "" }));
                    })
                  }
                >
                  Preview
                </button>
                <button
                  type="button"
                  disabled={busy || !advice.mutate_enabled}
                  onClick={() =>
                    void act(async () => {
                      const b = await apiJson<{ op_id: string | null }>("/advisor/step/apply", { method: "POST", ...body({ step_id: s.id }) });
                      if (b.data?.op_id) setDone((d) => [...d, { stepIds: [s.id], opId: b.data!.op_id as string }]);
                    })
                  }
                >
                  Run
                </button>
              </>
            )}
            {applied.has(s.id) && <span className="muted"> Applied</span>}
          </li>
        ))}
      </ol>
      {pending.length > 1 && (
        <button
          type="button"
          disabled={busy || !advice.mutate_enabled}
          onClick={() =>
            void act(async () => {
              const b = await apiJson<{ op_id: string | null; applied: string[] }>("/advisor/plan/apply", { method: "POST", ...body({ step_ids: pending.map((s) => s.id) }) });
              if (b.data?.op_id) setDone((d) => [...d, { stepIds: b.data!.applied, opId: b.data!.op_id as string }]);
            })
          }
        >
          Apply all ({pending.length})
        </button>
      )}
      {done.length > 0 && (
        <button
          type="button"
          disabled={busy || !advice.mutate_enabled}
          onClick={() =>
            void act(async () => {
              // Newest first: each undo must be of the latest change.
              for (let i = done.length - 1; i >= 0; i--) {
                await apiJson("/advisor/undo", { method: "POST", ...body({ op_id: done[i].opId }) });
                setDone((d) => d.slice(0, i));
              }
            })
          }
        >
          Undo all
        </button>
      )}
      {error && (
        <div role="alert" className="chat-banner">
          <span>{error.text}</span>
          <button type="button" onClick={error.retry}>
            Retry
          </button>
        </div>
      )}
    </div>
  );
}

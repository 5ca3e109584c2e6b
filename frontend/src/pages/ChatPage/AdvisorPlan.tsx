import { useState } from "react";
import { useNavigate } from "react-router";
import { api } from "../../shared/api";
import { setPendingAction } from "../../shared/pendingAction";
import { useToast } from "../../shared/toast/ToastContext";
import { type Advice, type AdviceStep, advisorError, applyAllOffered, changing, planHeader, stepLink, undoable } from "./advisorPlan";

interface Props {
  advice: Advice;
  /** The primary dataset the plan acts on. */
  datasetName: string | null;
  /** Its id, only when the primary dataset is the page's dataset. */
  datasetId: string | null;
  /** False unless the message is the last one and no question runs. */
  enabled: boolean;
}

interface Applied {
  index: number;
  opId: string;
}

/** The cleaning plan under an advisor answer: link steps, Preview, Run, the undo stack, and the whole plan in one step. */
export function AdvisorPlan({ advice, datasetName, datasetId, enabled }: Props) {
  const navigate = useNavigate();
  const { toast } = useToast();
  const steps = advice.steps ?? [];
  const [previews, setPreviews] = useState<Record<number, string>>({});
  const [summaries, setSummaries] = useState<Record<number, string>>({});
  const [stack, setStack] = useState<Applied[]>([]);
  const [plan, setPlan] = useState<{ opId: string; summary: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<{ text: string; retry: () => void } | null>(null);
  if (!steps.length) return null;
  const target = { dataset_name: datasetName, dataset_id: datasetId };

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError({ text: advisorError(e), retry: () => void run(work) });
    } finally {
      setBusy(false);
    }
  };
  const notice = (text: string | null) => {
    if (text?.trim()) toast({ variant: "info", message: text });
  };

  const preview = (i: number, s: AdviceStep) =>
    run(async () => {
      const b = await api.post("/advisor/step/preview", { body: { ...target, op: s.op, params: s.params ?? {} } });
      const text = b.summary + (b.changed === false ? " Nothing would change." : "");
      setPreviews((p) => ({ ...p, [i]: text }));
    });
  const apply = (i: number, s: AdviceStep) =>
    run(async () => {
      const b = await api.post("/advisor/step/apply", { body: { ...target, op: s.op, params: s.params ?? {}, threshold_from: s.threshold_from ?? "" } });
      const opId = b.op_id;
      setSummaries((m) => ({ ...m, [i]: b.summary }));
      setPreviews((p) => {
        const { [i]: _gone, ...rest } = p;
        return rest;
      });
      if (opId) setStack((st) => [...st, { index: i, opId }]);
    });
  const undo = () =>
    run(async () => {
      const top = stack[stack.length - 1];
      const b = await api.post("/advisor/undo", { body: { ...target, op_id: top.opId } });
      setStack((st) => st.slice(0, -1));
      setSummaries((m) => {
        const { [top.index]: _gone, ...rest } = m;
        return rest;
      });
      notice(b.encoding_notice);
    });
  const applyAll = () =>
    run(async () => {
      const body = { ...target, steps: changing(steps).map(({ s }) => ({ op: s.op, params: s.params ?? {}, threshold_from: s.threshold_from ?? "" })) };
      const b = await api.post("/advisor/plan/apply", { body });
      if (b.op_id) setPlan({ opId: b.op_id, summary: b.summary });
    });
  const undoAll = () =>
    run(async () => {
      if (!plan) return;
      const b = await api.post("/advisor/undo", { body: { ...target, op_id: plan.opId } });
      setPlan(null);
      notice(b.encoding_notice);
    });

  const applied = new Set(stack.map((a) => a.index));
  const top = undoable(stack);
  const changingCount = changing(steps).length;
  const idle = enabled && !busy;
  return (
    <div className="chat-advisor card" role="group" aria-label={planHeader(advice)}>
      <strong>{planHeader(advice)}</strong>
      {advice.summary && <p>{advice.summary}</p>}
      <ol style={{ listStyle: "none", paddingLeft: 0 }}>
        {steps.map((s, i) => {
          if (s.mutating === false) {
            const link = stepLink(s);
            if (!link) return null;
            return (
              <li key={i}>
                <span className="muted">{i + 1}. </span>
                <span>{s.why || link.button}</span>{" "}
                <button
                  type="button"
                  disabled={!enabled}
                  onClick={() => {
                    if (link.tab && link.payload !== null) setPendingAction(link.tab, link.payload);
                    navigate(link.route);
                  }}
                >
                  {link.button}
                </button>
              </li>
            );
          }
          const isApplied = applied.has(i);
          return (
            <li key={i}>
              <span className="muted">{i + 1}. </span>
              <span>{s.why || s.op}</span>
              {s.threshold_from && (
                <span className="muted" title="Where this threshold comes from">
                  {" "}
                  ({s.threshold_from})
                </span>
              )}
              {previews[i] && <p className="muted">{previews[i]}</p>}
              {isApplied && (
                <p>
                  <strong>Applied</strong> {summaries[i]}
                </p>
              )}
              {!isApplied && (
                <>
                  {" "}
                  <button type="button" disabled={!idle || !!plan} onClick={() => void preview(i, s)}>
                    Preview
                  </button>
                  {advice.mutate_enabled && (
                    <button type="button" disabled={!idle || !!plan} onClick={() => void apply(i, s)}>
                      Run
                    </button>
                  )}
                </>
              )}
              {isApplied && top === i && (
                <button type="button" disabled={!idle} onClick={() => void undo()}>
                  Undo
                </button>
              )}
            </li>
          );
        })}
      </ol>
      {applyAllOffered(advice, stack.length, !!plan) && (
        <p>
          Apply the whole plan in one step (single undo).{" "}
          <button type="button" disabled={!idle} onClick={() => void applyAll()}>
            Apply all ({changingCount})
          </button>
        </p>
      )}
      {plan && (
        <p>
          {plan.summary}{" "}
          <button type="button" disabled={!idle} onClick={() => void undoAll()}>
            Undo all
          </button>
        </p>
      )}
      {error && (
        <div role="alert" className="chat-banner">
          <span>{error.text}</span>{" "}
          <button type="button" disabled={busy} onClick={error.retry}>
            Retry
          </button>
        </div>
      )}
    </div>
  );
}

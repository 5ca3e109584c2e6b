import { useEffect, useState } from "react";
import { useApiQuery } from "../../../shared/api";
import { useToast } from "../../../shared/toast/ToastContext";
import { readDeep, startDeep, stopDeep, type DeepRun } from "../api";
import { searchAgain as startAgain, type AgainKind } from "../deepAgain";
import { LOST_RUN_CONTACT, type Step } from "./trainTypes";

interface DeepRunArgs {
  dataset: string;
  datasetId: string | null;
  outcome: string;
  step: Step;
  setStep: (step: Step) => void;
  setError: (error: string | null) => void;
  onSaved: () => void;
}

/** A Deep Analysis search: the one watched, one left paused to offer, the past ones, and their controls. */
export function useDeepRun({ dataset, datasetId, outcome, step, setStep, setError, onSaved }: DeepRunArgs) {
  const { toast } = useToast();
  const [run, setRun] = useState<DeepRun | null>(null);
  const [prior, setPrior] = useState<DeepRun | null>(null);
  const [pastRuns, setPastRuns] = useState<DeepRun[]>([]);
  const [notice, setNotice] = useState<{ runId: string; text: string } | null>(null);
  // Without the settings every family is offered and the search runs unthrottled.
  const deepSettings = useApiQuery("/settings/deep-analysis").data ?? null;

  // deep run watching
  useEffect(() => {
    if (step !== "deep" || !run || run.status !== "running") return;
    let live = true;
    let fails = 0;
    let timer: ReturnType<typeof setTimeout>;
    const poll = async () => {
      try {
        const next = await readDeep(run.run_id);
        fails = 0;
        if (!live) return;
        setRun(next);
        if (next.status === "complete") {
          onSaved();
          return;
        }
        if (next.status === "paused" || !next.worker_alive) return;
        if (next.status === "error") {
          setError(next.error_hint ?? next.last_error ?? "The search stopped early. You can resume to retry.");
          return;
        }
      } catch {
        fails += 1;
        if (fails >= 10) {
          setError(LOST_RUN_CONTACT);
          return;
        }
      }
      if (live) timer = setTimeout(() => void poll(), 2_500);
    };
    timer = setTimeout(() => void poll(), 2_500);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [step, run?.run_id, run?.status, onSaved]); // eslint-disable-line react-hooks/exhaustive-deps

  const resume = async (r: DeepRun) => {
    setError(null);
    try {
      await startDeep({ resume_run_id: r.run_id });
      setPrior(null);
      setRun(await readDeep(r.run_id));
      setStep("deep");
    } catch (e) {
      setError(e instanceof Error ? e.message : "Could not start the search");
    }
  };

  const stopRun = async () => {
    if (!run) return;
    try {
      const res = await stopDeep(run.run_id);
      if (!res.ok) toast({ message: "Could not stop the run. Try again in a moment." });
      else setRun({ ...run, status: "paused", worker_alive: false });
    } catch (e) {
      toast({ message: `Could not stop the run: ${e instanceof Error ? e.message : ""}` });
    }
  };

  const searchAgain = async (kind: AgainKind) => {
    setError(null);
    const outcomeOf = startAgain(kind, { dataset_name: dataset, dataset_id: datasetId, target_column: run?.target_column ?? outcome });
    const reply = await outcomeOf;
    if ("error" in reply) {
      setError(reply.error);
      return;
    }
    if (reply.notice) setNotice({ runId: reply.runId, text: reply.notice });
    try {
      setRun(await readDeep(reply.runId));
      setStep("deep");
    } catch {
      setError(LOST_RUN_CONTACT);
    }
  };

  return { run, setRun, prior, setPrior, pastRuns, setPastRuns, notice, setNotice, deepSettings, resume, stopRun, searchAgain };
}

import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { api, ApiError, describeError, JOB_POLLING, useApiQuery, type ReplyOf } from "../../shared/api";
import { useScrollRestore } from "../../shared/hooks/useScrollRestore";
import { ConfirmModal, PromptModal } from "../../shared/overlay/ConfirmModal";
import type { PageProps } from "../../shared/project/pageProps";
import { ChangeReport, type RunDiff } from "../../shared/templates/ChangeReport";
import { diffPair, disabledRuns, pickRun, questionsOf, type RunEntry } from "./runPicks";
import "./templates.css";

type SetEntry = ReplyOf<"get", "/templates">[number];
type JobStatus = ReplyOf<"get", "/jobs/{job_id}">["status"] | "failed";

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
const shortDate = (iso: string) => new Date(iso).toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });

/** How a job's run ended, or null while it goes on. */
function endOf(status: JobStatus): "done" | "failed" | "cancelled" | null {
  if (status === "complete") return "done";
  if (status === "error" || status === "failed") return "failed";
  if (status === "cancelled") return "cancelled";
  return null;
}

export default function TemplatesPage({ activeProject, activeDataset }: Partial<PageProps>) {
  const list = useApiQuery("/templates", { params: { query: { project_id: activeProject ?? "" } }, enabled: !!activeProject });
  const [error, setError] = useState<string | null>(null);
  const [listErrorSeen, setListErrorSeen] = useState<ApiError | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [renaming, setRenaming] = useState<SetEntry | null>(null);
  const [renameError, setRenameError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<SetEntry | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  useScrollRestore(listRef, openId ? `templates-detail:${activeProject}:${openId}` : `templates-list:${activeProject}`);

  const sets: SetEntry[] | null = list.error ? [] : (list.data ?? null);
  const load = list.reload;
  const shownError = error ?? (list.error && list.error !== listErrorSeen ? "Could not load question sets." : null);

  if (!activeProject) {
    return (
      <div className="templates-page empty-state">
        <h2>No active project</h2>
        <p>Open a project to build question sets.</p>
      </div>
    );
  }

  const rename = async (name: string) => {
    if (!renaming) return;
    try {
      await api.put("/templates/{template_id}", { params: { path: { template_id: renaming.id } }, body: { name } });
      setRenaming(null);
      setRenameError(null);
      load();
    } catch (e) {
      setRenameError(describeError(e, "Could not rename this question set. Try again in a moment."));
    }
  };
  const remove = async () => {
    if (!deleting) return;
    try {
      await api.delete("/templates/{template_id}", { params: { path: { template_id: deleting.id } } });
      if (openId === deleting.id) setOpenId(null);
    } catch (e) {
      setError(describeError(e, "The delete did not go through. The question set is still there."));
    }
    setDeleting(null);
    load();
  };

  return (
    <div className="templates-page" ref={listRef}>
      <header className="templates-head">
        <h2>Question sets</h2>
        {!!sets?.length && !openId && !creating && (
          <button type="button" className="btn primary" onClick={() => setCreating(true)}>
            New question set
          </button>
        )}
      </header>
      {shownError && (
        <div className="banner error" role="alert">
          {shownError}{" "}
          <button
            type="button"
            className="link-button"
            aria-label="Dismiss"
            onClick={() => {
              setError(null);
              setListErrorSeen(list.error);
            }}
          >
            ×
          </button>
        </div>
      )}
      {creating && (
        <CreateForm
          project={activeProject}
          onCancel={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            load();
            setOpenId(id);
          }}
        />
      )}
      {openId ? (
        <SetDetail key={openId} id={openId} dataset={activeDataset ?? null} onBack={() => setOpenId(null)} onRunsChanged={load} />
      ) : sets === null ? (
        <p className="muted">Loading…</p>
      ) : sets.length === 0 && !creating ? (
        <div className="empty-state">
          <h3>No question sets yet</h3>
          <p>Save the questions you ask every time, then re-run them on new data and see what changed.</p>
          <button type="button" className="btn primary" onClick={() => setCreating(true)}>
            New question set
          </button>
        </div>
      ) : (
        <ul className="template-cards">
          {sets.map((s) => (
            <li key={s.id} className="template-card" onClick={() => setOpenId(s.id)}>
              <div className="template-card-head">
                <strong>{s.name}</strong>
                <span onClick={(e) => e.stopPropagation()}>
                  <button type="button" className="btn ghost size-sm" onClick={() => setRenaming(s)}>
                    Rename question set
                  </button>
                  <button type="button" className="btn ghost size-sm" onClick={() => setDeleting(s)}>
                    Delete question set
                  </button>
                </span>
              </div>
              <p className="muted">{plural(s.question_count, "question")}</p>
              <p className="muted">{s.run_count > 0 && typeof s.last_run_at === "string" ? `Run ${plural(s.run_count, "time")}, last ${shortDate(s.last_run_at)}` : "Never run"}</p>
            </li>
          ))}
        </ul>
      )}
      {renaming && (
        <PromptModal
          title="Rename question set"
          initialValue={renaming.name}
          confirmLabel="Rename"
          error={renameError}
          onConfirm={(t) => void rename(t)}
          onCancel={() => {
            setRenaming(null);
            setRenameError(null);
          }}
        />
      )}
      {deleting && (
        <ConfirmModal
          title="Delete this question set?"
          message="This question set and its run history will be permanently removed. This cannot be undone."
          confirmLabel="Delete"
          danger
          onConfirm={() => void remove()}
          onCancel={() => setDeleting(null)}
        />
      )}
    </div>
  );
}

function CreateForm({ project, onCancel, onCreated }: { project: string; onCancel: () => void; onCreated: (id: string) => void }) {
  const [name, setName] = useState("");
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const questions = questionsOf(text);
  const create = async () => {
    setBusy(true);
    setError(null);
    try {
      const created = await api.post("/templates", { body: { project_id: project, name: name.trim(), questions } });
      if (created.id) onCreated(created.id);
    } catch (e) {
      setError(e instanceof ApiError && e.message ? e.message : "Could not create the question set.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="template-form">
      <input type="text" aria-label="Question set name" placeholder="Question set name" value={name} onChange={(e) => setName(e.target.value)} />
      <textarea
        aria-label="Questions"
        rows={6}
        placeholder={"One question per line, e.g.\nWhat is the average revenue?\nWhich region leads?"}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <p className="muted">{plural(questions.length, "question")}</p>
      {error && <p className="danger-text">{error}</p>}
      <div className="settings-row">
        <button type="button" className="btn primary" disabled={busy || !name.trim() || questions.length === 0} onClick={() => void create()}>
          {busy ? "Creating…" : "Create"}
        </button>
        <button type="button" className="btn ghost" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </section>
  );
}

function useJobPolling(onEnd: (phase: string, error: string | null) => void) {
  const [jobId, setJobId] = useState<string | null>(null);
  // The caller's handler as it stands when the run ends; a new one does not restart the polling.
  const end = useEffectEvent(onEnd);
  const poll = useApiQuery("/jobs/{job_id}", {
    params: { path: { job_id: jobId ?? "" } },
    enabled: !!jobId,
    // A reply that could not be read is read again on the next tick.
    refetchInterval: (j) => (j && endOf(j.status) ? false : JOB_POLLING.intervalMs),
  });
  const reading = jobId && poll.data?.job_id === jobId ? poll.data : null;
  useEffect(() => {
    const phase = reading ? endOf(reading.status) : null;
    if (!reading || !phase) return;
    setJobId(null);
    end(phase, reading.error);
  }, [reading]);
  const job = jobId ? { id: jobId, progress: reading?.progress ?? 0, message: reading?.message ?? "" } : null;
  const start = useCallback((id: string) => setJobId(id), []);
  return { job, start };
}

function SetDetail({ id, dataset, onBack, onRunsChanged }: { id: string; dataset: string | null; onBack: () => void; onRunsChanged: () => void }) {
  const [error, setError] = useState<string | null>(null);
  const [picks, setPicks] = useState<string[]>([]);
  const params = { path: { template_id: id } };
  const full = useApiQuery("/templates/{template_id}", { params });
  const runList = useApiQuery("/templates/{template_id}/runs", { params });
  // Without the active run the page simply shows no progress.
  const activeRun = useApiQuery("/templates/{template_id}/active-run", { params });
  const set = full.data ?? null;
  const loadError = full.error ? (full.error.status === 404 ? "That question set no longer exists." : "Could not open question set.") : null;
  const runs: RunEntry[] = runList.error ? [] : (runList.data ?? []);

  const polling = useJobPolling((phase, err) => {
    if (phase === "done" || phase === "failed") {
      runList.reload();
      onRunsChanged();
    }
    if (phase === "failed") setError(err || "The run did not finish.");
  });
  const startPolling = polling.start;
  const resumeId = activeRun.data?.active ? activeRun.data.job_id : null;
  useEffect(() => {
    if (resumeId) startPolling(resumeId);
  }, [resumeId, startPolling]);

  const apply = async () => {
    setError(null);
    try {
      const started = await api.post("/templates/{template_id}/apply", { params, body: { dataset_name: dataset, dataset_id: null } });
      if (started.job_id) polling.start(started.job_id);
    } catch (e) {
      setError(e instanceof ApiError && e.message ? e.message : "Could not run the question set.");
    }
  };

  const cancelRun = () => {
    // A failed cancel leaves the run going, and the progress keeps showing it.
    void api.post("/templates/{template_id}/apply/cancel", { params }).catch(() => {});
  };

  if (loadError) {
    return (
      <div>
        <button type="button" className="link-button" onClick={onBack}>
          Back to question sets
        </button>
        <p className="danger-text">{loadError}</p>
      </div>
    );
  }
  if (!set) return <p className="muted" aria-busy="true">Loading question set…</p>;
  const disabled = disabledRuns(picks, runs);
  const first = picks.length === 1 ? runs.find((r) => r.id === picks[0]) : undefined;
  const pair = diffPair(picks, runs);
  return (
    <section className="template-detail">
      <button type="button" className="link-button" onClick={onBack}>
        Back to question sets
      </button>
      <h3>{set.name}</h3>
      {typeof set.description === "string" && set.description && <p className="muted">{set.description}</p>}
      <div className="settings-row">
        <button type="button" className="btn primary" disabled={!!polling.job || !dataset} onClick={() => void apply()}>
          {polling.job ? "Running…" : "Apply to dataset"}
        </button>
        <span className="muted">{dataset ? `Runs on ${dataset}` : "Open a dataset to run"}</span>
      </div>
      {polling.job && (
        <div className="template-progress">
          <div className="progress-bar">
            <div style={{ width: `${Math.max(4, polling.job.progress)}%` }} />
          </div>
          <span>
            {polling.job.message || "Running…"} You can leave this page: the run keeps going.
          </span>{" "}
          <button type="button" className="btn ghost size-sm" onClick={cancelRun}>
            Cancel
          </button>
        </div>
      )}
      {error && <p className="danger-text">{error}</p>}
      <h4>Questions ({set.questions.length})</h4>
      <ol>
        {set.questions.map((x, i) => (
          <li key={i}>{x}</li>
        ))}
      </ol>
      <h4>Run history</h4>
      {runs.length === 0 ? (
        <p className="muted">No runs yet: run the question set to record one.</p>
      ) : (
        <>
          <p className="muted">
            {picks.length === 0
              ? "Select a run to see its analysis, or two to compare how the answers changed."
              : picks.length === 1 && first
                ? `Select a second run on the same dataset ("${first.dataset_name}") to compare how the answers changed.`
                : ""}
          </p>
          <ul className="run-list">
            {runs.map((r) => (
              <li key={r.id} title={disabled.has(r.id) && first ? `This run is on a different dataset ("${r.dataset_name}"). Only a run on "${first.dataset_name}" can be compared against your first pick.` : undefined}>
                <label>
                  <input type="checkbox" checked={picks.includes(r.id)} disabled={disabled.has(r.id)} onChange={() => setPicks((p) => pickRun(p, r.id, runs))} /> {r.dataset_name}
                </label>
                {r.origin_device_label && <span className="muted"> Run by {r.origin_device_label}</span>}
                <span className="muted"> {r.answer_count} answers</span>
                <span className="muted"> {new Date(r.created_at).toLocaleString()}</span>
              </li>
            ))}
          </ul>
          {picks.length === 1 && <RunView id={picks[0]} />}
          {pair && <Compare pair={pair} />}
        </>
      )}
    </section>
  );
}

function RunView({ id }: { id: string }) {
  const { data: run, error } = useApiQuery("/templates/runs/{run_id}", { params: { path: { run_id: id } } });
  if (!run || error) return null;
  return (
    <div className="run-view">
      <h4>Analysis: {run.dataset_name}</h4>
      <p className="muted">{new Date(run.created_at).toLocaleString()}</p>
      {run.answers.length === 0 ? (
        <p className="muted">This run recorded no answers.</p>
      ) : (
        <ul>
          {run.answers.map((a, i) => (
            <li key={i}>
              <span className={a.verified ? "badge verified" : "badge"}>{a.verified ? "Verified" : "Unverified"}</span> <strong>{a.question}</strong>
              <p>{a.answer}</p>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function Compare({ pair }: { pair: { run_a: string; run_b: string } }) {
  const [diff, setDiff] = useState<RunDiff | null>(null);
  const [error, setError] = useState<string | null>(null);
  const go = async () => {
    setError(null);
    try {
      setDiff(await api.post("/templates/diff", { body: pair }));
    } catch {
      setError("Could not diff the runs.");
    }
  };
  return (
    <div className="compare">
      <button type="button" className="btn secondary" onClick={() => void go()}>
        Compare selected
      </button>
      {error && <p className="danger-text">{error}</p>}
      {diff && <ChangeReport diff={diff} runA={pair.run_a} runB={pair.run_b} />}
    </div>
  );
}

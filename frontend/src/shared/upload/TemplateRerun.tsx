import { useState } from "react";
import { api, type ReplyOf } from "../api";
import { formatDateTime } from "../format/dates";
import { ChangeReport, type RunDiff } from "../templates/ChangeReport";
import { followJob } from "./followJob";
import type { RefreshedSheet } from "./refreshSummary";

type Baseline = ReplyOf<"get", "/templates/{template_id}/baselines">[number];

type Template = NonNullable<RefreshedSheet["templates"]>[number];

function comparedText(b: Baseline): string {
  const time = b.created_at ? formatDateTime(b.created_at) : "";
  if (b.kind === "previous") return `Compared against the previous run (${time || "an earlier run"}).`;
  if (b.kind === "first") return `Compared against the first run of this analysis (${time || "an earlier run"}).`;
  return `Compared against an earlier run (${time || "an earlier run"}).`;
}

function optionText(b: Baseline): string {
  const time = b.created_at ? formatDateTime(b.created_at) : "earlier run";
  if (b.kind === "previous") return `Previous run: ${time}`;
  if (b.kind === "first") return `First run of this analysis: ${time}`;
  return `Earlier run: ${time}`;
}


/** Re-runs a saved question set on refreshed data and compares it with an earlier run. */
export function TemplateRerun({ sheet }: { sheet: RefreshedSheet }) {
  const templates = sheet.templates ?? [];
  const [state, setState] = useState<Record<string, { text?: string; percent?: number; error?: string; baselines?: Baseline[]; chosen?: string; runId?: string; diff?: RunDiff; note?: string }>>({});
  const set = (id: string, patch: (typeof state)[string]) => setState((s) => ({ ...s, [id]: { ...s[id], ...patch } }));

  const compare = async (t: Template, runId: string, baseline: Baseline) => {
    try {
      const diff = await api.post("/templates/diff", { body: { run_a: baseline.run_id, run_b: runId } });
      set(t.id, { diff, chosen: baseline.run_id, note: comparedText(baseline), error: undefined });
    } catch {
      set(t.id, { error: "Couldn't compare these two runs." });
    }
  };

  const rerun = async (t: Template) => {
    set(t.id, { text: "Starting run…", percent: 1, error: undefined, diff: undefined, note: undefined });
    let jobId: string | undefined;
    try {
      const started = await api.post("/templates/{template_id}/apply", {
        params: { path: { template_id: t.id } },
        body: { dataset_name: sheet.dataset_name, dataset_id: sheet.dataset_id === undefined ? null : String(sheet.dataset_id) },
      });
      jobId = started?.job_id;
    } catch {
      /* worded below */
    }
    if (!jobId) return set(t.id, { text: undefined, error: "Couldn't start this analysis." });
    const end = await followJob(jobId, {
      kind: "question_set",
      intervalMs: 1_500,
      budgetMs: 900_000,
      onProgress: (r) => set(t.id, { text: r.message || "Re-running your saved analysis…", percent: r.progress }),
    });
    if (end.kind === "timeout") return set(t.id, { text: undefined, error: "That took too long. Try again." });
    if (end.kind === "paused") return set(t.id, { text: undefined, error: "This run found a structure mismatch. Re-import it from the upload wizard to review the change." });
    if (end.kind !== "done") return set(t.id, { text: undefined, error: "Couldn't re-run this analysis." });
    const runId = end.reading.result?.run_id;
    if (!runId) return set(t.id, { text: undefined, error: "Couldn't re-run this analysis." });
    set(t.id, { text: undefined, runId });
    try {
      const list =
        (await api.get("/templates/{template_id}/baselines", {
          params: { path: { template_id: t.id }, query: { dataset_name: sheet.dataset_name ?? "", exclude_run_id: runId } },
        })) ?? [];
      set(t.id, { baselines: list });
      const pick = list.find((b) => b.default) ?? list[0];
      if (!pick) return set(t.id, { note: "This is the first run of this analysis on this data, so there is nothing yet to compare it against. The next refresh will have one." });
      await compare(t, runId, pick);
    } catch {
      set(t.id, { error: "Couldn't compare these two runs." });
    }
  };

  return (
    <div className="template-rerun">
      <p>Re-run your saved analysis (analyses) on this new data and show what changed:</p>
      {templates.map((t) => {
        const s = state[t.id] ?? {};
        return (
          <div key={t.id} className="template-row">
            <button type="button" className="btn secondary size-sm" disabled={s.text !== undefined} onClick={() => void rerun(t)}>
              {t.name} <span className="muted">{t.question_count ?? 0} question(s)</span>
            </button>
            {s.text && <p role="status">{s.text} {Math.round(s.percent ?? 0)}%</p>}
            {s.error && <p className="refresh-error">{s.error}</p>}
            {(s.baselines?.length ?? 0) > 1 && s.runId && (
              <label>
                Compare against{" "}
                <select value={s.chosen ?? ""} onChange={(e) => { const b = s.baselines!.find((x) => x.run_id === e.target.value); if (b) void compare(t, s.runId!, b); }}>
                  {s.baselines!.map((b) => <option key={b.run_id} value={b.run_id}>{optionText(b)}</option>)}
                </select>
              </label>
            )}
            {s.note && <p className="muted">{s.note}</p>}
            {s.diff != null && s.chosen && s.runId && <ChangeReport diff={s.diff} runA={s.chosen} runB={s.runId} />}
          </div>
        );
      })}
    </div>
  );
}

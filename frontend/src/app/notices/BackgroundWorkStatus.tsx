import { useState } from "react";
import { useNavigate } from "react-router";
import { api } from "../../shared/api";
import { engineWaitReason, useEngineFact } from "../../shared/engine/engineState";
import { useEnrichment } from "../../shared/enrichment/EnrichmentContext";
import { jobLabel, pendingReasonText } from "../../shared/format/jobLabels";
import { useToast } from "../../shared/toast/ToastContext";
import { countAndTime, offersRunNow, plural, timeLeftText, workState } from "./noticeRules";

export const SETTINGS_TAB_KEY = "orven-settings-tab";

/** The sidebar's line about background analysis of the active project. */
export function BackgroundWorkStatus({ projectId, collapsed }: { projectId: string | null; collapsed: boolean }) {
  const { queue, progress, refresh } = useEnrichment();
  const navigate = useNavigate();
  const { toast } = useToast();
  const [runReason, setRunReason] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const engine = useEngineFact();
  if (!projectId) return null;
  const state = workState(queue, projectId);
  if (state.kind === "none") return null;
  const extra = countAndTime(progress);

  let text: string;
  let tooltip: string;
  let onClick: (() => void) | null = null;
  let tone: "running" | "pending" | "failed" | "complete";
  if (state.kind === "running") {
    tone = "running";
    text = "Working in the background";
    tooltip = `${jobLabel(state.job.job_type)}…${extra}`;
  } else if (state.kind === "pack") {
    tone = "pending";
    if (state.needsModel) {
      text = "Needs an AI model. Download one in Settings.";
      onClick = () => navigate("/settings", { state: { tab: "Chat" } });
    } else {
      text = `${plural(state.count, "job")} waiting on the AI download`;
      onClick = () => navigate("/sandbox");
    }
    tooltip = `${text}. Click to set up.`;
  } else if (state.kind === "pending") {
    tone = "pending";
    const counts: Record<string, number> = {};
    for (const j of queue) {
      if (j.status === "pending" && j.pending_reason && (!j.project_id || j.project_id === projectId)) {
        counts[j.pending_reason] = (counts[j.pending_reason] ?? 0) + 1;
      }
    }
    const reasons = pendingReasonText(counts, engineWaitReason(engine));
    const time = timeLeftText(progress.eta_seconds);
    text = reasons || runReason || `Will run when you pause (${plural(state.count, "job")}${time ? `, ${time}` : ""})`;
    tooltip = text;
    // Work that waits only for an engine this computer cannot have is not pending: the
    // rest is done, and the line says so.
    const waitingForEngine = counts.engine_unreachable ?? 0;
    if (engine.state === "not_installable" && waitingForEngine > 0 && waitingForEngine === state.count) {
      tone = "complete";
      text = `Analysis complete. ${pendingReasonText({ engine_unreachable: waitingForEngine }, engineWaitReason(engine))}`;
      tooltip = text;
    }
  } else if (state.kind === "failed") {
    tone = "failed";
    text = `${plural(state.count, "job")} failed`;
    tooltip = state.firstError || `${plural(state.count, "job")} failed. Click for details.`;
    onClick = () => {
      try {
        localStorage.setItem(SETTINGS_TAB_KEY, "Background Processing");
      } catch {
        /* the settings page then opens on its first tab */
      }
      navigate("/settings", { state: { tab: "Background Processing", scrollTo: "queue-errors" } });
    };
  } else {
    tone = "complete";
    text = "Analysis complete";
    tooltip = "All background analysis is complete";
  }

  const runNow = async () => {
    setRunning(true);
    try {
      const reply = await api.post("/enrichment/process", { body: { max_jobs: 1 } });
      setRunReason(reply?.processed === 0 ? pendingReasonText(reply.pending_reasons ?? {}, engineWaitReason(engine)) || null : null);
    } catch (e) {
      toast({ variant: "error", message: e instanceof Error ? e.message : "Could not start background work." });
    } finally {
      setRunning(false);
      refresh();
    }
  };

  const label = collapsed ? (
    <span className={`work-dot ${tone}`} aria-label={tooltip} />
  ) : (
    <span className="work-text">{text}</span>
  );
  return (
    <div className={`background-work ${tone}`} data-testid="background-work" title={tooltip}>
      {onClick ? (
        <button type="button" className="link-button" onClick={onClick} title={tooltip}>
          {label}
        </button>
      ) : (
        label
      )}
      {!collapsed && offersRunNow(queue, projectId) && (
        <button type="button" className="btn small ghost" title="Process enrichment now" disabled={running} onClick={() => void runNow()}>
          Run now
        </button>
      )}
    </div>
  );
}

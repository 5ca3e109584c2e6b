import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useSearchParams } from "react-router";
import { api, ApiError, invalidateApiCache, queryClient, useApiQuery } from "../../../shared/api";
import { ENGINE_UNREACHABLE_TEXT } from "../../../shared/api/errorMessages";
import { Banner } from "../../../shared/components/Banner";
import { Card, GhostButton, PrimaryButton, SecondaryButton } from "../../../shared/components/Buttons";
import { RebuildWarnings } from "../../../shared/components/SmallPieces";
import { Spinner } from "../../../shared/components/Spinner";
import { formatDateTime, relativeTime } from "../../../shared/format/dates";
import { ConfirmModal } from "../../../shared/overlay/ConfirmModal";
import { ModalShell } from "../../../shared/overlay/ModalShell";
import { useToast } from "../../../shared/toast/ToastContext";
import { useDatasetInfo } from "../datasetInfo";
import { refusalText } from "../../../shared/api";
import { CompareDatasets } from "./CompareDatasets";
import { FirstStateDiff } from "./FirstStateDiff";
import { actorText, entrySentence, type HistoryEntry } from "./entrySentence";
import { closestVersion, currentOpId, reversalsText, verificationBadge, type NamedVersion } from "./historyRules";
import "./history.css";

const VIEWS = [
  { id: "timeline", label: "Timeline" },
  { id: "methods", label: "Methods" },
  { id: "flow", label: "Participant flow" },
];

/** The History tab of a file's page: its timeline, Methods text and participant flow. */
export function HistoryTab({ datasetId, view, op }: { datasetId: string | null; view?: string | null; op?: string | null }) {
  const [params, setParams] = useSearchParams();
  const current = VIEWS.some((v) => v.id === view) ? (view as string) : "timeline";
  const choose = (id: string) => {
    const next = new URLSearchParams(params);
    if (id === "timeline") next.delete("view");
    else next.set("view", id);
    setParams(next, { replace: true });
  };
  if (!datasetId) {
    return (
      <div className="history-empty">
        <h3>Nothing imported from this file yet</h3>
        <p>History is recorded per sheet, so there is nothing to show until one is read in.</p>
      </div>
    );
  }
  return (
    <div className="history-tab">
      <div className="history-views" role="tablist" aria-label="History view">
        {VIEWS.map((v) => (
          <button key={v.id} type="button" role="tab" aria-selected={current === v.id} className={`history-view${current === v.id ? " selected" : ""}`} onClick={() => choose(v.id)}>
            {v.label}
          </button>
        ))}
      </div>
      {current === "timeline" && <TimelineView datasetId={datasetId} op={op ?? null} />}
      {current === "methods" && <MethodsView datasetId={datasetId} />}
      {current === "flow" && (
        <Card title="Participant flow">
          <p className="muted">The participant-flow record isn't available for this dataset yet: ORVEN has no record of who entered and left the study to draw it from.</p>
        </Card>
      )}
    </div>
  );
}

interface RestoreState {
  entry: HistoryEntry;
  phase: "confirm" | "unavailable";
  busy: boolean;
  error: string | null;
}

function reloadAll(datasetId: string) {
  invalidateApiCache(`/datasets/${datasetId}`);
  invalidateApiCache("/files");
  invalidateApiCache("/projects");
}

function TimelineView({ datasetId, op }: { datasetId: string; op: string | null }) {
  const params = { path: { dataset_id: datasetId } };
  const timeline = useApiQuery("/datasets/{dataset_id}/history/timeline", { params });
  const verify = useApiQuery("/datasets/{dataset_id}/history/verify", { params });
  const versions = useApiQuery("/datasets/{dataset_id}/versions", { params });
  const { names, others, dataset } = useDatasetInfo(datasetId);
  const [warnings, setWarnings] = useState<string[]>([]);
  const [restore, setRestore] = useState<RestoreState | null>(null);
  const [naming, setNaming] = useState<HistoryEntry | null>(null);
  const entries = timeline.data?.entries ?? [];
  const named = versions.data?.versions ?? [];
  const currentId = currentOpId(entries);
  const ambiguous = timeline.data?.ambiguous_undo ?? 0;
  const chatSteps = entries.filter((e) => e.actor === "chat" && !e.undone).length;

  const afterChange = (data: { rebuild_warnings?: string[]; column_meta_warning?: string | null } | null) => {
    setWarnings([...(data?.rebuild_warnings ?? []), ...(data?.column_meta_warning ? [data.column_meta_warning] : [])]);
    reloadAll(datasetId);
  };

  const restorePoint = async () => {
    if (!restore) return;
    setRestore({ ...restore, busy: true, error: null });
    let reply;
    try {
      reply = await api.post("/datasets/{dataset_id}/history/restore", { params, body: { op_id: restore.entry.op_id } });
    } catch (e) {
      if (e instanceof ApiError && e.status === 409 && e.code === "replay_unavailable") setRestore({ ...restore, phase: "unavailable", busy: false, error: null });
      else setRestore({ ...restore, busy: false, error: "Couldn't go back to that point." });
      return;
    }
    setRestore(null);
    afterChange(reply ?? null);
  };

  const restoreVersion = async (v: NamedVersion): Promise<string | null> => {
    try {
      afterChange((await api.post("/datasets/{dataset_id}/versions/{version_id}/restore", { params: { path: { dataset_id: datasetId, version_id: v.id } } })) ?? null);
      return null;
    } catch {
      return "Couldn't go back to that version.";
    }
  };

  if (timeline.loading && !timeline.data) return <Spinner label="Loading the history…" />;
  if (timeline.error) return <Banner variant="danger">Couldn't load this dataset's history.</Banner>;
  const badge = verify.data ? verificationBadge(verify.data) : null;
  const suggestion = restore?.phase === "unavailable" ? closestVersion(entries, named, restore.entry.op_id) : null;

  return (
    <div className="history-timeline">
      <RebuildWarnings lines={warnings} />
      {ambiguous > 0 && <Banner variant="info">{reversalsText(ambiguous)}</Banner>}
      {entries.length <= 1 && (
        <Banner variant="info">This is the as-imported copy of your data: it's kept permanently. No matter how many changes come after, you can always restore back to it.</Banner>
      )}
      <Card
        title={
          <>
            Timeline{chatSteps > 0 && <span className="chat-count"> Modified by AI Chat ({chatSteps})</span>}
          </>
        }
        subtitle="What happened to this dataset, oldest changes at the bottom"
        actions={badge && <span className={`verify-badge ${badge.tone}`} title={badge.text}>{badge.label}</span>}
      >
        {badge && <p className="verify-text">{badge.text}</p>}
        <ol className="timeline-list">
          {[...entries].reverse().map((e) => (
            <TimelineRow
              key={e.op_id}
              entry={e}
              names={names}
              version={named.find((v) => v.op_id === e.op_id) ?? null}
              isCurrent={e.op_id === currentId}
              highlighted={e.op_id === op}
              onRestore={() => setRestore({ entry: e, phase: "confirm", busy: false, error: null })}
              onName={() => setNaming(e)}
              datasetId={datasetId}
              onChanged={() => reloadAll(datasetId)}
            />
          ))}
        </ol>
      </Card>
      <FirstStateDiff datasetId={datasetId} />
      <NamedVersions datasetId={datasetId} versions={named} loading={versions.loading} failed={!!versions.error} onRestore={restoreVersion} />
      <CompareDatasets me={dataset?.display_name ?? null} others={others} />
      {restore?.phase === "confirm" && (
        <ModalShell
          title="Restore this point?"
          onClose={() => setRestore(null)}
          footer={
            <>
              <SecondaryButton onClick={() => setRestore(null)}>Cancel</SecondaryButton>
              <PrimaryButton loading={restore.busy} loadingText="Restoring…" onClick={() => void restorePoint()}>
                Restore
              </PrimaryButton>
            </>
          }
        >
          <p>ORVEN will put the data back to how it looked here:</p>
          <blockquote className="restore-sentence">{entrySentence(restore.entry, names)}</blockquote>
          <p>Nothing is deleted: this is recorded as a new step in the history, so you can always come forward again afterward.</p>
          {restore.error && <Banner variant="danger">{restore.error}</Banner>}
        </ModalShell>
      )}
      {restore?.phase === "unavailable" && (
        <ModalShell
          title="This point can't be rebuilt"
          onClose={() => setRestore(null)}
          footer={
            <>
              <SecondaryButton onClick={() => setRestore(null)}>Close</SecondaryButton>
              {suggestion && (
                <PrimaryButton
                  loading={restore.busy}
                  loadingText="Restoring…"
                  onClick={() => {
                    setRestore({ ...restore, busy: true });
                    void restoreVersion(suggestion).then((error) => (error ? setRestore({ ...restore, busy: false, error }) : setRestore(null)));
                  }}
                >
                  Restore '{suggestion.label}' instead
                </PrimaryButton>
              )}
            </>
          }
        >
          <p>A step between here and the original file can't be replayed, so ORVEN can't reconstruct this exact point. Nothing about your current data has changed.</p>
          {suggestion ? (
            <p>The closest guaranteed point is the version named '{suggestion.label}', which was saved as an exact copy: ORVEN can always return to it.</p>
          ) : (
            <p>Naming a point in the timeline saves an exact copy of it, so it can always be reached later even if this happens again.</p>
          )}
          {restore.error && <Banner variant="danger">{restore.error}</Banner>}
        </ModalShell>
      )}
      {naming && (
        <NamePrompt
          datasetId={datasetId}
          entry={naming}
          existing={named.find((v) => v.op_id === naming.op_id) ?? null}
          onDone={(data) => {
            setNaming(null);
            if (data) afterChange(data);
          }}
        />
      )}
    </div>
  );
}

function TimelineRow({
  entry,
  names,
  version,
  isCurrent,
  highlighted,
  onRestore,
  onName,
  datasetId,
  onChanged,
}: {
  entry: HistoryEntry;
  names: (c: string) => string;
  version: NamedVersion | null;
  isCurrent: boolean;
  highlighted: boolean;
  onRestore: () => void;
  onName: () => void;
  datasetId: string;
  onChanged: () => void;
}) {
  const row = useRef<HTMLLIElement>(null);
  const [undoAsk, setUndoAsk] = useState(false);
  const [undoError, setUndoError] = useState<string | null>(null);
  useEffect(() => {
    if (highlighted) row.current?.scrollIntoView?.({ block: "center" });
  }, [highlighted]);
  const params = entry.params ?? {};
  const linkId = typeof params.link_id === "string" ? params.link_id : null;
  const codebookUndo = entry.op === "codebook_adopted" || (entry.op === "codebook_applied" && linkId !== null);
  const undo = async () => {
    setUndoAsk(false);
    try {
      if (entry.op === "codebook_adopted") await api.post("/schema-codebook/undo", { body: { dataset_id: datasetId, op_id: entry.op_id } });
      // A link holds one codebook apply, so the link names the step to undo.
      else await api.post("/links/{link_id}/undo-codebook", { params: { path: { link_id: String(linkId) } } });
    } catch (e) {
      setUndoError(e instanceof ApiError && e.status === 0 ? ENGINE_UNREACHABLE_TEXT : refusalText(e, "Couldn't undo that."));
      return;
    }
    onChanged();
  };
  const restoreBlocked = entry.undone ? "This step was undone, so it isn't a point ORVEN can go back to." : isCurrent ? "This is the current state." : null;
  return (
    <li ref={row} className={`timeline-entry${highlighted ? " highlighted" : ""}`} data-op-id={entry.op_id}>
      <div className="timeline-main">
        <p className={entry.undone ? "undone" : undefined}>{entrySentence(entry, names)}</p>
        <p className="timeline-meta">
          {actorText(entry)} · <time title={formatDateTime(entry.applied_at)}>{relativeTime(entry.applied_at)}</time>
          {entry.is_base && " · kept permanently"}
          {entry.undone && " · undone later"}
          {version && <span className="version-name"> named '{version.label}'</span>}
        </p>
        {undoError && <p className="error-text">{undoError}</p>}
      </div>
      <div className="timeline-actions">
        {codebookUndo ? (
          <GhostButton onClick={() => setUndoAsk(true)} disabled={entry.undone}>
            Undo
          </GhostButton>
        ) : (
          <>
            <GhostButton onClick={onName} disabled={entry.undone}>
              {version ? "Rename" : "Name"}
            </GhostButton>
            <GhostButton onClick={onRestore} disabled={restoreBlocked !== null} title={restoreBlocked ?? undefined}>
              Restore
            </GhostButton>
          </>
        )}
      </div>
      {undoAsk && (
        <ConfirmModal
          title={entry.op === "codebook_adopted" ? "Undo this codebook copy?" : "Undo this codebook apply?"}
          message={
            entry.op === "codebook_adopted"
              ? "Any glossary meaning, description, unit, note, classification, or display name it copied onto this dataset is reverted. A value you set by hand afterward is not touched."
              : "The value labels and any description this apply filled in are reverted. A value you set by hand afterward is not touched."
          }
          confirmLabel="Undo"
          onConfirm={() => void undo()}
          onCancel={() => setUndoAsk(false)}
        />
      )}
    </li>
  );
}

type ChangeReply = { rebuild_warnings?: string[]; column_meta_warning?: string | null } | null;

function NamePrompt({ datasetId, entry, existing, onDone }: { datasetId: string; entry: HistoryEntry; existing: NamedVersion | null; onDone: (data: ChangeReply) => void }) {
  const [label, setLabel] = useState(existing?.label ?? "");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    if (!label.trim()) return;
    setBusy(true);
    const saved = await api.post("/datasets/{dataset_id}/versions", { params: { path: { dataset_id: datasetId } }, body: { label: label.trim(), op_id: entry.op_id } }).then(
      (reply) => ({ reply }),
      () => null,
    );
    // The old name goes once the new one is saved; a name left behind does no harm.
    if (saved && existing) await api.delete("/datasets/{dataset_id}/versions/{version_id}", { params: { path: { dataset_id: datasetId, version_id: existing.id } } }).catch(() => {});
    setBusy(false);
    if (!saved) setError("Couldn't save that version.");
    else onDone(saved.reply ?? {});
  };
  return (
    <ModalShell
      title="Name this version"
      onClose={() => onDone(null)}
      footer={
        <>
          <SecondaryButton onClick={() => onDone(null)}>Cancel</SecondaryButton>
          <PrimaryButton loading={busy} loadingText="Saving…" disabled={!label.trim()} onClick={() => void save()}>
            Save name
          </PrimaryButton>
        </>
      }
    >
      <p>Naming a point saves an exact copy of it, so ORVEN can always return to it exactly: even later, even if a step in between can't be replayed.</p>
      <input
        className="text-input"
        aria-label="Version name"
        placeholder="e.g. Cleaned baseline"
        value={label}
        autoFocus
        onChange={(e) => setLabel(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void save();
        }}
      />
      {error && <Banner variant="danger">{error}</Banner>}
    </ModalShell>
  );
}

function NamedVersions({
  datasetId,
  versions,
  loading,
  failed,
  onRestore,
}: {
  datasetId: string;
  versions: NamedVersion[];
  loading: boolean;
  failed: boolean;
  onRestore: (v: NamedVersion) => Promise<string | null>;
}) {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<NamedVersion | null>(null);
  const [comparing, setComparing] = useState<NamedVersion | null>(null);
  const remove = async (v: NamedVersion) => {
    setRemoving(null);
    try {
      await api.delete("/datasets/{dataset_id}/versions/{version_id}", { params: { path: { dataset_id: datasetId, version_id: v.id } } });
      invalidateApiCache(`/datasets/${datasetId}`);
    } catch {
      setError("Couldn't remove that name.");
    }
  };
  return (
    <Card title="Named versions" subtitle="Always restorable, even when a step can't be replayed">
      {failed && <Banner variant="danger">Couldn't load named versions.</Banner>}
      {error && <Banner variant="danger">{error}</Banner>}
      {!loading && !failed && versions.length === 0 && <p className="muted">No named versions yet. Name a point in the timeline above to guarantee you can always come back to it.</p>}
      <ul className="version-list">
        {versions.map((v) => (
          <li key={v.id}>
            <div>
              <strong>{v.label}</strong>
              <p className="timeline-meta">
                {relativeTime(v.created_at)} · {v.rows.toLocaleString()} rows × {v.cols.toLocaleString()} columns
              </p>
            </div>
            <div className="timeline-actions">
              <GhostButton onClick={() => setComparing(v)}>Compare to now</GhostButton>
              <SecondaryButton
                size="sm"
                loading={busy === v.id}
                loadingText="Restoring…"
                onClick={() => {
                  setBusy(v.id);
                  setError(null);
                  void onRestore(v).then((e) => {
                    setBusy(null);
                    setError(e);
                  });
                }}
              >
                Restore
              </SecondaryButton>
              <GhostButton onClick={() => setRemoving(v)}>Remove name</GhostButton>
            </div>
          </li>
        ))}
      </ul>
      {removing && (
        <ConfirmModal
          title={`Remove the name '${removing.label}'?`}
          message="This only removes the name. The point itself stays in this dataset's history and can still be reached from the timeline above: nothing about your data changes."
          confirmLabel="Remove name"
          danger
          onConfirm={() => void remove(removing)}
          onCancel={() => setRemoving(null)}
        />
      )}
      {comparing && (
        <ModalShell title={`Compared to '${comparing.label}'`} onClose={() => setComparing(null)} footer={<SecondaryButton onClick={() => setComparing(null)}>Close</SecondaryButton>}>
          <p>
            Named on {comparing.rows.toLocaleString()} rows × {comparing.cols.toLocaleString()} columns.
          </p>
          <FirstStateDiff datasetId={datasetId} fromOpId={comparing.op_id} bare />
        </ModalShell>
      )}
    </Card>
  );
}

function MethodsView({ datasetId }: { datasetId: string }) {
  // The Methods text comes back as plain text, not the envelope, so it is read as a response;
  // a refusal still turns into the one ApiError.
  const read = useQuery(
    {
      queryKey: ["methods-text", datasetId],
      queryFn: async ({ signal }) => {
        const res = await api.response.get("/janitor/download/methods", { params: { query: { dataset_id: datasetId } }, signal });
        return res.text();
      },
    },
    queryClient,
  );
  const text = read.data ?? null;
  const failed = read.error !== null;
  const { toast } = useToast();
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text ?? "");
      toast({ variant: "success", message: "Methods text copied." });
    } catch {
      toast({ variant: "error", message: "Couldn't copy the Methods text." });
    }
  };
  return (
    <Card title="Methods" subtitle="The same Methods and provenance text that comes with a cleaned download" actions={text ? <SecondaryButton onClick={() => void copy()}>Copy</SecondaryButton> : undefined}>
      {failed && <Banner variant="danger">Couldn't load the Methods text for this dataset.</Banner>}
      {!failed && text === null && <Spinner label="Loading the Methods text…" />}
      {text !== null && (text.trim() ? <pre className="methods-text">{text}</pre> : <p className="muted">No Methods text was returned for this dataset.</p>)}
    </Card>
  );
}

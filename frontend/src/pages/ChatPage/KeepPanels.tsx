import { useEffect, useMemo, useState } from "react";
import { api, type ReplyOf, useApiMutation, useApiQuery } from "../../shared/api";
import { useTemplatesFeature } from "../../shared/templatesFeature";
import { useToast } from "../../shared/toast/ToastContext";
import { sendEmptyStateShown } from "../../shared/usage";
import { relativeTime } from "../../shared/format/dates";
import { changeWords } from "../../shared/history/freshness";
import { useDatasetStaleness } from "../../shared/history/useDatasetStaleness";
import { type ChatMessage, displaySql, factLines, scopeLine, trustLabel } from "./answerRules";
import {
  askedBefore,
  FIXED_PROMPTS,
  type Pin,
  pinAsAnswer,
  pinChange,
  promptsDismissedKey,
  promptsFromBackend,
  promptsFromColumns,
  type Prompt,
  type QuestionSetLog,
  type QuestionSetOffer as Offer,
  questionSetLogKey,
  questionSetPendingKey,
  readJson,
  recheckStatusLine,
  recheckValue,
  recordQuestionSet,
  suppressQuestionSet,
} from "./keepRules";

const OFFER_EVENT = "orven-question-set-offer";

/** Saves the conversation being left (4+ messages) and counts its questions for the offer. */
export function saveSession(dataset: string, project: string | null, messages: ChatMessage[]): void {
  const kept = messages.filter((m) => m.role !== "system_context");
  if (kept.length < 4) return;
  // A session that could not be remembered costs nothing now; the conversation stays in the page.
  void api.post("/chat/memory/save", { body: { dataset_name: dataset, project_id: project ?? "", messages: kept, message_count: kept.length } }).catch(() => undefined);
  if (!project) return;
  const log = readJson<QuestionSetLog>(questionSetLogKey(project), {});
  const { log: next, offer } = recordQuestionSet(log, project, kept.filter((m) => m.role === "user").map((m) => m.content), Date.now());
  try {
    localStorage.setItem(questionSetLogKey(project), JSON.stringify(next));
    if (offer) {
      localStorage.setItem(questionSetPendingKey(project), JSON.stringify(offer));
      window.dispatchEvent(new Event(OFFER_EVENT));
    }
  } catch {
    // Without storage there is no offer.
  }
}

type Verdict = ReplyOf<"post", "/provenance/recheck">;

export function RecheckPanel({ claim }: { claim: Record<string, unknown> | null }) {
  const [busy, setBusy] = useState(false);
  const [verdict, setVerdict] = useState<Verdict | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (!claim) return <p className="muted">This answer predates per-number provenance, so nothing was recorded for it.</p>;
  if (claim.kind !== "sql_rerun") return <p className="muted">Not re-derivable: {typeof claim.reason === "string" && claim.reason ? claim.reason : "ORVEN cannot re-run this number."}</p>;
  const run = async () => {
    setBusy(true);
    setError(null);
    try {
      setVerdict((await api.post("/provenance/recheck", { body: { claim } })) ?? null);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "The recheck could not be completed.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="chat-recheck">
      <p>Query behind this number</p>
      <pre>{displaySql(String(claim.sql ?? ""))}</pre>
      {verdict && (
        <div role="status">
          <p className="chat-recheck-status">{recheckStatusLine(verdict.status)}</p>
          {verdict.explanation && <p>{verdict.explanation}</p>}
          {(verdict.rebuild_warnings ?? []).map((w) => (
            <p key={w} className="muted">{w}</p>
          ))}
          <p style={{ whiteSpace: "pre-wrap" }}>{`As recorded: ${recheckValue(verdict.as_recorded)}  ·  Now: ${recheckValue(verdict.as_now)}`}</p>
        </div>
      )}
      {error && <p role="alert">{error}</p>}
      <button type="button" onClick={() => void run()} disabled={busy}>
        {busy ? "Re-running the query…" : verdict ? "Recheck again" : "Recheck this number"}
      </button>
    </div>
  );
}

/** A pin's trust label (muted when carried over a refresh), its caveats and its scope line. */
function PinFacts({ pin }: { pin: Pin }) {
  const answer = pinAsAnswer(pin);
  const label = trustLabel(answer);
  const lines = factLines(answer);
  const scope = scopeLine(answer);
  return (
    <>
      {label && <p className={`chat-pin-trust${pin.carriedFromRefresh ? " muted" : ""}`}>{label}</p>}
      {pin.carriedFromRefresh && pin.refreshedAt && <p className="muted">Answered before the refresh on {new Date(pin.refreshedAt).toLocaleDateString()}.</p>}
      {lines.map((l, i) => (
        <p key={i} className="chat-facts" style={l.hard ? { color: "#b45309" } : undefined}>
          {l.text}
        </p>
      ))}
      {scope && <p className="chat-facts">{scope}</p>}
    </>
  );
}

export function PinsPanel({ pins, onUnpin }: { pins: Pin[]; onUnpin: (id: string) => void }) {
  const [open, setOpen] = useState<Record<string, boolean>>({});
  const changes = useDatasetStaleness(
    pins.flatMap((p) => [p.datasetId, ...p.relatedDatasetIds]).filter(Boolean),
    { refetchOnFocus: true },
  );
  if (!pins.length) return null;
  return (
    <details className="chat-pins" open>
      <summary>
        {pins.length} pinned answer{pins.length === 1 ? "" : "s"}
      </summary>
      <ul>
        {pins.map((p) => (
          <li key={p.id} className="chat-pin">
            {p.question && <p className="muted">{p.question}</p>}
            <p>{p.content}</p>
            <PinFacts pin={p} />
            <button type="button" aria-label="Unpin answer" title="Unpin answer" onClick={() => onUnpin(p.id)}>
              Unpin
            </button>
            {(() => {
              const change = pinChange(p, changes);
              return (
                <>
                  {change && (
                    <p className="chat-pin-changed">
                      Data has changed since this answer: {changeWords(change.sentence)} ({relativeTime(change.applied_at)})
                    </p>
                  )}
                  {(p.provenanceClaim || change) && (
                    <button type="button" onClick={() => setOpen((o) => ({ ...o, [p.id]: !o[p.id] }))}>
                      {open[p.id] ? "Hide recheck" : "Recheck"}
                    </button>
                  )}
                  {open[p.id] && <RecheckPanel claim={p.provenanceClaim} />}
                </>
              );
            })()}
          </li>
        ))}
      </ul>
    </details>
  );
}

export function RememberedSessions({ dataset, project }: { dataset: string; project: string | null }) {
  const { toast } = useToast();
  const params = { query: { dataset_name: dataset, project_id: project ?? "" } };
  const read = useApiQuery("/chat/memory", { params });
  const forget = useApiMutation("/chat/memory", { method: "DELETE", invalidates: ["/chat/memory"] });
  const summaries = (read.error ? null : read.data?.summaries) ?? [];
  if (!summaries.length) return null;
  return (
    <details className="chat-memory">
      <summary>
        {summaries.length} previous session{summaries.length === 1 ? "" : "s"} remembered
      </summary>
      {summaries.map((s, i) => (
        <p key={i} style={{ whiteSpace: "pre-wrap" }}>{s}</p>
      ))}
      <button
        type="button"
        title="Forget remembered sessions for this dataset"
        onClick={() =>
          void forget.mutate(undefined, params).catch(() => toast({ variant: "error", message: "Could not forget these sessions. Please try again." }))
        }
      >
        Clear
      </button>
    </details>
  );
}

export function QuestionSetOfferBanner({ project }: { project: string | null }) {
  const [offer, setOffer] = useState<Offer | null>(null);
  const [saving, setSaving] = useState(false);
  const { setEnabled } = useTemplatesFeature();
  const { toast } = useToast();
  useEffect(() => {
    if (!project) return;
    const read = () => setOffer(readJson<Offer | null>(questionSetPendingKey(project), null));
    read();
    window.addEventListener(OFFER_EVENT, read);
    return () => window.removeEventListener(OFFER_EVENT, read);
  }, [project]);
  if (!project || !offer) return null;
  const settle = () => {
    const log = readJson<QuestionSetLog>(questionSetLogKey(project), {});
    localStorage.setItem(questionSetLogKey(project), JSON.stringify(suppressQuestionSet(log, offer.key)));
    localStorage.removeItem(questionSetPendingKey(project));
    setOffer(null);
  };
  const save = async () => {
    setSaving(true);
    try {
      await api.post("/templates", { body: { project_id: project, name: `Questions from ${new Date().toLocaleDateString()}`, questions: offer.questions } });
      setEnabled(true);
      toast({ variant: "success", message: "Saved as a question set. Question sets is now in your sidebar.", duration: 6000 });
    } catch {
      toast({ variant: "error", message: "Could not save the question set. You can still create it from the Question sets page.", duration: 6000 });
    } finally {
      setSaving(false);
      settle();
    }
  };
  return (
    <div className="chat-banner chat-banner-offer" role="status">
      <span>You have asked this set of questions before. Save it as a question set so you can re-run it later?</span>
      <button type="button" onClick={() => void save()} disabled={saving}>
        {saving ? "Saving…" : "Save as a question set"}
      </button>
      <button type="button" onClick={settle} disabled={saving}>
        Not now
      </button>
    </div>
  );
}

export function EmptyConversation({ dataset, datasetId, project, label, onAsk }: { dataset: string; datasetId: string | null; project: string | null; label: string; onAsk: (q: string) => void }) {
  useEffect(() => sendEmptyStateShown("chat", "empty_conversation"), []);
  const dismissKey = promptsDismissedKey(project, dataset);
  const [dismissedNow, setDismissedNow] = useState<string | null>(null);
  const dismissedBefore = useMemo(() => {
    try {
      return localStorage.getItem(dismissKey) !== null;
    } catch {
      return false;
    }
  }, [dismissKey]);
  const dismissed = dismissedBefore || dismissedNow === dismissKey;
  const byName = { query: { dataset_name: dataset } };
  // No suggestions from the backend: the columns themselves give the prompts; columns that
  // cannot be read leave the four fixed prompts.
  const suggested = useApiQuery("/chat/suggested-questions", { params: byName, enabled: !dismissed });
  const fromBackend = useMemo(() => promptsFromBackend(suggested.data?.questions ?? []), [suggested.data]);
  const fromColumns = !dismissed && (suggested.error !== null || (suggested.data !== undefined && fromBackend.length === 0));
  const columns = useApiQuery("/janitor/columns", { params: byName, enabled: fromColumns });
  const levels = useApiQuery("/schema/measurement-levels", { params: byName, enabled: fromColumns });
  const prompts = useMemo((): Prompt[] => {
    if (dismissed) return [];
    if (!fromColumns) return fromBackend;
    if (columns.error || levels.error) return FIXED_PROMPTS;
    if (!columns.data || !levels.data) return [];
    const made = promptsFromColumns(columns.data.columns, levels.data);
    return made.length ? made : FIXED_PROMPTS;
  }, [dismissed, fromColumns, fromBackend, columns.data, columns.error, levels.data, levels.error]);
  const turns = useApiQuery("/chat/turns", { params: { query: { dataset_id: datasetId ?? "", limit: 50 } }, enabled: !!datasetId });
  const asked = useMemo(() => (turns.error ? [] : askedBefore(turns.data?.turns ?? [])), [turns.data, turns.error]);
  return (
    <div className="chat-empty">
      <h2>Ask anything about your dataset</h2>
      <p className="muted">Analysing {label}</p>
      {prompts.length > 0 && (
        <div className="chat-prompts">
          {prompts.map((p) => (
            <button key={p.send} type="button" title={p.send} onClick={() => onAsk(p.send)}>
              {p.display}
            </button>
          ))}
          <button
            type="button"
            aria-label="Dismiss suggestions"
            onClick={() => {
              try {
                localStorage.setItem(dismissKey, "1");
              } catch {
                // Dismissed for this visit only.
              }
              setDismissedNow(dismissKey);
            }}
          >
            ×
          </button>
        </div>
      )}
      {asked.length > 0 && (
        <div className="chat-asked">
          <h3>Questions you have asked about this data</h3>
          {asked.map((a) => (
            <button key={a.question} type="button" onClick={() => onAsk(a.question)}>
              {a.question}
              {a.declined && <span className="muted"> Declined</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

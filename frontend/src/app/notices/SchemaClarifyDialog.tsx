import { useEffect, useState } from "react";
import { useLocation } from "react-router";
import { api, ENGINE_UNREACHABLE_TEXT, useApiQuery, type ReplyOf } from "../../shared/api";
import { ModalShell } from "../../shared/overlay/ModalShell";
import { useOverlay } from "../../shared/overlay/OverlayContext";
import { useUserEditing } from "../../shared/useUserEditing";

export const CLARIFY_HANDLED_KEY = "orven.schemaClarify.handled";
/** Set once the question has opened by itself in this page session. */
export const CLARIFY_ASKED_KEY = "orven.schemaClarify.asked";

type Clarification = ReplyOf<"get", "/schema/clarifications">;

export function handledIds(): string[] {
  try {
    const v = JSON.parse(sessionStorage.getItem(CLARIFY_HANDLED_KEY) ?? "[]");
    return Array.isArray(v) ? v.map(String) : [];
  } catch {
    return [];
  }
}

function markHandled(id: string) {
  try {
    sessionStorage.setItem(CLARIFY_HANDLED_KEY, JSON.stringify([...new Set([...handledIds(), id])]));
  } catch {
    /* without session storage the question may come again on the next dataset change */
  }
}

function askedThisSession(): boolean {
  try {
    return sessionStorage.getItem(CLARIFY_ASKED_KEY) === "1";
  } catch {
    return false;
  }
}

function noteAsked() {
  try {
    sessionStorage.setItem(CLARIFY_ASKED_KEY, "1");
  } catch {
    /* without session storage the question may open again after a reload */
  }
}

/**
 * The question interrupts, so it opens by itself at most once a session (the other
 * datasets' columns keep their meanings open in Data details), and never over the
 * user's own work: another dialog, typing, or the upload page, where it would cover
 * the import wizard the user is looking at.
 */
export function mayOpenByItself(a: { askedBefore: boolean; otherDialog: boolean; editing: boolean; path: string }): boolean {
  return !a.askedBefore && !a.otherDialog && !a.editing && a.path !== "/";
}

/** Whether a reply asks the user: it says so, names columns, and was not answered this session. */
export function appliesTo(c: Clarification | null, handled: string[]): boolean {
  return !!c && c.should_clarify === true && (c.columns?.length ?? 0) > 0 && !(c.dataset_id && handled.includes(String(c.dataset_id)));
}

/** Asks what coded column names of the active dataset mean. */
export function SchemaClarifyDialog({ dataset, projectId }: { dataset: string | null; projectId: string | null }) {
  const overlay = useOverlay();
  const path = useLocation().pathname;
  const editing = useUserEditing();
  const [ask, setAsk] = useState<Clarification | null>(null);
  const [shown, setShown] = useState(false);
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [describeFailed, setDescribeFailed] = useState(false);

  // Asked once a session; a question the backend could not prepare is simply not asked now.
  const { data: question } = useApiQuery("/schema/clarifications", {
    params: { query: { dataset: dataset ?? "", project_id: projectId } },
    enabled: !!dataset && !askedThisSession(),
  });

  useEffect(() => {
    setAsk(null);
    setShown(false);
    setAnswers({});
    setError(null);
    setDescribeFailed(false);
  }, [dataset, projectId]);

  useEffect(() => {
    if (question && appliesTo(question, handledIds())) setAsk(question);
  }, [question]);

  const otherDialog = overlay.isAnyOverlayOpen || (typeof document !== "undefined" && document.body.classList.contains("modal-open"));
  useEffect(() => {
    if (!ask || shown || !mayOpenByItself({ askedBefore: askedThisSession(), otherDialog, editing, path })) return;
    noteAsked();
    setShown(true);
  }, [ask, shown, otherDialog, editing, path]);

  if (!ask || !shown || !dataset) return null;
  const close = () => {
    setAsk(null);
    setShown(false);
  };
  const given = Object.entries(answers)
    .map(([column, meaning]) => ({ column, meaning: meaning.trim() }))
    .filter((a) => a.meaning);

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const reply = await api.post("/schema/clarifications", {
        body: { dataset, project_id: projectId ?? null, dataset_id: ask.dataset_id ?? null, answers: given },
      });
      if (reply.describe_failed) {
        setDescribeFailed(true);
        return;
      }
      if (ask.dataset_id) markHandled(String(ask.dataset_id));
      close();
    } catch {
      setError(`Could not save these column meanings. ${ENGINE_UNREACHABLE_TEXT}`);
    } finally {
      setSaving(false);
    }
  };

  const skip = async () => {
    if (!ask.dataset_id) {
      close();
      return;
    }
    try {
      await api.post("/schema/clarifications/dismiss", { body: { dataset_id: String(ask.dataset_id) } });
      markHandled(String(ask.dataset_id));
      close();
    } catch {
      setError(`Could not skip this dataset. ${ENGINE_UNREACHABLE_TEXT}`);
    }
  };

  if (describeFailed) {
    return (
      <ModalShell
        title="What do these columns mean?"
        onClose={() => {
          if (ask.dataset_id) markHandled(String(ask.dataset_id));
          close();
        }}
        footer={
          <button
            type="button"
            className="btn primary"
            onClick={() => {
              if (ask.dataset_id) markHandled(String(ask.dataset_id));
              close();
            }}
          >
            Close
          </button>
        }
      >
        <p>Your meanings were saved, but the column descriptions could not be updated yet. They will appear after ORVEN next describes this data.</p>
      </ModalShell>
    );
  }

  return (
    <ModalShell
      title="What do these columns mean?"
      dismissable={!saving}
      onClose={() => void skip()}
      testId="schema-clarify"
      footer={
        <>
          <button type="button" className="btn ghost" disabled={saving} onClick={() => void skip()}>
            Skip for now
          </button>
          <button type="button" className="btn primary" disabled={saving || given.length === 0} onClick={() => void save()}>
            {saving ? "Saving…" : "Save meanings"}
          </button>
        </>
      }
    >
      <p>
        Some columns in {dataset} have no explanation yet: abbreviations or numeric codes. A few words for each helps ORVEN describe, chart, and answer
        questions about your data accurately. Fill in any you like: the rest can wait.
      </p>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <ul className="clarify-columns">
        {(ask.columns ?? []).map((c) => {
          const name = c.display_name || c.column;
          return (
            <li key={c.column}>
              <span title={c.column}>{name}</span> {c.dtype && <span className="chip">{c.dtype}</span>}
              {typeof c.current_description === "string" && c.current_description && <p className="muted">Current guess: {c.current_description}</p>}
              <input
                type="text"
                aria-label={`Meaning of ${name}`}
                value={answers[c.column] ?? ""}
                onChange={(e) => {
                  // Read now: React may put the field back to its last shown value before it
                  // applies this change (it does when the dialog's opening effects are still due).
                  const meaning = e.target.value;
                  setAnswers((a) => ({ ...a, [c.column]: meaning }));
                }}
              />
            </li>
          );
        })}
      </ul>
    </ModalShell>
  );
}

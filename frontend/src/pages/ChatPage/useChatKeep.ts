/**
 * What outlives one question: the dataset's pinned answers, the turns the backend stored
 * (merged into a conversation that has no answer yet), and the session remembered when
 * the user leaves the dataset or the page.
 */
import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { api, useApiQuery } from "../../shared/api";
import { useToast } from "../../shared/toast/ToastContext";
import type { ChatMessage } from "./answerRules";
import { saveSession } from "./KeepPanels";
import { mergeStoredTurns, PIN_LIMIT, type Pin, pinFromBackend, type StoredTurn, withoutPin } from "./keepRules";
import { loadTranscript, saveTranscript, TRANSCRIPT_EVENT } from "./transcript";

export function useChatKeep({
  datasetId,
  dataset,
  project,
  transcriptKey: key,
  messages,
}: {
  datasetId: string | null;
  dataset: string | null;
  project: string | null;
  transcriptKey: string | null;
  messages: ChatMessage[];
}) {
  const { toast } = useToast();
  const [pins, setPins] = useState<Pin[]>([]);
  // A failed read shows no pins; the ones pinned or unpinned here since are kept on the page.
  const listed = useApiQuery("/chat/pins", { params: { query: { dataset_id: datasetId ?? "" } }, enabled: !!datasetId }).data?.pins;
  useEffect(() => {
    setPins((listed ?? []).map(pinFromBackend).slice(0, PIN_LIMIT));
  }, [listed]);
  const pin = useCallback(
    (m: ChatMessage) => {
      if (!datasetId || !m.content.trim()) return;
      const related = Array.isArray(m.relatedDatasetIds) ? (m.relatedDatasetIds as string[]) : [];
      api
        .post("/chat/pins", {
          body: {
            dataset_id: datasetId, dataset_name: dataset, question: m.askedQuestion ?? m.question ?? null, content: m.content,
            sql_used: m.sqlUsed ?? null, provenance_claim: m.provenanceClaim ? { ...m.provenanceClaim } : null, answer_facts: m.answerFacts ?? null,
            suppression: m.suppression ?? null, verified: m.verified ?? null, confidence: m.confidence ?? null,
            routed_to: m.routedTo ?? null, scope: m.scope ?? null, related_dataset_ids: related.length ? related : null,
          },
        })
        .then((made0) => {
          if (!made0 || typeof made0.id !== "string") throw new Error("no id");
          const made = pinFromBackend(made0);
          setPins((list) => [made, ...list.filter((p) => p.id !== made.id)].slice(0, PIN_LIMIT));
        })
        .catch(() => toast({ variant: "error", message: "Could not pin that answer. Please try again." }));
    },
    [datasetId, dataset, toast],
  );
  const unpin = useCallback(
    (id: string) => {
      let restore: ((current: Pin[]) => Pin[]) | null = null;
      setPins((list) => {
        const r = withoutPin(list, id);
        restore = r.restore;
        return r.pins;
      });
      api.delete("/chat/pins/{pin_id}", { params: { path: { pin_id: id } } }).catch(() => {
        if (restore) setPins(restore);
        toast({ variant: "error", message: "Could not unpin that answer. Please try again." });
      });
    },
    [toast],
  );
  // The backend's stored turns fill a conversation that has no answer yet, checked once
  // each time the dataset or the conversation changes.
  const wantTurns = useMemo(() => {
    if (!datasetId || !key) return false;
    const stored = loadTranscript(key);
    return !(stored.length && stored[stored.length - 1].role === "assistant");
  }, [datasetId, key]);
  // Without the stored turns the conversation in the session stands as it is.
  const turns = useApiQuery("/chat/turns", { params: { query: { dataset_id: datasetId ?? "", limit: 50 } }, enabled: wantTurns }).data?.turns;
  const mergeTurns = useEffectEvent((found: StoredTurn[]) => {
    if (!key) return;
    const merged = mergeStoredTurns(loadTranscript(key), found);
    if (!merged) return;
    saveTranscript(key, merged);
    window.dispatchEvent(new CustomEvent(TRANSCRIPT_EVENT, { detail: { dataset, project } }));
  });
  useEffect(() => {
    if (turns && wantTurns) mergeTurns(turns);
  }, [turns, wantTurns]);
  const leaving = useRef({ dataset, project, messages });
  leaving.current.messages = messages;
  useEffect(() => {
    leaving.current = { dataset, project, messages: leaving.current.messages };
    const onUnload = () => {
      const l = leaving.current;
      if (l.dataset) saveSession(l.dataset, l.project, l.messages);
    };
    window.addEventListener("beforeunload", onUnload);
    return () => {
      window.removeEventListener("beforeunload", onUnload);
      // The dataset changes or the page closes: the conversation being left is remembered.
      onUnload();
    };
  }, [dataset, project]);

  return { pins, pin, unpin };
}

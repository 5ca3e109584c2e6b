/**
 * Asking a question: one stream per project and dataset, page-wide. The answer's text
 * arrives in pieces, then its fields; a question across several datasets is asked in one
 * request. A reply that ends after the user left the dataset is kept in its conversation.
 */
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from "react";
import { api, ApiError, refusalText, type BodyOf } from "../../shared/api";
import { refreshGpuStatus } from "../../shared/hardware/useGpuStatus";
import { useReadOnly } from "../../shared/readOnly/ReadOnlyContext";
import type { ProjectDataset } from "./datasetListReload";
import { queryBody } from "./activeDatasets";
import { type ChatMessage, replyFields, withEmptyAnswerRule } from "./answerRules";
import { FrameBatcher, StreamLineReader, streamDeadlineSeconds } from "./streamReader";
import { loadTranscript, newId, saveTranscript, TRANSCRIPT_EVENT, transcriptKey, trimMessages } from "./transcript";
import { usage } from "./useChatDatasets";

const TERMS_TEXT = 'Accept the updated Terms of Use to run new analysis. Use "Review and agree" at the top of the window.';
const TIMEOUT_TEXT =
  "This is taking far longer than usual and ORVEN stopped waiting. Check that Ollama and the model are still running, or try again.";
const NOT_READY_TEXT =
  "ORVEN's model is still getting ready: if you just finished setup, it may still be downloading. Chat unlocks automatically once it's done.";

// Streams in flight, one per project and dataset, page-wide.
export const streams = new Map<string, AbortController>();

type Asked = BodyOf<"post", "/chat/stream">;

export interface AskOptions {
  questionOverride?: string;
  clarifyContext?: Asked["clarify_context"];
  replaceLastUserTurn?: boolean;
  attachedResult?: Asked["attached_result"];
}

export function useChatAsk({
  dataset,
  datasetId,
  project,
  transcriptKey: key,
  active,
  projectDatasets,
  update,
  first,
  slowAnswer,
  setStreamedIndexing,
  markAnswered,
}: {
  dataset: string | null;
  datasetId: string | null;
  project: string | null;
  transcriptKey: string | null;
  active: string[];
  projectDatasets: ProjectDataset[];
  update: (fn: (list: ChatMessage[]) => ChatMessage[]) => void;
  first: MutableRefObject<boolean>;
  slowAnswer: (ms: number, waitedCold: boolean, route: unknown) => void;
  setStreamedIndexing: (indexing: boolean) => void;
  markAnswered: () => void;
}) {
  const termsReadOnly = useReadOnly() === "terms";
  const [loading, setLoading] = useState(false);
  const [status, setStatus] = useState<Record<string, unknown> | null>(null);
  const current = useRef<AbortController | null>(null);
  const mounted = useRef(true);
  const keyRef = useRef(key);
  keyRef.current = key;
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  // Leaving the application ends the questions in flight.
  useEffect(() => {
    const leave = () => streams.forEach((controller) => controller.abort());
    window.addEventListener("beforeunload", leave);
    return () => window.removeEventListener("beforeunload", leave);
  }, []);

  const send = useCallback(
    async (question: string, options: AskOptions = {}) => {
      if (!dataset || !question.trim()) return;
      // A reply that ends after the user left this dataset (or the page) is still kept
      // in that dataset's conversation, and pages showing it are told.
      const askedKey = transcriptKey(project, dataset);
      let away: ChatMessage[] | null = null;
      let lastWrite = 0;
      const write = (fn: (list: ChatMessage[]) => ChatMessage[], final = false) => {
        if (mounted.current && keyRef.current === askedKey) {
          update(fn);
          return;
        }
        away = trimMessages(fn(away ?? loadTranscript(askedKey)));
        if (!final && Date.now() - lastWrite < 400) return;
        lastWrite = Date.now();
        saveTranscript(askedKey, away);
        window.dispatchEvent(new CustomEvent(TRANSCRIPT_EVENT, { detail: { dataset, project } }));
      };
      const asked = options.questionOverride ?? question;
      if (!options.replaceLastUserTurn) write((list) => [...list, { id: newId(), role: "user", content: question }]);
      const echo = { question: asked, askedQuestion: question, answeredDataset: dataset, answeredDatasetId: datasetId };
      if (termsReadOnly) {
        write((list) => [...list, { id: newId(), role: "assistant", content: TERMS_TEXT, isError: true, ...echo }]);
        return;
      }
      const streamKey = `stream-${project ?? ""}::${dataset}`;
      streams.get(streamKey)?.abort();
      const controller = new AbortController();
      streams.set(streamKey, controller);
      current.current = controller;
      setLoading(true);
      setStatus(null);
      const started = Date.now();
      let eta: number | null = null;
      let waitedCold = false;
      let route: unknown = null;
      let failed = false;
      let timedOut = false;
      let timer: ReturnType<typeof setTimeout> | null = null;
      const arm = () => {
        if (timer) clearTimeout(timer);
        const wait = streamDeadlineSeconds(eta) * 1000 - (Date.now() - started);
        timer = setTimeout(() => {
          timedOut = true;
          controller.abort();
        }, Math.max(0, wait));
      };
      arm();
      const answerId = newId();
      let gotText = false;
      let flushText = () => undefined as void;
      const finish = () => {
        if (timer) clearTimeout(timer);
        if (streams.get(streamKey) === controller) streams.delete(streamKey);
        if (current.current === controller) {
          current.current = null;
          setLoading(false);
          setStatus(null);
          first.current = false;
        }
        if (mounted.current) markAnswered();
      };
      const error = (content: string, ollamaDown = false) =>
        write((list) => [...list, { id: newId(), role: "assistant", content, isError: true, ollamaDown, ...echo }], true);
      const audit = localStorage.getItem("orven-audit-mode") !== "off";
      if (active.length > 1) {
        try {
          const ids = active.map((name) => projectDatasets.find((d) => d.display_name === name)?.id ?? null);
          const answer = await api.post("/chat/query", {
            signal: controller.signal,
            body: {
              ...queryBody(asked, active, ids, audit),
              ...(options.clarifyContext ? { clarify_context: options.clarifyContext } : {}),
              ...(options.attachedResult ? { attached_result: options.attachedResult } : {}),
            },
          });
          const fields = replyFields(answer ?? {}, false);
          const related = [...ids.filter((id): id is string => Boolean(id))];
          if (typeof fields.linkedDatasetId === "string" && !related.includes(fields.linkedDatasetId)) related.push(fields.linkedDatasetId);
          write((list) => [...list, withEmptyAnswerRule({ id: newId(), role: "assistant", content: "", ...echo, ...fields, relatedDatasetIds: related })]);
          refreshGpuStatus();
        } catch (e) {
          if (!controller.signal.aborted) error("Error: " + (e instanceof Error && e.message ? e.message : "Something went wrong."));
        } finally {
          finish();
        }
        return;
      }
      try {
        // The answer arrives as server-sent events, read from the response as they come.
        let res: Response;
        try {
          res = await api.response.post("/chat/stream", {
            signal: controller.signal,
            body: {
              question: asked,
              dataset_name: dataset,
              dataset_id: datasetId,
              top_k: 5,
              audit,
              ...(options.clarifyContext ? { clarify_context: options.clarifyContext } : {}),
              ...(options.attachedResult ? { attached_result: options.attachedResult } : {}),
            },
          });
        } catch (refused) {
          // A refusal the backend answered is said in its words; no answer at all is the
          // engine not responding, handled with the stream's other failures below.
          if (!(refused instanceof ApiError) || refused.status === 0) throw refused;
          error(refused.status === 503 ? refusalText(refused, NOT_READY_TEXT) : "Error: " + refusalText(refused, "Something went wrong."));
          return;
        }
        const reader = res.body!.getReader();
        const decoder = new TextDecoder();
        const lines = new StreamLineReader();
        const shown = new FrameBatcher((piece) => write((list) => list.map((m) => (m.id === answerId ? { ...m, content: m.content + piece } : m))));
        // Whatever text is waiting is shown before the answer's fields, an error or the end.
        flushText = () => shown.flushNow();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          for (const event of lines.push(decoder.decode(value, { stream: true }))) {
            if (event.kind === "status") {
              if (event.status.auditing) {
                shown.flushNow();
                // The text is all there; the backend now checks it against its rows.
                if (gotText) write((list) => list.map((m) => (m.id === answerId ? { ...m, isStreaming: false, auditPending: true } : m)));
                continue;
              }
              if (mounted.current && keyRef.current === askedKey) setStreamedIndexing(event.status.indexing === true);
              setStatus(event.status);
              if (event.status.cold_model === true || event.status.model_busy) waitedCold = true;
              if (typeof event.status.eta_seconds === "number") {
                eta = event.status.eta_seconds;
                if (!gotText) arm();
              }
              continue;
            }
            if (event.kind === "error") {
              shown.flushNow();
              if (gotText)
                write((list) => list.map((m) => (m.id === answerId ? { ...m, isStreaming: false, interrupted: true, verified: null, confidence: null } : m)));
              error(event.message, event.ollamaDown);
              failed = true;
              continue;
            }
            if (!gotText) {
              gotText = true;
              refreshGpuStatus();
              if (timer) clearTimeout(timer);
              setLoading(false);
              write((list) => [...list, { id: answerId, role: "assistant", content: "", isStreaming: true, ...echo }]);
            }
            if (event.kind === "meta") {
              shown.flushNow();
              const fields = replyFields(event.fields, true);
              route = event.fields.routed_to;
              write((list) => list.map((m) => (m.id === answerId ? withEmptyAnswerRule({ ...m, ...fields, isStreaming: false, auditPending: false }) : m)), true);
              if (event.fields.verified === false) {
                api
                  .get("/audit/suggestions", { params: { query: { dataset_name: dataset } } })
                  .then((body) => {
                    const found = body.suggestions;
                    if (found.length) write((list) => list.map((m) => (m.id === answerId ? { ...m, auditSuggestions: found } : m)));
                  })
                  // The suggestions are a hint under the answer; without them it stands as it is.
                  .catch(() => undefined);
              }
            } else {
              shown.add(event.text);
            }
          }
        }
        shown.flushNow();
        if (!failed && gotText) slowAnswer(Date.now() - started, waitedCold, route);
      } catch (e) {
        flushText();
        if (timedOut && current.current === controller) {
          error(TIMEOUT_TEXT);
          usage("answer_end", "chat_answer", "timeout");
        } else if (gotText && !controller.signal.aborted) {
          write((list) => list.map((m) => (m.id === answerId ? { ...m, isStreaming: false, interruptNote: "connection_lost", verified: null, confidence: null } : m)));
          usage("answer_end", "chat_answer", "connection_lost");
        } else if (!controller.signal.aborted) {
          error(e instanceof Error && e.message ? e.message : "Something went wrong.");
          usage("answer_end", "chat_answer", "error");
        }
      } finally {
        finish();
      }
    },
    [dataset, datasetId, project, termsReadOnly, update, active, projectDatasets, slowAnswer, first, markAnswered, setStreamedIndexing],
  );

  /** Ends the running question; the answer under way is marked stopped. */
  const stop = useCallback(
    (silent = false) => {
      const controller = current.current;
      if (controller) usage("answer_end", "chat_answer", "stopped");
      controller?.abort();
      current.current = null;
      setLoading(false);
      setStatus(null);
      update((list) => {
        const last = list[list.length - 1];
        const marked = list.map((m) =>
          m.isStreaming || m.auditPending ? { ...m, isStreaming: false, auditPending: false, interruptNote: "stopped" as const, verified: null, confidence: null } : m,
        );
        if (!silent && last?.role === "user")
          return [...marked, { id: newId(), role: "system_context", content: "You stopped this before ORVEN answered." }];
        return marked;
      });
    },
    [update],
  );

  return { loading, status, send, stop, running: current };
}

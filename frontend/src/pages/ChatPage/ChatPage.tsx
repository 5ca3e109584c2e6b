import { useCallback, useEffect, useRef, useState } from "react";
import { apiFetch, apiJson } from "../../shared/api";
import { NoDatasetState } from "../../shared/components/NoDatasetState";
import { useReadOnly } from "../../shared/readOnly/ReadOnlyContext";
import type { PageProps } from "../../shared/project/pageProps";
import { ScopeChip } from "../../shared/scope/ScopeChip";
import { type ChatMessage, replyFields, withEmptyAnswerRule } from "./answerRules";
import { MessageView } from "./MessageView";
import { StreamLineReader, streamDeadlineSeconds } from "./streamReader";
import { loadTranscript, newId, saveTranscript, TRANSCRIPT_EVENT, transcriptKey, trimMessages } from "./transcript";

const TERMS_TEXT = 'Accept the updated Terms of Use to run new analysis. Use "Review and agree" at the top of the window.';
const TIMEOUT_TEXT =
  "This is taking far longer than usual and ORVEN stopped waiting. Check that Ollama and the model are still running, or try again.";
const NOT_READY_TEXT =
  "ORVEN's model is still getting ready: if you just finished setup, it may still be downloading. Chat unlocks automatically once it's done.";
const WARMUP_EVERY_MS = 240_000;

// Streams in flight, one per project and dataset, page-wide.
const streams = new Map<string, AbortController>();

function statusText(status: Record<string, unknown> | null, seconds: number, first: boolean): string {
  const model = (typeof status?.model === "string" && status.model) || localStorage.getItem("orven-model") || "the model";
  if (!status) {
    if (seconds >= 60) return "Still working on your answer: this is taking longer than usual. Some machines and larger AI models take more time.";
    if (seconds >= 15) return "Still working on your answer. This can take a little while, especially on some machines.";
    return `Loading ${model} into memory: this can take up to about 60s on this machine, and happens again after a pause.`;
  }
  const m = typeof status.eta_seconds === "number" ? status.eta_seconds : 60;
  const late = seconds >= m;
  const message = typeof status.message === "string" ? status.message : null;
  if (status.model_ready) return message || "Model loaded. Working out your answer…";
  if (status.model_busy) return message || "ORVEN's model is busy processing your uploads. Still working on your question…";
  if (status.escalating) return message || "Checking this with a second pass, this can take a minute.";
  if (status.ollama_restarting) return message || "The AI engine stopped. Restarting it…";
  if (status.cold_model) {
    if (first)
      return late
        ? `Still loading ${model} into memory: this first-time load is taking longer than the usual ~${m}s on this machine.`
        : `Loading ${model} into memory: this can take up to about ${m}s on this machine, and happens again after a pause.`;
    return late
      ? `Still loading ${model} back into memory: this is taking longer than the usual ~${m}s on this machine.`
      : `Loading ${model} back into memory. ORVEN frees it after a few idle minutes, so this happens again after a pause.`;
  }
  return "Thinking…";
}

export default function ChatPage({ activeDataset, activeProject, chatDisabled, chatDisabledChecking }: Partial<PageProps>) {
  const termsReadOnly = useReadOnly() === "terms";
  const dataset = activeDataset ?? null;
  const project = activeProject ?? null;
  const key = dataset ? transcriptKey(project, dataset) : null;
  const [messages, setMessages] = useState<ChatMessage[]>(() => (key ? loadTranscript(key) : []));
  const [text, setText] = useState("");
  const [loading, setLoading] = useState(false);
  const [status, setStatus] = useState<Record<string, unknown> | null>(null);
  const [seconds, setSeconds] = useState(0);
  const [showSql, setShowSql] = useState(() => localStorage.getItem("orven-show-sql") !== "off");
  const [datasetId, setDatasetId] = useState<string | null>(null);
  const current = useRef<AbortController | null>(null);
  const first = useRef(messages.length === 0);
  const loadedKey = useRef(key);

  useEffect(() => {
    setMessages(key ? loadTranscript(key) : []);
    loadedKey.current = key;
  }, [key]);
  useEffect(() => {
    if (key && loadedKey.current === key) saveTranscript(key, messages);
  }, [key, messages]);
  useEffect(() => {
    const reload = (e: Event) => {
      const d = (e as CustomEvent<{ dataset?: string; project?: string }>).detail;
      if (key && d?.dataset === dataset && (d?.project ?? null) === project) setMessages(loadTranscript(key));
    };
    const sql = () => setShowSql(localStorage.getItem("orven-show-sql") !== "off");
    window.addEventListener(TRANSCRIPT_EVENT, reload);
    window.addEventListener("orven-show-sql-changed", sql);
    window.addEventListener("storage", sql);
    return () => {
      window.removeEventListener(TRANSCRIPT_EVENT, reload);
      window.removeEventListener("orven-show-sql-changed", sql);
      window.removeEventListener("storage", sql);
    };
  }, [key, dataset, project]);

  useEffect(() => {
    if (!project || !dataset) return;
    let live = true;
    apiJson<{ id: string; display_name: string }[]>(`/projects/${project}/datasets`)
      .then((body) => live && setDatasetId((body.data ?? []).find((d) => d.display_name === dataset)?.id ?? null))
      // Without the id the question is asked by the dataset's name alone.
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [project, dataset]);

  // Keeps the model loaded while the page is open.
  useEffect(() => {
    if (!dataset) return;
    // A failed warm-up only means the first answer loads the model itself.
    const warm = () => apiJson("/chat/warmup", { method: "POST" }).catch(() => undefined);
    void warm();
    const timer = setInterval(warm, WARMUP_EVERY_MS);
    return () => clearInterval(timer);
  }, [dataset]);

  useEffect(() => {
    if (!loading) return;
    const started = Date.now();
    setSeconds(0);
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [loading]);

  const update = useCallback((fn: (list: ChatMessage[]) => ChatMessage[]) => setMessages((list) => trimMessages(fn(list))), []);

  const send = useCallback(
    async (question: string, options: { questionOverride?: string; clarifyContext?: Record<string, unknown>; replaceLastUserTurn?: boolean } = {}) => {
      if (!dataset || !question.trim()) return;
      const asked = options.questionOverride ?? question;
      if (!options.replaceLastUserTurn) update((list) => [...list, { id: newId(), role: "user", content: question }]);
      const echo = { question: asked, askedQuestion: question, answeredDataset: dataset, answeredDatasetId: datasetId };
      if (termsReadOnly) {
        update((list) => [...list, { id: newId(), role: "assistant", content: TERMS_TEXT, isError: true, ...echo }]);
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
      const finish = () => {
        if (timer) clearTimeout(timer);
        if (streams.get(streamKey) === controller) streams.delete(streamKey);
        if (current.current === controller) {
          current.current = null;
          setLoading(false);
          setStatus(null);
          first.current = false;
        }
      };
      const error = (content: string, ollamaDown = false) =>
        update((list) => [...list, { id: newId(), role: "assistant", content, isError: true, ollamaDown, ...echo }]);
      try {
        const res = await apiFetch("/chat/stream", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          signal: controller.signal,
          body: JSON.stringify({
            question: asked,
            dataset_name: dataset,
            dataset_id: datasetId,
            top_k: 5,
            audit: localStorage.getItem("orven-audit-mode") !== "off",
            ...(options.clarifyContext ? { clarify_context: options.clarifyContext } : {}),
          }),
        });
        if (!res.ok) {
          let body: { error?: string } = {};
          try {
            body = (await res.json()) as { error?: string };
          } catch {
            body = {};
          }
          error(res.status === 503 ? body.error || NOT_READY_TEXT : "Error: " + (body.error || "Something went wrong."));
          return;
        }
        const reader = res.body!.getReader();
        const decoder = new TextDecoder();
        const lines = new StreamLineReader();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          for (const event of lines.push(decoder.decode(value, { stream: true }))) {
            if (event.kind === "status") {
              setStatus(event.status);
              if (typeof event.status.eta_seconds === "number") {
                eta = event.status.eta_seconds;
                if (!gotText) arm();
              }
              continue;
            }
            if (event.kind === "error") {
              if (gotText)
                update((list) => list.map((m) => (m.id === answerId ? { ...m, isStreaming: false, interrupted: true, verified: null, confidence: null } : m)));
              error(event.message, event.ollamaDown);
              continue;
            }
            if (!gotText) {
              gotText = true;
              if (timer) clearTimeout(timer);
              setLoading(false);
              update((list) => [...list, { id: answerId, role: "assistant", content: "", isStreaming: true, ...echo }]);
            }
            if (event.kind === "meta") {
              const fields = replyFields(event.fields, true);
              update((list) => list.map((m) => (m.id === answerId ? withEmptyAnswerRule({ ...m, ...fields, isStreaming: false, auditPending: false }) : m)));
              if (event.fields.verified === false) {
                apiJson<{ suggestions?: { dataset_name: string; column_name: string }[] }>(`/audit/suggestions?dataset_name=${encodeURIComponent(dataset)}`)
                  .then((body) => {
                    const found = body.data?.suggestions ?? [];
                    if (found.length) update((list) => list.map((m) => (m.id === answerId ? { ...m, auditSuggestions: found } : m)));
                  })
                  // The suggestions are a hint under the answer; without them it stands as it is.
                  .catch(() => undefined);
              }
            } else {
              const piece = event.text;
              update((list) => list.map((m) => (m.id === answerId ? { ...m, content: m.content + piece } : m)));
            }
          }
        }
      } catch (e) {
        if (timedOut && current.current === controller) error(TIMEOUT_TEXT);
        else if (gotText && !controller.signal.aborted)
          update((list) => list.map((m) => (m.id === answerId ? { ...m, isStreaming: false, interruptNote: "connection_lost", verified: null, confidence: null } : m)));
        else if (!controller.signal.aborted) error(e instanceof Error && e.message ? e.message : "Something went wrong.");
      } finally {
        finish();
      }
    },
    [dataset, datasetId, project, termsReadOnly, update],
  );

  const stop = useCallback(
    (silent = false) => {
      const controller = current.current;
      controller?.abort();
      current.current = null;
      setLoading(false);
      setStatus(null);
      update((list) => {
        const last = list[list.length - 1];
        const marked = list.map((m) => (m.isStreaming ? { ...m, isStreaming: false, interruptNote: "stopped" as const, verified: null, confidence: null } : m));
        if (!silent && last?.role === "user")
          return [...marked, { id: newId(), role: "system_context", content: "You stopped this before ORVEN answered." }];
        return marked;
      });
    },
    [update],
  );

  const clear = () => {
    setMessages([]);
    if (key) sessionStorage.removeItem(key);
    // The conversation is cleared on the page either way; the stored turns stay.
    if (dataset)
      void apiJson(`/chat/memory?dataset_name=${encodeURIComponent(dataset)}&project_id=${encodeURIComponent(project ?? "")}`, { method: "DELETE" }).catch(() => undefined);
  };

  const startEngine = async () => {
    try {
      const body = await apiJson<{ reason?: string | null }>("/ollama/start", { method: "POST" });
      const reason = body.data?.reason;
      update((list) => [...list, { id: newId(), role: "system_context", content: reason ? `Ollama could not start: ${reason}` : "Ollama started. Ask again." }]);
    } catch (e) {
      update((list) => [...list, { id: newId(), role: "system_context", content: e instanceof Error ? e.message : "Ollama could not start." }]);
    }
  };

  const submit = (typed: string) => {
    const question = typed.trim();
    if (!question || loading) return;
    setText("");
    const last = messages[messages.length - 1];
    if (last?.role === "assistant" && last.action === "clarify") {
      void send(question, {
        questionOverride: last.question || question,
        clarifyContext: { id: last.id, answer: question, partial: null, round: 1 },
      });
      return;
    }
    void send(question);
  };

  if (!dataset) return <NoDatasetState screen="chat" />;
  if (chatDisabledChecking)
    return (
      <div className="page">
        <p role="status">Checking chat availability for this dataset…</p>
      </div>
    );
  if (chatDisabled)
    return (
      <div className="page">
        <h2>AI Chat is off for this dataset</h2>
        <p>This dataset has too many columns for chat on your current hardware. All other analytical tools work fully.</p>
      </div>
    );
  const streaming = messages.some((m) => m.isStreaming);
  const waiting = loading && (first.current || status !== null || seconds >= 15);
  return (
    <div className="page chat-page" style={{ display: "flex", flexDirection: "column", height: "100%" }}>
      <header style={{ display: "flex", justifyContent: "space-between", alignItems: "center" }}>
        <h1>AI Chat (beta)</h1>
        <div style={{ display: "flex", gap: 8 }}>
          <ScopeChip dataset={dataset} datasetId={datasetId} place="screen" />
          <button type="button" onClick={clear} disabled={!messages.length}>
            Clear
          </button>
        </div>
      </header>
      <div aria-live="polite" className="sr-only" style={{ position: "absolute", left: -9999 }}>
        {loading ? "ORVEN is thinking…" : streaming ? "ORVEN is answering…" : ""}
      </div>
      <div className="chat-messages" style={{ flex: 1, overflow: "auto" }}>
        {messages.map((m) => (
          <MessageView key={m.id} message={m} showSql={showSql} onRetry={(q) => void send(q)} onAsk={submit} onStartEngine={() => void startEngine()} />
        ))}
        {waiting && (
          <div className="chat-waiting" role="status">
            <p>{statusText(status, seconds, first.current)}</p>
            {seconds >= (typeof status?.eta_seconds === "number" ? status.eta_seconds : 60) && (
              <>
                <button
                  type="button"
                  onClick={() => {
                    const lastUser = [...messages].reverse().find((m) => m.role === "user");
                    stop(true);
                    if (lastUser) void send(lastUser.content, { replaceLastUserTurn: true });
                  }}
                >
                  Retry now
                </button>
                <button type="button" onClick={() => stop()}>
                  Cancel
                </button>
              </>
            )}
          </div>
        )}
        {loading && !waiting && <p role="status">Thinking…</p>}
      </div>
      <footer>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            submit(text);
          }}
          style={{ display: "flex", gap: 8 }}
        >
          <textarea
            rows={1}
            value={text}
            placeholder="Ask a question about your dataset…"
            aria-label="Ask a question about your dataset…"
            style={{ flex: 1, maxHeight: 96, resize: "none" }}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey) {
                e.preventDefault();
                submit(text);
              }
            }}
          />
          {loading || streaming ? (
            <button type="button" onClick={() => stop()}>
              Stop generating
            </button>
          ) : (
            <button type="submit" title="Send (Enter; Shift+Enter for new line)" disabled={!text.trim()}>
              Send
            </button>
          )}
        </form>
        <p className="muted">Beta: ORVEN can make mistakes. Check the rows behind an answer before relying on it.</p>
      </footer>
    </div>
  );
}

/**
 * The question running on the page: how long it has waited, the model kept warm while
 * the page is open, a question handed over by another page, the question left behind on
 * a project switch, and the words read out to a screen reader as the answer goes.
 */
import { useEffect, useEffectEvent, useRef, useState, type MutableRefObject } from "react";
import { warmUpChat } from "../../shared/setup/chatWarmup";
import type { ChatMessage } from "./answerRules";
import { livePhase } from "./statusText";
import { streams, type AskOptions } from "./useChatAsk";

const WARMUP_EVERY_MS = 240_000;

export function useChatRunning({
  dataset,
  project,
  messages,
  loading,
  status,
  first,
  running,
  send,
  stop,
}: {
  dataset: string | null;
  project: string | null;
  messages: ChatMessage[];
  loading: boolean;
  status: Record<string, unknown> | null;
  first: MutableRefObject<boolean>;
  running: MutableRefObject<AbortController | null>;
  send: (question: string, options?: AskOptions) => Promise<void>;
  stop: (silent?: boolean) => void;
}) {
  const [seconds, setSeconds] = useState(0);

  // Keeps the model loaded while the page is open.
  useEffect(() => {
    if (!dataset) return;
    void warmUpChat();
    const timer = setInterval(() => void warmUpChat(), WARMUP_EVERY_MS);
    return () => clearInterval(timer);
  }, [dataset]);

  useEffect(() => {
    if (!loading) return;
    const started = Date.now();
    setSeconds(0);
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [loading]);

  // A question another page asked chat to send, with a result attached to it: looked
  // for when the page opens on a dataset, and sent through the latest `send`.
  const sendPending = useEffectEvent(send);
  useEffect(() => {
    if (!dataset) return;
    let pending: string | null = null;
    let attached: AskOptions["attachedResult"] = null;
    try {
      pending = sessionStorage.getItem("orven-pending-question");
      sessionStorage.removeItem("orven-pending-question");
      const raw = sessionStorage.getItem("orven-pending-attachment");
      // Read once: an attachment left behind must not ride along with a later question.
      sessionStorage.removeItem("orven-pending-attachment");
      const attachment = raw ? (JSON.parse(raw) as { question?: string; result?: AskOptions["attachedResult"] }) : null;
      if (pending && attachment?.question === pending) attached = { ...(attachment.result ?? {}), dataset_label: dataset };
    } catch {
      pending = null;
    }
    if (pending) void sendPending(pending, attached ? { attachedResult: attached } : {});
  }, [dataset]);

  // Switching project ends the question running for the dataset left behind.
  const askedIn = useRef({ project, dataset });
  useEffect(() => {
    const before = askedIn.current;
    askedIn.current = { project, dataset };
    if (before.project === project) return;
    streams.get(`stream-${before.project ?? ""}::${before.dataset ?? ""}`)?.abort();
    if (running.current) stop(true);
  }, [project, dataset, stop, running]);

  // An answer being checked against its rows is still the running question.
  const streaming = messages.some((m) => m.isStreaming || m.auditPending);
  const livePhaseSeen = useRef({ phase: "idle", busy: false });
  const [liveText, setLiveText] = useState("");
  useEffect(() => {
    if (loading || streaming) livePhaseSeen.current.busy = true;
    const next = livePhase({ loading, streaming, first: first.current, status, everBusy: livePhaseSeen.current.busy }, localStorage.getItem("orven-model"));
    if (next.phase === livePhaseSeen.current.phase) return;
    livePhaseSeen.current.phase = next.phase;
    setLiveText(next.text);
  }, [loading, streaming, status, first]);

  return { seconds, streaming, liveText };
}

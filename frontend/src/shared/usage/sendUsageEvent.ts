import { api, ApiError } from "../api";
import { DEFERRED_QUEUE_KEY, isUsageEnabled } from "./consent";

export type UsagePayload = Record<string, unknown>;

function post(event: string, payload: UsagePayload) {
  return api.post("/telemetry/event", { body: { event_name: event, payload } });
}

/** Sends one usage event when the user agreed; never surfaces an error. */
export function sendUsageEvent(event: string, payload: UsagePayload = {}): void {
  if (!isUsageEnabled()) return;
  // Usage data is never worth an interruption: a lost event is simply lost.
  post(event, payload).catch(() => {});
}

interface QueuedEvent {
  id: string;
  event: string;
  payload: UsagePayload;
}

const MAX_QUEUED = 20;
let counter = 0;
let flushing: Promise<void> | null = null;

function readQueue(): QueuedEvent[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(DEFERRED_QUEUE_KEY) ?? "[]");
    return Array.isArray(parsed) ? (parsed as QueuedEvent[]) : [];
  } catch {
    return [];
  }
}

function writeQueue(queue: QueuedEvent[]): void {
  try {
    if (queue.length === 0) localStorage.removeItem(DEFERRED_QUEUE_KEY);
    else localStorage.setItem(DEFERRED_QUEUE_KEY, JSON.stringify(queue));
  } catch {
    /* storage full or unavailable: the events are lost, which is acceptable */
  }
}

async function flush(): Promise<void> {
  for (;;) {
    const [head] = readQueue();
    if (!head) return;
    try {
      await post(head.event, head.payload);
    } catch (e) {
      // An event the backend refused is dropped; one it could not take yet waits.
      if (!(e instanceof ApiError) || e.status === 0 || e.status >= 500) return;
    }
    writeQueue(readQueue().filter((e) => e.id !== head.id));
  }
}

/** Sends the queue in order, one flush at a time. */
export function flushUsageQueue(): Promise<void> {
  if (!flushing) {
    flushing = flush().finally(() => {
      flushing = null;
    });
  }
  return flushing;
}

/**
 * Keeps an event in local storage until the backend accepts it, so events
 * raised while the backend is down are sent later.
 */
export function queueUsageEvent(event: string, payload: UsagePayload = {}): Promise<void> {
  if (!isUsageEnabled()) return Promise.resolve();
  counter += 1;
  const queue = [...readQueue(), { id: `${Date.now()}-${counter}`, event, payload }];
  writeQueue(queue.slice(-MAX_QUEUED));
  return flushUsageQueue();
}

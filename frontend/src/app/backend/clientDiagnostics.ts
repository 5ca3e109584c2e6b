import { api, ApiError, withTimeout } from "../../shared/api";

export type DiagnosticCode = "health_timer_late" | "cors_blocked" | "engine_unreachable" | "health_poll_failed";

export interface ClientDiagnostic {
  code: DiagnosticCode;
  reason?: string;
  count?: number;
  ms_late?: number;
  timeout_ms?: number;
}

const MAX_QUEUED = 10;
const LIMIT = 3_600_000;

function clampField(n: number | undefined): number | undefined {
  if (n === undefined) return undefined;
  return Math.min(LIMIT, Math.max(0, Math.round(Number.isFinite(n) ? n : 0)));
}

/** Diagnostics the page reports about its own connection, kept until the backend takes them. */
export class DiagnosticQueue {
  private queue: ClientDiagnostic[] = [];
  private delivering = false;

  push(event: ClientDiagnostic): void {
    this.queue.push({
      ...event,
      count: clampField(event.count),
      ms_late: clampField(event.ms_late),
      timeout_ms: clampField(event.timeout_ms),
    });
    if (this.queue.length > MAX_QUEUED) this.queue.splice(0, this.queue.length - MAX_QUEUED);
  }

  get size(): number {
    return this.queue.length;
  }

  /** Sends the queue in order; an answer other than OK or 422 keeps the rest for later. */
  async deliver(): Promise<void> {
    if (this.delivering) return;
    this.delivering = true;
    try {
      while (this.queue.length > 0) {
        const event = this.queue[0];
        const { signal, cleanup } = withTimeout(5_000);
        let delivered = false;
        try {
          await api.post("/system/diagnostics/client-event", { body: event, signal });
          delivered = true;
        } catch (e) {
          // A refused event (or one the backend took but answered oddly) is not sent again.
          delivered = e instanceof ApiError && (e.status === 422 || (e.status >= 200 && e.status < 300));
        } finally {
          cleanup();
        }
        if (!delivered) return;
        this.queue.shift();
      }
    } finally {
      this.delivering = false;
    }
  }
}

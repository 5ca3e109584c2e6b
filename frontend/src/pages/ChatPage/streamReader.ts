/**
 * Reads the chat stream: "data: " lines, each a JSON {chunk}; "[DONE]" ends the
 * batch of lines being read. Chunks that start with a marker carry JSON: a status
 * while the model loads or plans, the answer's fields, or an error.
 */

import { isRecord } from "../../shared/api/checked";

export const STATUS_MARK = "__ORVEN_STATUS__";
export const META_MARK = "__ORVEN_META__";
export const ERROR_MARK = "__ORVEN_ERROR__";

export type StreamEvent =
  | { kind: "status"; status: Record<string, unknown> }
  | { kind: "meta"; fields: Record<string, unknown> }
  | { kind: "error"; message: string; ollamaDown: boolean }
  | { kind: "text"; text: string };

function parseObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return isRecord(value) ? value : null;
  } catch {
    return null;
  }
}

/** One chunk's meaning. */
export function classifyChunk(chunk: string): StreamEvent | null {
  if (chunk.startsWith(STATUS_MARK)) {
    const status = parseObject(chunk.slice(STATUS_MARK.length));
    return status ? { kind: "status", status } : null;
  }
  if (chunk.startsWith(ERROR_MARK)) {
    const body = parseObject(chunk.slice(ERROR_MARK.length)) ?? {};
    const message = typeof body.message === "string" && body.message ? body.message : "Something went wrong.";
    return { kind: "error", message, ollamaDown: body.ollama_down === true };
  }
  if (chunk.startsWith(META_MARK)) {
    const fields = parseObject(chunk.slice(META_MARK.length));
    return fields ? { kind: "meta", fields } : null;
  }
  return { kind: "text", text: chunk };
}

/**
 * Splits decoded text into complete lines, keeping the unfinished last piece for
 * the next read. Returns the chunks of the complete lines, up to a "[DONE]".
 */
export class StreamLineReader {
  private pending = "";

  push(text: string): StreamEvent[] {
    this.pending += text;
    const lines = this.pending.split("\n");
    this.pending = lines.pop() ?? "";
    const events: StreamEvent[] = [];
    for (const line of lines) {
      if (!line.startsWith("data: ")) continue;
      const payload = line.slice(6).trim();
      if (payload === "[DONE]") break;
      const body = parseObject(payload);
      if (!body) continue;
      const chunk = body.chunk;
      if (typeof chunk !== "string" || chunk === "") continue;
      const event = classifyChunk(chunk);
      if (event) events.push(event);
    }
    return events;
  }
}

/** The time-out of a streamed question, in seconds from its start. */
export function streamDeadlineSeconds(etaSeconds: number | null | undefined): number {
  const eta = typeof etaSeconds === "number" && Number.isFinite(etaSeconds) ? etaSeconds : 60;
  return Math.max(5 * eta, 150);
}

type Schedule = (run: () => void) => void;

const nextFrame: Schedule = (run) => {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => run());
  else setTimeout(run, 16);
};

/**
 * Gathers streamed answer text and hands it on at most once per animation frame
 * (16 ms without frames); `flushNow` hands on what is waiting at once, as before a
 * meta or error chunk and at the end of the stream.
 */
export class FrameBatcher {
  private waiting = "";
  private scheduled = false;

  constructor(
    private readonly flush: (text: string) => void,
    private readonly schedule: Schedule = nextFrame,
  ) {}

  add(text: string): void {
    this.waiting += text;
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.flushNow();
    });
  }

  flushNow(): void {
    if (!this.waiting) return;
    const text = this.waiting;
    this.waiting = "";
    this.flush(text);
  }
}

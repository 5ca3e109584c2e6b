export const JOB_POLLING = {
  intervalMs: 1_500,
  tickTimeoutMs: 10_000,
  maxConsecutiveReadFailures: 3,
} as const;

export type JobPhase = "done" | "pending" | "failed" | "cancelled" | "paused" | "unreadable";

export interface JobReading {
  phase: JobPhase;
  status: string | null;
  result: unknown;
  error: string | null;
  progress: number;
  message: string;
  foreign: boolean;
  /** What a paused job asks the user about. */
  data: unknown;
}

/** Reads one reply of a background job into the phase a page acts on. */
export function readJobEnvelope(
  reply: unknown,
  { isMine }: { isMine?: (result: unknown) => boolean } = {},
): JobReading {
  const unreadable: JobReading = {
    phase: "unreadable",
    status: null,
    result: null,
    error: null,
    progress: 0,
    message: "",
    foreign: false,
    data: null,
  };
  if (typeof reply !== "object" || reply === null) return unreadable;
  const env = reply as { success?: unknown; data?: unknown };
  if (env.success === false || typeof env.data !== "object" || env.data === null) return unreadable;
  const data = env.data as Record<string, unknown>;
  const status = typeof data.status === "string" ? data.status : null;
  const reading: JobReading = {
    phase: "pending",
    status,
    result: data.result ?? null,
    error: typeof data.error === "string" ? data.error : null,
    progress: typeof data.progress === "number" && Number.isFinite(data.progress) ? data.progress : 0,
    message: typeof data.message === "string" ? data.message : "",
    foreign: false,
    data: data.data ?? null,
  };
  switch (status) {
    case "complete":
      if (isMine && !isMine(reading.result)) return { ...reading, phase: "pending", foreign: true };
      return { ...reading, phase: "done" };
    case "cancelled":
      return { ...reading, phase: "cancelled" };
    case "error":
    case "failed":
      return { ...reading, phase: "failed" };
    case "schema_mismatch":
      return { ...reading, phase: "paused" };
    default:
      return reading;
  }
}

import type { jobHalted, jobResults } from "./schema.gen";

export const JOB_POLLING = {
  intervalMs: 1_500,
  tickTimeoutMs: 10_000,
  maxConsecutiveReadFailures: 3,
} as const;

export type JobPhase = "done" | "pending" | "failed" | "cancelled" | "paused" | "unreadable";

/** The kinds of job whose result the backend declares. */
export type JobKind = keyof jobResults;
/** What a complete job of kind `K` holds; unknown where no kind is named. */
export type JobResultOf<K> = K extends JobKind ? jobResults[K] : unknown;
/** What a halted job of kind `K` asks about; unknown for a kind that declares none. */
export type JobQuestionOf<K> = K extends keyof jobHalted ? jobHalted[K] : unknown;

export interface JobReading<R = unknown, Q = unknown> {
  phase: JobPhase;
  status: string | null;
  /** A complete job's result (null before). */
  result: R | null;
  error: string | null;
  progress: number;
  message: string;
  foreign: boolean;
  /** What a paused job asks the user about. */
  data: Q | null;
}

export interface ReadJobOptions<K extends JobKind | undefined = undefined> {
  /**
   * The job's kind: the reading's result and question are typed by it, and a reply of a
   * job of another kind is unreadable.
   */
  kind?: K;
  /** A result that is not this job's own keeps the job counted as running. */
  isMine?: (result: JobResultOf<K>) => boolean;
}

/**
 * The one place a job's result takes its kind's type. The backend declares, by kind,
 * what a complete job's result and a halted job's question hold, and its tests hold
 * every job of the kind to them; the kind the reply names is what is checked here.
 */
function declaredBy<K extends JobKind | undefined, V>(
  kind: K | undefined,
  job: { kind?: unknown },
  _value: unknown,
): _value is V {
  return kind === undefined || job.kind === kind;
}

/** Reads one reply of a background job into the phase a page acts on. */
export function readJobEnvelope<K extends JobKind | undefined = undefined>(
  reply: unknown,
  { kind, isMine }: ReadJobOptions<K> = {},
): JobReading<JobResultOf<K>, JobQuestionOf<K>> {
  const unreadable: JobReading<JobResultOf<K>, JobQuestionOf<K>> = {
    phase: "unreadable",
    status: null,
    result: null,
    error: null,
    progress: 0,
    message: "",
    foreign: false,
    data: null,
  };
  if (typeof reply !== "object" || reply === null || ("success" in reply && reply.success === false)) return unreadable;
  if (!("data" in reply) || typeof reply.data !== "object" || reply.data === null) return unreadable;
  const job: { kind?: unknown; status?: unknown; result?: unknown; error?: unknown; progress?: unknown; message?: unknown; data?: unknown } =
    reply.data;
  if (kind !== undefined && job.kind !== kind) return unreadable;
  const status = typeof job.status === "string" ? job.status : null;
  const result = job.result ?? null;
  const asked = job.data ?? null;
  const reading: JobReading<JobResultOf<K>, JobQuestionOf<K>> = {
    ...unreadable,
    phase: "pending",
    status,
    error: typeof job.error === "string" ? job.error : null,
    progress: typeof job.progress === "number" && Number.isFinite(job.progress) ? job.progress : 0,
    message: typeof job.message === "string" ? job.message : "",
  };
  switch (status) {
    case "complete":
      if (!declaredBy<K, JobResultOf<K>>(kind, job, result)) return unreadable;
      if (isMine && !isMine(result)) return { ...reading, result, phase: "pending", foreign: true };
      return { ...reading, result, phase: "done" };
    case "cancelled":
      return { ...reading, phase: "cancelled" };
    case "error":
    case "failed":
      return { ...reading, phase: "failed" };
    // A job halted to ask the user something: a refresh whose file's columns changed,
    // a worksheet read again whose columns came out different.
    case "schema_mismatch":
    case "paused": {
      const question = asked ?? result;
      if (!declaredBy<K, JobQuestionOf<K>>(kind, job, question)) return unreadable;
      return { ...reading, phase: "paused", data: question };
    }
    default:
      return reading;
  }
}

import { isRecord } from "./checked";

/** The error every failed backend reply turns into. */
export class ApiError extends Error {
  readonly status: number;
  readonly detail: unknown;
  readonly code: string | undefined;
  /** The failed reply's whole body, for a caller that words a refusal from more than its sentence. */
  readonly body: Record<string, unknown> | undefined;

  constructor(message: string, status: number, detail: unknown, code?: string, body?: Record<string, unknown>) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.detail = detail;
    this.code = code;
    this.body = body;
  }
}

export const DEFAULT_ERROR_TEXT = "Something went wrong.";

type Loose = Record<string, unknown>;

function nonEmptyText(v: unknown): string | null {
  return typeof v === "string" && v.trim() !== "" ? v : null;
}

function firstText(obj: Loose, keys: string[]): string | null {
  for (const k of keys) {
    const t = nonEmptyText(obj[k]);
    if (t) return t;
  }
  return null;
}

/**
 * The readable message of a failed reply. FastAPI validation errors arrive as a
 * list of `{msg}` items, our own errors as a text or an object with a reason.
 */
export function errorText(body: unknown, fallback: string = DEFAULT_ERROR_TEXT): string {
  return shortenErrorText(pickErrorText(body) ?? fallback);
}

function pickErrorText(body: unknown): string | null {
  if (!isRecord(body)) return null;
  const detail = body.detail;
  if (Array.isArray(detail)) {
    const msgs = detail
      .map((item) => (isRecord(item) ? nonEmptyText(item.msg) : null))
      .filter((m): m is string => m !== null);
    if (msgs.length > 0) return msgs.join("; ");
  }
  const detailText = nonEmptyText(detail);
  if (detailText) return detailText;
  if (isRecord(detail)) {
    const t = firstText(detail, ["reason", "error", "message"]);
    if (t) return t;
  }
  const errText = nonEmptyText(body.error);
  if (errText) return errText;
  if (isRecord(body.error)) {
    const t = firstText(body.error, ["reason", "error", "message"]);
    if (t) return t;
  }
  return null;
}

const SNAKE_IDENT = /\b[a-z][a-z0-9]*(?:_[a-z0-9]+)+\b/g;

/**
 * Keeps error texts readable in a toast: technical dumps are cut hard, long
 * prose is cut back to the last full sentence when one ends late enough.
 */
export function shortenErrorText(text: string): string;
export function shortenErrorText(text: unknown): unknown;
export function shortenErrorText(text: unknown): unknown {
  if (typeof text !== "string" || text.length <= 300) return text;
  const identifiers = text.match(SNAKE_IDENT)?.length ?? 0;
  const commas = text.split(",").length - 1;
  if (identifiers >= 5 || commas >= 20) return text.slice(0, 300) + "...";
  if (text.length <= 800) return text;
  const cut = text.slice(0, 800);
  const end = Math.max(cut.lastIndexOf(". "), cut.lastIndexOf("! "), cut.lastIndexOf("? "));
  if (end > 150) return cut.slice(0, end + 1);
  return cut + "...";
}

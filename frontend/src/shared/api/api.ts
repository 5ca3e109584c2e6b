import {
  createFinalURL,
  createQuerySerializer,
  defaultPathSerializer,
  type Client,
  type ClientPathsWithMethod,
  type MaybeOptionalInit,
} from "openapi-fetch";
import { apiKey, queryClient } from "./apiCache";
import { recordOf } from "./checked";
import { ApiError } from "./apiError";
import { apiFetch, replyFailure } from "./client";
import { describeError, isAbortError, isNetworkError } from "./errorMessages";
import type { paths } from "./schema.gen";

/**
 * The page's one typed door to the backend. Every route, its parameters, its body and
 * the `data` of its reply come from the generated schema (schema.gen.ts), so a call to
 * a route the backend does not serve, a missing parameter or a reply field read from
 * the wrong place is a type error:
 *
 *   const columns = await api.get("/janitor/columns", { params: { query: { dataset_id } } });
 *
 * A call resolves with the reply's `data` and rejects with the one `ApiError` (its
 * status, the backend's `error_code` and sentence; status 0 when no reply came). A
 * cancelled call rejects with the AbortError its signal raised. Requests go through
 * `apiFetch`, so the session token, the project header, the token self-heal and the
 * wait for an edit still being applied hold here as for every request.
 */

export type Method = "get" | "post" | "put" | "patch" | "delete";
type Routes = Client<paths, "application/json">;

/** The routes that answer `method`. */
export type RouteOf<M extends Method> = ClientPathsWithMethod<Routes, M>;
/**
 * A route's whole successful reply (every route answers 200): `success`, `data` and any
 * fields beside it. Read from the schema itself rather than through the fetch library's
 * response type, whose write-only filter also drops every field whose type is only `null`.
 */
export type EnvelopeOf<M extends Method, P extends RouteOf<M>> =
  paths[P][M] extends { responses: { 200: { content: { "application/json": infer J } } } } ? J : never;
/** What a route's reply carries in `data`. */
export type ReplyOf<M extends Method, P extends RouteOf<M>> =
  EnvelopeOf<M, P> extends { data?: infer D } ? D : unknown;
/** A route's parameters (`params.path`, `params.query`) and body, plus the fetch options. */
export type InitOf<M extends Method, P extends RouteOf<M>> = NonNullable<MaybeOptionalInit<paths[P], M>>;
/** A route's `params` alone. */
export type ParamsOf<M extends Method, P extends RouteOf<M>> = InitOf<M, P> extends { params?: infer Q } ? Q : never;
/** A route's request body alone. */
export type BodyOf<M extends Method, P extends RouteOf<M>> = InitOf<M, P> extends { body?: infer B } ? B : never;

type RequiredKeys<T> = { [K in keyof T]-?: object extends Pick<T, K> ? never : K }[keyof T];
/** The init argument, required only when the route requires a parameter or a body. */
export type InitArg<I> = [RequiredKeys<I>] extends [never] ? [init?: I] : [init: I];

/** A request as the door sends it, before typing: any path, values already in it or in `params`. */
export interface LooseInit {
  params?: { path?: Record<string, unknown>; query?: Record<string, unknown> };
  body?: unknown;
  headers?: HeadersInit;
  signal?: AbortSignal | null;
  /** Lets the request outlive the page (a last save as the window closes). */
  keepalive?: boolean;
}

const querySerializer = createQuerySerializer();

/** The path the request goes to: path parameters filled in, the query appended. */
export function routePath(path: string, params?: LooseInit["params"]): string {
  return createFinalURL(path, { baseUrl: "", params: params ?? {}, querySerializer, pathSerializer: defaultPathSerializer });
}

async function readBody(res: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await res.json();
    return recordOf(body);
  } catch {
    return {};
  }
}

/** Any failure as the one error type pages handle: a reply that never came has status 0. */
export function asApiError(error: unknown, fallback = "Request failed. Try again in a moment."): ApiError {
  if (error instanceof ApiError) return error;
  return new ApiError(describeError(error, fallback), 0, isNetworkError(error) ? "unreachable" : null);
}

async function send(method: Method, path: string, { params, body, headers, signal, keepalive }: LooseInit): Promise<Response> {
  const multipart = typeof FormData !== "undefined" && body instanceof FormData;
  try {
    return await apiFetch(routePath(path, params), {
      method: method.toUpperCase(),
      headers,
      signal: signal ?? undefined,
      keepalive,
      body: body === undefined ? undefined : multipart ? (body as FormData) : JSON.stringify(body),
    });
  } catch (e) {
    if (isAbortError(e)) throw e;
    throw asApiError(e);
  }
}

/**
 * Sends one request and resolves with the whole envelope of a successful reply. The
 * untyped form behind every typed call; pages call `api.*`.
 */
export async function requestEnvelope(method: Method, path: string, init: LooseInit = {}): Promise<Record<string, unknown>> {
  const res = await send(method, path, init);
  const reply = await readBody(res);
  if (!res.ok || reply.success === false) throw replyFailure(res.status, reply, res.ok);
  return reply;
}

/**
 * Sends one request and resolves with the response itself once it succeeded, for a
 * reply that is not the JSON envelope (an Arrow table, a file, a stream of events); a
 * failure rejects with the one `ApiError`, as every other call does.
 */
export async function requestResponse(method: Method, path: string, init: LooseInit = {}): Promise<Response> {
  const res = await send(method, path, init);
  if (!res.ok) throw replyFailure(res.status, await readBody(res));
  return res;
}

/** Sends one request and resolves with its reply's `data`. */
export async function request(method: Method, path: string, init: LooseInit = {}): Promise<unknown> {
  return (await requestEnvelope(method, path, init)).data;
}

type Call<M extends Method> = <P extends RouteOf<M>>(path: P, ...init: InitArg<InitOf<M, P>>) => Promise<ReplyOf<M, P>>;
type WholeCall<M extends Method> = <P extends RouteOf<M>>(path: P, ...init: InitArg<InitOf<M, P>>) => Promise<EnvelopeOf<M, P>>;

function call<M extends Method>(method: M): Call<M> {
  return ((path: string, init?: LooseInit) => request(method, path, init)) as Call<M>;
}

type RawCall<M extends Method> = <P extends RouteOf<M>>(path: P, ...init: InitArg<InitOf<M, P>>) => Promise<Response>;

function raw<M extends Method>(method: M): RawCall<M> {
  return ((path: string, init?: LooseInit) => requestResponse(method, path, init)) as RawCall<M>;
}

function whole<M extends Method>(method: M): WholeCall<M> {
  return ((path: string, init?: LooseInit) => requestEnvelope(method, path, init)) as WholeCall<M>;
}

type CachedCall = <P extends RouteOf<"get">>(
  path: P,
  ...init: InitArg<InitOf<"get", P> & { ttlMs?: number }>
) => Promise<ReplyOf<"get", P>>;

/**
 * A read outside a component through the one cache `useApiQuery` reads: callers asking
 * at once join one request, and a positive `ttlMs` keeps the reply for later callers.
 */
function cachedGet(path: string, { ttlMs = 0, params, headers }: LooseInit & { ttlMs?: number } = {}): Promise<unknown> {
  const key = routePath(path, params);
  // One caller's abort must not cancel a request that others have joined, so none is passed on.
  return queryClient
    .fetchQuery({
      queryKey: apiKey(key),
      queryFn: () => requestEnvelope("get", key, { headers }),
      staleTime: ttlMs,
      gcTime: ttlMs,
    })
    .then((envelope) => envelope.data);
}

type UploadCall = <P extends RouteOf<"post">>(
  path: P,
  form: FormData,
  init?: { params?: ParamsOf<"post", P>; signal?: AbortSignal },
) => Promise<EnvelopeOf<"post", P>>;

type RawUploadCall = <P extends RouteOf<"post">>(path: P, form: FormData, init?: { params?: ParamsOf<"post", P>; signal?: AbortSignal }) => Promise<Response>;

export const api = {
  /** A multipart upload: the form is the body, and the whole envelope comes back (an upload's job sits beside `data`). */
  upload: ((path: string, form: FormData, init: LooseInit = {}) => requestEnvelope("post", path, { ...init, body: form })) as UploadCall,
  /** `get` through the one cache. */
  cached: cachedGet as CachedCall,
  get: call("get"),
  post: call("post"),
  put: call("put"),
  patch: call("patch"),
  delete: call("delete"),
  /** The whole envelope, for the few replies that carry fields beside `data`. */
  envelope: {
    get: whole("get"),
    post: whole("post"),
    put: whole("put"),
    patch: whole("patch"),
    delete: whole("delete"),
  },
  /** The response itself, for a reply that is not the JSON envelope (see `requestResponse`). */
  response: {
    get: raw("get"),
    post: raw("post"),
    /** A multipart upload whose reply is a file rather than the envelope. */
    upload: ((path: string, form: FormData, init: LooseInit = {}) => requestResponse("post", path, { ...init, body: form })) as RawUploadCall,
  },
};

import { useMutation, useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useRef } from "react";
import { isPageActive, onPageResume } from "../polling/pollVisibility";
import { apiKey, invalidateApiCache, queryClient } from "./apiCache";
import { isAbortError } from "./errorMessages";
import { withTimeout } from "./timeout";
import { ApiError } from "./apiError";
import {
  asApiError,
  request,
  requestEnvelope,
  routePath,
  type BodyOf,
  type InitArg,
  type InitOf,
  type LooseInit,
  type ParamsOf,
  type ReplyOf,
  type RouteOf,
} from "./api";

export { asApiError };

export interface QueryOptions<T = unknown> {
  /** How long a reply is kept for later readers; 0 (the default) only joins requests in flight. */
  ttlMs?: number;
  /** False reads nothing (and shows no loading) until it turns true. */
  enabled?: boolean;
  /**
   * Reads again every so many milliseconds (a job's progress); a function decides from
   * the last data and the number of replies read so far, false stops.
   */
  refetchInterval?: number | false | ((data: T | undefined, reads: number) => number | false);
  /**
   * Gives a read up after this long (or when it was cut off otherwise) and reads again a
   * second later, the readers seeing no failure: a poll that must not stop on one slow
   * reply. Other failures are the readers' as always.
   */
  readTimeoutMs?: number;
}

/** A read given up by `readTimeoutMs`, read again rather than reported. */
class ReadCutOff extends Error {}
const READ_AGAIN_MS = 1_000;

function readWithin(key: string, timeoutMs: number, signal: AbortSignal): Promise<Record<string, unknown>> {
  const tick = withTimeout(timeoutMs, signal);
  return requestEnvelope("get", key, { signal: tick.signal })
    .catch((e: unknown) => {
      throw isAbortError(e) && !signal.aborted ? new ReadCutOff() : e;
    })
    .finally(tick.cleanup);
}

export interface QueryState<T> {
  /** The reply's `data`; undefined until the first reply for the current path. */
  data: T | undefined;
  error: ApiError | null;
  loading: boolean;
  /** Reads the path again past the cache; readers of paths below it read again too. */
  reload: () => void;
  /** How many replies the cache has taken for this path so far (a poll's count). */
  reads: number;
}

/** A typed read's options: the route's `params` (required when the route requires one) and the read's options. */
export type RouteQueryOptions<P extends RouteOf<"get">> = QueryOptions<ReplyOf<"get", P>> &
  (InitOf<"get", P> extends { params: infer Q } ? { params: Q } : { params?: ParamsOf<"get", P> });

/**
 * Reads a GET route through the page's one cache. The typed form names a route of the
 * backend's and infers its reply:
 *
 *   const { data } = useApiQuery("/janitor/columns", { params: { query: { dataset_id } }, enabled: !!dataset_id });
 *
 * The untyped form takes a path with its values written in (null reads nothing) and a
 * reply type of the caller's. A reply for a path that is no longer current is dropped;
 * the route is read again whenever the cache is invalidated for it (after a write), and
 * a reader that unmounts cancels its request unless another reader shares it.
 */
export function useApiQuery<P extends RouteOf<"get">>(
  path: P,
  ...options: InitArg<RouteQueryOptions<P>>
): QueryState<ReplyOf<"get", P>>;
export function useApiQuery<T = unknown>(path: string | null, options?: QueryOptions<T>): QueryState<T>;
export function useApiQuery(
  path: string | null,
  { params, ttlMs = 0, enabled = true, refetchInterval, readTimeoutMs }: QueryOptions & { params?: LooseInit["params"] } = {},
): QueryState<unknown> {
  const key = path === null ? null : routePath(path, params);
  const on = key !== null && enabled;
  // A poll waits while the page is hidden or, in the shell, its window is minimized, as
  // the page's other polls do, and reads again once the page is active.
  const held = useRef(false);
  const query = useQuery(
    {
      queryKey: apiKey(key ?? ""),
      queryFn: ({ signal }) =>
        readTimeoutMs === undefined ? requestEnvelope("get", key as string, { signal }) : readWithin(key as string, readTimeoutMs, signal),
      retry: readTimeoutMs === undefined ? false : (_failures: number, e: unknown) => e instanceof ReadCutOff,
      retryDelay: READ_AGAIN_MS,
      enabled: on,
      staleTime: ttlMs,
      gcTime: ttlMs,
      select: (envelope: Record<string, unknown>) => envelope.data,
      refetchInterval: (q) => {
        const next =
          typeof refetchInterval === "function"
            ? refetchInterval((q.state.data as Record<string, unknown> | undefined)?.data, q.state.dataUpdateCount)
            : refetchInterval;
        held.current = next !== undefined && next !== false && !isPageActive();
        return held.current ? false : next;
      },
    },
    queryClient,
  );
  const reload = useCallback(() => {
    if (key !== null) invalidateApiCache(key);
  }, [key]);
  const polls = on && refetchInterval !== undefined && refetchInterval !== false;
  const { refetch } = query;
  useEffect(() => {
    if (!polls) return;
    return onPageResume(() => {
      if (!held.current) return;
      held.current = false;
      void refetch();
    });
  }, [polls, refetch]);
  // Reading dataUpdatedAt has the reader render again on every reply, also one equal to the last.
  const reads = query.dataUpdatedAt === 0 ? 0 : (queryClient.getQueryState(apiKey(key ?? ""))?.dataUpdateCount ?? 0);
  if (!on) return { data: key === null ? undefined : query.data, error: null, loading: false, reload, reads };
  return {
    data: query.data,
    error: query.error ? asApiError(query.error) : null,
    loading: query.fetchStatus === "fetching",
    reload,
    reads,
  };
}

type Verb = "POST" | "PUT" | "PATCH" | "DELETE";
type VerbMethod<V extends Verb> = Lowercase<V> & ("post" | "put" | "patch" | "delete");

export interface MutationOptions<V extends Verb = Verb> {
  method: V;
  /** Cache prefixes to invalidate once the change succeeded, so readers of them read again. */
  invalidates?: string[];
}

export interface MutationState<T, Args extends unknown[] = [body?: unknown]> {
  /** Sends the change; resolves with the reply's `data`, rejects with an `ApiError`. */
  mutate: (...args: Args) => Promise<T | undefined>;
  pending: boolean;
  error: ApiError | null;
  reset: () => void;
}

type BodyArg<M extends "post" | "put" | "patch" | "delete", P extends RouteOf<M>> = [BodyOf<M, P>] extends [never]
  ? undefined
  : BodyOf<M, P>;
type RequiredKeys<T> = { [K in keyof T]-?: object extends Pick<T, K> ? never : K }[keyof T];
/** A typed change's arguments: its body, then its `params` when the route takes any. */
export type MutateArgs<M extends "post" | "put" | "patch" | "delete", P extends RouteOf<M>> =
  InitOf<M, P> extends { params: infer Q }
    ? [body: BodyArg<M, P>, params: Q]
    : [RequiredKeys<InitOf<M, P>>] extends [never]
      ? [body?: BodyArg<M, P>, params?: ParamsOf<M, P>]
      : [body: BodyArg<M, P>, params?: ParamsOf<M, P>];

/**
 * Sends a change to a route and keeps its pending and error state for the page. The
 * typed form names a route that answers the method; `mutate(body, params)` is then
 * checked against the route:
 *
 *   const rename = useApiMutation("/datasets/{dataset_id}/rename", { method: "POST", invalidates: ["/projects"] });
 *   await rename.mutate({ name }, { path: { dataset_id } });
 */
export function useApiMutation<V extends Verb, P extends RouteOf<VerbMethod<V>>>(
  path: P,
  options: MutationOptions<V>,
): MutationState<ReplyOf<VerbMethod<V>, P>, MutateArgs<VerbMethod<V>, P>>;
export function useApiMutation<T = unknown>(path: string, options: MutationOptions): MutationState<T>;
export function useApiMutation(path: string, { method, invalidates = [] }: MutationOptions): MutationState<unknown, [unknown?, LooseInit["params"]?]> {
  const invalidateKey = invalidates.join("\u0000");
  const mutation = useMutation(
    {
      mutationFn: ({ body, params }: { body?: unknown; params?: LooseInit["params"] }) =>
        request(method.toLowerCase() as VerbMethod<Verb>, path, { body, params }),
      onSuccess: () => {
        for (const prefix of invalidateKey ? invalidateKey.split("\u0000") : []) invalidateApiCache(prefix);
      },
    },
    queryClient,
  );
  const { mutateAsync, reset } = mutation;
  const mutate = useCallback(
    (body?: unknown, params?: LooseInit["params"]) =>
      mutateAsync({ body, params }).catch((e: unknown) => {
        throw asApiError(e);
      }),
    [mutateAsync],
  );
  return { mutate, pending: mutation.isPending, error: mutation.error ? asApiError(mutation.error) : null, reset };
}

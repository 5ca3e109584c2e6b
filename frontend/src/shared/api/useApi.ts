import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "./apiError";
import { cachedApiJson, invalidateApiCache, matchesCachePrefix, subscribeApiCache } from "./apiCache";
import { apiJson } from "./client";
import { describeError, isNetworkError } from "./errorMessages";

/** Any failure as the one error type pages handle: a reply that never came has status 0. */
export function asApiError(error: unknown, fallback = "Request failed. Try again in a moment."): ApiError {
  if (error instanceof ApiError) return error;
  return new ApiError(describeError(error, fallback), 0, isNetworkError(error) ? "unreachable" : null);
}

export interface QueryOptions {
  /** How long a reply is kept for later readers; 0 (the default) only joins requests in flight. */
  ttlMs?: number;
}

export interface QueryState<T> {
  /** The reply's `data`; undefined until the first reply for the current path. */
  data: T | undefined;
  error: ApiError | null;
  loading: boolean;
  /** Reads the path again past the cache; readers of paths below it read again too. */
  reload: () => void;
}

/**
 * Reads a GET route through the response cache. A null path reads nothing. A
 * reply for a path that is no longer current is dropped, and the route is read
 * again whenever the cache is invalidated for it (after a change elsewhere).
 */
export function useApiQuery<T>(path: string | null, { ttlMs = 0 }: QueryOptions = {}): QueryState<T> {
  const [state, setState] = useState<{ path: string | null; data: T | undefined; error: ApiError | null; loading: boolean }>({
    path,
    data: undefined,
    error: null,
    loading: path !== null,
  });
  const [epoch, setEpoch] = useState(0);

  useEffect(() => {
    if (path === null) return;
    return subscribeApiCache((prefix) => {
      if (matchesCachePrefix(path, prefix)) setEpoch((n) => n + 1);
    });
  }, [path]);

  useEffect(() => {
    if (path === null) {
      setState({ path, data: undefined, error: null, loading: false });
      return;
    }
    let live = true;
    setState((s) => (s.path === path ? { ...s, loading: true } : { path, data: undefined, error: null, loading: true }));
    cachedApiJson<T>(path, { cache: { ttlMs } }).then(
      (body) => live && setState({ path, data: body.data, error: null, loading: false }),
      (e: unknown) => live && setState((s) => ({ path, data: s.path === path ? s.data : undefined, error: asApiError(e), loading: false })),
    );
    return () => {
      live = false;
    };
  }, [path, ttlMs, epoch]);

  const reload = useCallback(() => {
    if (path !== null) invalidateApiCache(path);
  }, [path]);

  // Until the effect for a new path has run, nothing of the old path shows.
  if (state.path !== path) return { data: undefined, error: null, loading: path !== null, reload };
  return { data: state.data, error: state.error, loading: state.loading, reload };
}

export interface MutationOptions {
  method: "POST" | "PUT" | "PATCH" | "DELETE";
  /** Cache prefixes to invalidate once the change succeeded, so readers of them read again. */
  invalidates?: string[];
}

export interface MutationState<T> {
  /** Sends the change; resolves with the reply's `data`, rejects with an `ApiError`. */
  mutate: (body?: unknown) => Promise<T | undefined>;
  pending: boolean;
  error: ApiError | null;
  reset: () => void;
}

/** Sends a change to a route and keeps its pending and error state for the page. */
export function useApiMutation<T = unknown>(path: string, { method, invalidates = [] }: MutationOptions): MutationState<T> {
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<ApiError | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const invalidateKey = invalidates.join("\u0000");

  const mutate = useCallback(
    async (body?: unknown) => {
      setPending(true);
      setError(null);
      try {
        const reply = await apiJson<T>(path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
        for (const prefix of invalidateKey ? invalidateKey.split("\u0000") : []) invalidateApiCache(prefix);
        return reply.data;
      } catch (e) {
        const err = asApiError(e);
        if (mounted.current) setError(err);
        throw err;
      } finally {
        if (mounted.current) setPending(false);
      }
    },
    [path, method, invalidateKey],
  );
  const reset = useCallback(() => setError(null), []);
  return { mutate, pending, error, reset };
}

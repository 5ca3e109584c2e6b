import { notifyManager, QueryClient, type Query } from "@tanstack/react-query";
import { clearedBetweenTests } from "../clearedBetweenTests";
import { apiJson, type ApiOptions, type Envelope } from "./client";

export const HARDWARE_CACHE_TTL_MS = 1_800_000;
export const DATASETS_CACHE_TTL_MS = 5_000;
export const DATASET_LOOKUP_CACHE_TTL_MS = 5_000;

/**
 * The page's one cache of backend replies: every read through `useApiQuery` and
 * `cachedApiJson` keeps the reply's envelope under `apiKey(path)`. A reply is kept as
 * long as its reader asked (`ttlMs`, 0 = only while a request is in flight or a reader
 * shows it); nothing is retried or read again on focus behind the page's back.
 */
// A reply reaches its readers in the turn it arrives (as a promise's continuation),
// not a timer later: pages that race one read against another keep the order they
// had when each reader set its own state.
notifyManager.setScheduler(queueMicrotask);
export const queryClient = new QueryClient({
  defaultOptions: {
    queries: { retry: false, refetchOnWindowFocus: false, refetchOnReconnect: false, staleTime: 0, gcTime: 0 },
    mutations: { retry: false },
  },
});

/** The cache key of a read: the path as sent, values and query included. */
export function apiKey(path: string): readonly ["api", string] {
  return ["api", path];
}

const subscribers = new Set<(prefix: string) => void>();

export interface CacheOptions {
  ttlMs?: number;
  key?: string;
}

export function matchesCachePrefix(key: string, prefix: string): boolean {
  return key === prefix || key.startsWith(prefix);
}

/**
 * `apiJson` with an optional shared cache: concurrent callers join one request,
 * and a positive time-to-live keeps the reply for later callers.
 */
export function cachedApiJson<T = unknown>(
  path: string,
  options: Omit<ApiOptions, "cache"> & { cache?: CacheOptions } = {},
): Promise<Envelope<T>> {
  const { cache, ...fetchOptions } = options;
  if (!cache) return apiJson<T>(path, fetchOptions);
  const ttlMs = cache.ttlMs ?? 0;
  // One caller's abort must not cancel a request that others have joined.
  const { signal: _dropped, ...shared } = fetchOptions;
  void _dropped;
  return queryClient.fetchQuery({
    queryKey: apiKey(cache.key ?? path),
    queryFn: () => apiJson<unknown>(path, shared),
    staleTime: ttlMs,
    gcTime: ttlMs,
  }) as Promise<Envelope<T>>;
}

function underPrefix(prefix: string) {
  return (q: Query) => q.queryKey[0] === "api" && typeof q.queryKey[1] === "string" && matchesCachePrefix(q.queryKey[1], prefix);
}

/**
 * Forgets every reply under `prefix` (a write changed them): a reply no reader shows
 * is dropped, even one still in flight, so the next reader asks again; the readers on
 * screen read again at once.
 */
export function invalidateApiCache(prefix: string): void {
  const cache = queryClient.getQueryCache();
  for (const q of cache.findAll({ predicate: underPrefix(prefix) })) {
    if (q.getObserversCount() === 0) cache.remove(q);
    // A first read still on its way may bring what the change replaced: it is dropped so
    // that the readers read again (a read with data to show is cancelled the same way below).
    else if (q.state.fetchStatus === "fetching" && q.state.data === undefined) void q.cancel({ silent: true });
  }
  void queryClient.invalidateQueries({ predicate: underPrefix(prefix) });
  for (const fn of [...subscribers]) fn(prefix);
}

/** Calls `fn` with the prefix of every invalidation, for readers outside the cache. */
export function subscribeApiCache(fn: (prefix: string) => void): () => void {
  subscribers.add(fn);
  return () => {
    subscribers.delete(fn);
  };
}

export function invalidateProjectDatasets(projectId: string | null | undefined): void {
  if (!projectId) return;
  invalidateApiCache(`/projects/${projectId}/datasets`);
}

/** Forgets every entry; tests start from an empty cache. */
export function resetApiCacheForTests(): void {
  queryClient.clear();
  subscribers.clear();
}
clearedBetweenTests(resetApiCacheForTests);

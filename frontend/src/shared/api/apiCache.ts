import { apiJson, type ApiOptions, type Envelope } from "./client";

export const HARDWARE_CACHE_TTL_MS = 1_800_000;
export const DATASETS_CACHE_TTL_MS = 5_000;
export const DATASET_LOOKUP_CACHE_TTL_MS = 5_000;

interface Entry {
  promise: Promise<Envelope<unknown>> | null;
  value: Envelope<unknown> | undefined;
  expiresAt: number;
}

const entries = new Map<string, Entry>();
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
  const key = cache.key ?? path;
  const ttlMs = cache.ttlMs ?? 0;
  const existing = entries.get(key);
  if (existing?.promise) return existing.promise as Promise<Envelope<T>>;
  if (existing && existing.value !== undefined) {
    if (existing.expiresAt > Date.now()) return Promise.resolve(existing.value as Envelope<T>);
    entries.delete(key);
  }
  // One caller's abort must not cancel a request that others have joined.
  const { signal: _dropped, ...shared } = fetchOptions;
  void _dropped;
  const entry: Entry = { promise: null, value: undefined, expiresAt: 0 };
  const promise = apiJson<T>(path, shared).then(
    (value) => {
      if (entries.get(key) === entry && entry.promise === promise) {
        if (ttlMs > 0) {
          entry.promise = null;
          entry.value = value;
          entry.expiresAt = Date.now() + ttlMs;
        } else {
          entries.delete(key);
        }
      }
      return value;
    },
    (error: unknown) => {
      if (entries.get(key) === entry && entry.promise === promise) entries.delete(key);
      throw error;
    },
  );
  entry.promise = promise as Promise<Envelope<unknown>>;
  entries.set(key, entry);
  return promise;
}

export function invalidateApiCache(prefix: string): void {
  for (const key of [...entries.keys()]) {
    if (matchesCachePrefix(key, prefix)) entries.delete(key);
  }
  for (const fn of [...subscribers]) fn(prefix);
}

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
  entries.clear();
  subscribers.clear();
}

import { apiKey, queryClient } from "./apiCache";
import { requestEnvelope, routePath, type InitArg, type InitOf, type LooseInit, type ReplyOf, type RouteOf } from "./api";

/**
 * A typed read outside a component through the page's one cache: callers within `ttlMs`
 * (0: only while a request is in flight) share one reply, and so do `useApiQuery`
 * readers of the same path. Resolves with the reply's `data`, rejects with an `ApiError`.
 */
export async function cachedGet<P extends RouteOf<"get">>(
  path: P,
  ...init: InitArg<InitOf<"get", P> & { ttlMs?: number }>
): Promise<ReplyOf<"get", P>> {
  const { params, ttlMs = 0 } = (init[0] ?? {}) as LooseInit & { ttlMs?: number };
  const key = routePath(path, params);
  const envelope = await queryClient.fetchQuery({
    queryKey: apiKey(key),
    // One caller's abort must not cancel a request that others have joined.
    queryFn: () => requestEnvelope("get", key),
    staleTime: ttlMs,
    gcTime: ttlMs,
  });
  return envelope.data as ReplyOf<"get", P>;
}

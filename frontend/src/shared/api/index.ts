export { ApiError, errorText, shortenErrorText } from "./apiError";
export {
  apiFetch,
  apiJson,
  retryUntil,
  probeBackendReachable,
  fetchHealth,
  ACTIVE_PROJECT_KEY,
  TERMS_REQUIRED_EVENT,
  ENCODED_COPIES_FAILED_EVENT,
  type Envelope,
} from "./client";
export { API_BASE } from "./base";
export { fetchSessionToken, clearSessionToken } from "./token";
export { withTimeout } from "./timeout";
export { withPatientTimeout } from "./patience";
export { ENGINE_UNREACHABLE_TEXT, describeError, refusalText } from "./errorMessages";
export {
  cachedApiJson,
  invalidateApiCache,
  subscribeApiCache,
  invalidateProjectDatasets,
  matchesCachePrefix,
  HARDWARE_CACHE_TTL_MS,
  DATASETS_CACHE_TTL_MS,
  DATASET_LOOKUP_CACHE_TTL_MS,
} from "./apiCache";
export { saveSetting, apiMutate } from "./saveHelpers";
export { readJobEnvelope, JOB_POLLING } from "./jobEnvelope";
export { useApiQuery, useApiMutation, asApiError, type QueryState, type MutationState, type QueryOptions } from "./useApi";
export {
  api,
  routePath,
  type Method,
  type RouteOf,
  type ReplyOf,
  type EnvelopeOf,
  type InitOf,
  type ParamsOf,
  type BodyOf,
} from "./api";
export { queryClient, apiKey } from "./apiCache";
export type { paths as ApiPaths, components as ApiComponents } from "./schema.gen";

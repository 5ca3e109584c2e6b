import { ApiError, ENGINE_UNREACHABLE_TEXT, refusalText } from "../../shared/api";

/**
 * What a failed change tells the user: the backend's own sentence, that the engine did not
 * answer when no reply came, or the tab's own words when the reply brought none.
 */
export function saveFailureText(e: unknown, fallback = "Save failed. Try again in a moment."): string {
  if (e instanceof ApiError && e.status === 0) return ENGINE_UNREACHABLE_TEXT;
  return refusalText(e, fallback);
}

import { ApiError, errorText } from "../api";

const GENERIC = "Request failed. Try again in a moment.";

/** The backend's own words for a failed request, else the given fallback. */
export function failureText(e: unknown, fallback: string): string {
  if (e instanceof ApiError && e.message && e.message !== GENERIC && e.message !== "Request failed") return e.message;
  return errorText(e, fallback);
}

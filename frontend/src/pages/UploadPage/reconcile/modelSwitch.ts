import { api } from "../../../shared/api/api";
import { sleep, withTimeout } from "../../../shared/api/timeout";

/** A model download's state as the engine reports it. */
export function isPullDone(s: { status?: unknown; done?: unknown } | null | undefined): boolean {
  return s?.status === "done" || s?.status === "complete" || s?.done === true;
}

export function isPullError(s: { status?: unknown } | null | undefined): boolean {
  return s?.status === "error";
}

export type SwitchOutcome =
  | { kind: "switched"; fellBack: string[] }
  | { kind: "error"; message: string };

/**
 * Downloads a model and makes it the chat model: start the pull, read its
 * status every two seconds for at most ten minutes, then set it active.
 */
export async function switchToModel(
  model: string,
  label: string,
  onProgress: (percent: number) => void,
  { intervalMs = 2_000, budgetMs = 600_000 }: { intervalMs?: number; budgetMs?: number } = {},
): Promise<SwitchOutcome> {
  try {
    await api.post("/ollama/pull", { body: { model } });
  } catch {
    return { kind: "error", message: `Could not start the download for ${label}.` };
  }
  const start = Date.now();
  try {
    for (;;) {
      if (Date.now() - start > budgetMs) return { kind: "error", message: "Download timed out. Check that Ollama is running and try again." };
      const { signal, cleanup } = withTimeout(15_000);
      let status;
      try {
        status = await api.get("/ollama/pull/status", { params: { query: { model } }, signal });
      } finally {
        cleanup();
      }
      if (isPullError(status)) return { kind: "error", message: `Download failed: ${typeof status?.error === "string" && status.error ? status.error : "Unknown error"}` };
      if (typeof status?.progress === "number") onProgress(status.progress);
      if (isPullDone(status)) break;
      await sleep(intervalMs);
    }
  } catch {
    return { kind: "error", message: "Failed to download model. Check that Ollama is running." };
  }
  try {
    const reply = await api.post("/settings/model", { body: { model, source: "auto_recommended" } });
    const roles = reply.roles ?? {};
    return { kind: "switched", fellBack: Object.entries(roles).filter(([, r]) => r?.fell_back).map(([role]) => role) };
  } catch (e) {
    const message = e instanceof Error && e.message ? e.message : "";
    return { kind: "error", message: message || "The model downloaded, but could not be set active. Try selecting it in Settings." };
  }
}

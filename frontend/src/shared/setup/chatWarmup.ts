import { api } from "../api";
import { refreshGpuStatus } from "../hardware/useGpuStatus";

const WARM_AGAIN_AFTER_MS = 240_000;

let inFlight: Promise<void> | null = null;
let lastStart: number | null = null;

/**
 * Asks the backend to load the chat model so the first answer does not wait for
 * it. One warm-up at a time; a second caller joins it, and one within four
 * minutes of the last is skipped unless forced.
 */
export function warmUpChat(force = false): Promise<void> {
  if (inFlight) return inFlight;
  if (!force && lastStart !== null && Date.now() - lastStart < WARM_AGAIN_AFTER_MS) return Promise.resolve();
  lastStart = Date.now();
  inFlight = (async () => {
    try {
      const reply = await api.post("/chat/warmup");
      // The engine was not ready to load it yet: the next call tries again.
      if (reply?.waiting === true) lastStart = null;
    } catch {
      // Warming is a head start only; the first question loads the model anyway.
    } finally {
      inFlight = null;
      refreshGpuStatus();
    }
  })();
  return inFlight;
}

export function resetChatWarmupForTests(): void {
  inFlight = null;
  lastStart = null;
}

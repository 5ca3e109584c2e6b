import { apiJson } from "../../shared/api";

export const WARMUP_EVERY_MS = 240_000;

let running: Promise<void> | null = null;
let lastStart: number | null = null;

/**
 * Asks the backend to load the chat model. One warm-up runs at a time (a second
 * call joins it); a call within 240 s of the last start is skipped unless forced;
 * a reply that is still waiting forgets the start, so the next call warms again.
 */
export function warmUp(force = false, now = Date.now()): Promise<void> {
  if (running) return running;
  if (!force && lastStart !== null && now - lastStart < WARMUP_EVERY_MS) return Promise.resolve();
  lastStart = now;
  running = apiJson<{ waiting?: boolean }>("/chat/warmup", { method: "POST" })
    .then((body) => {
      if (body.data?.waiting) lastStart = null;
    })
    // A failed warm-up only means the first answer loads the model itself.
    .catch(() => undefined)
    .finally(() => {
      running = null;
    });
  return running;
}

export function resetWarmUp(): void {
  running = null;
  lastStart = null;
}

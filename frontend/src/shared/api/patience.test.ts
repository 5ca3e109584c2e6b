import { afterEach, describe, expect, it, vi } from "vitest";
import { withPatientTimeout } from "./patience";

afterEach(() => vi.useRealTimers());

/** When the signal fired (ms after the start), or null when it had not by `until`. */
async function firedAt(alive: () => Promise<boolean>, until: number, parent?: AbortController) {
  vi.useFakeTimers();
  const { signal, cleanup } = withPatientTimeout(1_000, { maxMs: 5_000, alive, parentSignal: parent?.signal });
  let at: number | null = signal.aborted ? 0 : null;
  const start = Date.now();
  signal.addEventListener("abort", () => (at = Date.now() - start));
  for (let t = 0; t < until && at === null; t += 100) await vi.advanceTimersByTimeAsync(100);
  cleanup();
  return { at, timers: vi.getTimerCount() };
}

describe("a patient time-out", () => {
  it.each([
    // An engine that answers its probe is given time up to the cap, not just one period.
    ["waits while the engine answers, up to its cap", () => Promise.resolve(true), 5_000],
    ["gives up after one period when the engine does not answer", () => Promise.resolve(false), 1_000],
    ["gives up when the probe itself fails", () => Promise.reject(new TypeError("Failed to fetch")), 1_000],
  ])("%s", async (_case, alive, expected) => {
    const { at, timers } = await firedAt(alive, 10_000);
    expect(at).toBe(expected);
    expect(timers).toBe(0);
  });

  it("follows its parent, and once cleaned up neither fires nor asks again", async () => {
    const parent = new AbortController();
    parent.abort();
    expect((await firedAt(() => Promise.resolve(true), 10_000, parent)).at).toBe(0);

    const alive = vi.fn(() => Promise.resolve(true));
    const { signal, cleanup } = withPatientTimeout(1_000, { maxMs: 5_000, alive });
    await vi.advanceTimersByTimeAsync(1_500);
    cleanup();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(signal.aborted).toBe(false);
    expect(alive).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

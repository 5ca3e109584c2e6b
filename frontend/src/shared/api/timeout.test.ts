import { afterEach, describe, expect, it, vi } from "vitest";
import { sleep } from "./timeout";

afterEach(() => vi.useRealTimers());

describe("a wait", () => {
  it.each([
    ["ends after its time", (ctl: AbortController) => void ctl, "resolved"],
    ["is cut short by its signal, leaving no timer behind", (ctl: AbortController) => setTimeout(() => ctl.abort(), 10), "AbortError"],
    ["with a signal already fired does not start", (ctl: AbortController) => ctl.abort(), "AbortError"],
  ])("%s", async (_case, during, outcome) => {
    vi.useFakeTimers();
    const ctl = new AbortController();
    const waited = sleep(1_000, ctl.signal).then(
      () => "resolved",
      (e: unknown) => (e as Error).name,
    );
    during(ctl);
    await vi.advanceTimersByTimeAsync(outcome === "resolved" ? 1_000 : 10);
    expect(await waited).toBe(outcome);
    expect(vi.getTimerCount()).toBe(0);
  });
});

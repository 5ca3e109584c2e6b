import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePollingInterval } from "./usePollingInterval";

function Poller({ tick }: { tick: () => Promise<boolean> }) {
  usePollingInterval(tick, { activeMs: 1000, idleMs: 5000, idleAfter: 3 });
  return null;
}

function setVisibility(state: "visible" | "hidden") {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.useFakeTimers();
  setVisibility("visible");
});
afterEach(() => vi.useRealTimers());

async function timesOf(tick: ReturnType<typeof vi.fn>, untilMs: number) {
  const start = Date.now();
  const seen: number[] = [];
  let count = 0;
  for (let t = 0; t <= untilMs; t += 100) {
    if (tick.mock.calls.length > count) {
      count = tick.mock.calls.length;
      seen.push(Math.round((Date.now() - start) / 100) * 100);
    }
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
  }
  return seen;
}

describe("polling interval", () => {
  it("slows to the idle interval after three idle ticks and speeds up on news", async () => {
    let idle = true;
    const tick = vi.fn(async () => idle);
    render(<Poller tick={tick} />);
    expect(await timesOf(tick, 9_000)).toEqual([0, 1000, 2000, 7000]);
    idle = false;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000);
    });
    const before = tick.mock.calls.length;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1_000);
    });
    expect(tick.mock.calls.length).toBe(before + 1);
  });

  it("does not tick while hidden and ticks at once when shown again", async () => {
    const tick = vi.fn(async () => true);
    render(<Poller tick={tick} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    setVisibility("hidden");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(20_000);
    });
    expect(tick).toHaveBeenCalledTimes(1);
    await act(async () => setVisibility("visible"));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(tick).toHaveBeenCalledTimes(2);
  });

  it("counts a thrown tick as news, not as idle", async () => {
    const tick = vi.fn(async () => {
      throw new Error("down");
    });
    render(<Poller tick={tick} />);
    expect(await timesOf(tick, 4_000)).toEqual([0, 1000, 2000, 3000, 4000]);
  });
});

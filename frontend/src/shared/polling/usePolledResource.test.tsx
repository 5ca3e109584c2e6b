import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePolledResource, type PolledOptions } from "./usePolledResource";

function setVisibility(state: "visible" | "hidden") {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
}

function Reader({ id, fetcher, options }: { id: string; fetcher: () => Promise<unknown>; options: PolledOptions<unknown> }) {
  const snap = usePolledResource(id, fetcher, options);
  return <span data-testid={`n-${id}`}>{String(snap.failureCount)}</span>;
}

/** The times (relative to the start) at which the fetcher ran. */
async function pollTimes(fetcher: ReturnType<typeof vi.fn>, untilMs: number, step = 100) {
  const times: number[] = [];
  const start = Date.now();
  let seen = 0;
  for (let t = 0; t <= untilMs; t += step) {
    if (fetcher.mock.calls.length > seen) {
      seen = fetcher.mock.calls.length;
      times.push(Math.round((Date.now() - start) / step) * step);
    }
    await act(async () => {
      await vi.advanceTimersByTimeAsync(step);
    });
  }
  return times;
}

beforeEach(() => {
  vi.useFakeTimers();
  setVisibility("visible");
});
afterEach(() => {
  vi.useRealTimers();
});

describe("polled resource", () => {
  it("backs off 1x, 2x, 4x while the data stays the same, up to the maximum", async () => {
    const fetcher = vi.fn(async () => ({ same: true }));
    render(<Reader id="a" fetcher={fetcher} options={{ intervalMs: 1000, maxIntervalMs: 4000 }} />);
    const times = await pollTimes(fetcher, 16_000);
    expect(times).toEqual([0, 1000, 3000, 7000, 11000, 15000]);
  });

  it("keeps the interval while the data changes", async () => {
    let n = 0;
    const fetcher = vi.fn(async () => ({ n: n++ }));
    render(<Reader id="b" fetcher={fetcher} options={{ intervalMs: 1000, maxIntervalMs: 8000 }} />);
    expect(await pollTimes(fetcher, 3_000)).toEqual([0, 1000, 2000, 3000]);
  });

  it("shares one poller between readers of a key", async () => {
    const fetcher = vi.fn(async () => 1);
    render(
      <>
        <Reader id="c" fetcher={fetcher} options={{ intervalMs: 1000 }} />
        <Reader id="c" fetcher={fetcher} options={{ intervalMs: 1000 }} />
      </>,
    );
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(fetcher).toHaveBeenCalledTimes(1);
  });

  it("pauses while hidden and polls at once when the page shows again", async () => {
    const fetcher = vi.fn(async () => ({ same: true }));
    render(<Reader id="d" fetcher={fetcher} options={{ intervalMs: 1000, maxIntervalMs: 60_000 }} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    setVisibility("hidden");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
    });
    const whileHidden = fetcher.mock.calls.length;
    expect(whileHidden).toBe(1);
    await act(async () => setVisibility("visible"));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(fetcher).toHaveBeenCalledTimes(2);
  });

  it("stops for good after the set number of failures", async () => {
    const fetcher = vi.fn(async () => {
      throw new Error("down");
    });
    const { getByTestId } = render(<Reader id="e" fetcher={fetcher} options={{ intervalMs: 1000, stopOnErrorAfter: 3 }} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
    expect(fetcher).toHaveBeenCalledTimes(3);
    expect(getByTestId("n-e").textContent).toBe("3");
  });

  it("slows down after repeated failures with an error back-off", async () => {
    const fetcher = vi.fn(async () => {
      throw new Error("down");
    });
    render(<Reader id="f" fetcher={fetcher} options={{ intervalMs: 1000, errorBackoff: { after: 2, delayMs: 5000 } }} />);
    expect(await pollTimes(fetcher, 12_000)).toEqual([0, 1000, 6000, 11000]);
  });
});

import { act } from "@testing-library/react";
import { vi } from "vitest";

/**
 * Puts the page's timers on a fake clock that still moves with real time, so the
 * document's own short waits are met as before while a test lets a poll interval or a
 * debounce pass at once with `elapse`. Every test starts on real timers
 * again (test/setup.ts).
 */
export function fakeClock() {
  vi.useFakeTimers({ shouldAdvanceTime: true });
}

/**
 * Lets `ms` of the page's time pass a `step` at a time, each step's renders and effects
 * done before the next, as they are in the page.
 */
export async function elapse(ms: number, step = 250) {
  for (let passed = 0; passed < ms; passed += step) await act(() => vi.advanceTimersByTimeAsync(Math.min(step, ms - passed)));
}

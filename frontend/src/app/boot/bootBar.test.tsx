import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BAR_UPDATES_PER_S, BootBar } from "./BootBar";
import { progressAt } from "./splashStatus";

const shown = () => Number(screen.getByRole("progressbar").getAttribute("aria-valuenow"));
const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("boot bar", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "performance", "Date"] }));
  afterEach(() => {
    vi.useRealTimers();
    localStorage.clear();
  });

  it("follows the easing curve with a few writes a second and no animation frames", () => {
    const frames = vi.spyOn(window, "requestAnimationFrame");
    render(<BootBar checking={false} />);
    const fill = screen.getByRole("progressbar").firstElementChild as HTMLElement;
    const writes = vi.spyOn(fill.style, "setProperty");
    advance(1_000);
    expect(shown()).toBe(Math.round(progressAt(8, 97, 4_500, 1_000)));
    expect(writes.mock.calls.length).toBeLessThanOrEqual(BAR_UPDATES_PER_S);
    expect(frames).not.toHaveBeenCalled();
    // Settled within half a point of its target, it stops writing.
    advance(60_000);
    writes.mockClear();
    advance(5_000);
    expect(writes).not.toHaveBeenCalled();
  });

  it("stops while the window is unfocused and catches up when it returns", () => {
    render(<BootBar checking={false} />);
    advance(500);
    act(() => void window.dispatchEvent(new Event("blur")));
    const before = shown();
    advance(5_000);
    expect(shown()).toBe(before);
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(shown()).toBe(Math.round(progressAt(8, 97, 4_500, 5_500)));
  });

  it("only steps once a second when motion is off", () => {
    localStorage.setItem("orven-animations", "off");
    render(<BootBar checking={false} />);
    const fill = screen.getByRole("progressbar").firstElementChild as HTMLElement;
    const writes = vi.spyOn(fill.style, "setProperty");
    advance(2_999);
    expect(writes).toHaveBeenCalledTimes(2);
  });
});

// @vitest-environment jsdom
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_GLOBAL } from "../shell/bridge";
import { installFakeBridge } from "../../test/fakeBridge";
import { ANIMATIONS_KEY } from "../display/motion";
import { Backdrop } from "./Backdrop";
import { resetSoftwareRendering } from "./softwareRendering";
import { BACKDROP_PALETTES, dueFrame, threadCount, threadPoint, threadStyle } from "./backdropFigure";

describe("the figure", () => {
  it.each([
    [0, null, true],
    [1000, 1000 - 1000 / 24, true],
    [1000, 1000 - 20, false],
  ])("a tick at %d after a frame at %s is drawn: %s", (now, last, due) => {
    expect(dueFrame(now, last)).toBe(due);
  });

  it("a subdued backdrop draws fewer, fainter threads", () => {
    const p = BACKDROP_PALETTES.dark;
    expect([threadCount("standard"), threadCount("subdued")]).toEqual([220, 140]);
    const standard = threadStyle(50, 220, 0, p, "standard").alpha;
    expect(threadStyle(50, 220, 0, p, "subdued").alpha).toBeCloseTo(standard * 0.4);
    // The middle thread is the most opaque: base plus the whole peak.
    expect(threadStyle(1, 3, 0, p, "standard").alpha).toBeCloseTo(0.045 + 0.085);
  });

  it("threads span the width and sit around their own height", () => {
    const [x0] = threadPoint(0, 220, 0, 0, 800, 600);
    const [x1] = threadPoint(0, 220, 149, 0, 800, 600);
    expect(Math.abs(x0)).toBeLessThan(22);
    expect(Math.abs(x1 - 800)).toBeLessThan(22);
    const [, yTop] = threadPoint(0, 220, 75, 0, 800, 600);
    const [, yBottom] = threadPoint(219, 220, 75, 0, 800, 600);
    expect(yTop).toBeLessThan(yBottom);
  });
});

/** A 2D context that counts frames: every frame starts by painting the trail over the canvas. */
function fakeContext() {
  const ctx = {
    frames: 0,
    fillStyle: "" as unknown,
    fillRect() {
      if (typeof ctx.fillStyle === "string" && ctx.fillStyle.startsWith("rgba(6,5,10") || ctx.fillStyle === "rgba(251,246,236,0.22)") ctx.frames++;
    },
    setTransform() {},
    beginPath() {},
    moveTo() {},
    lineTo() {},
    stroke() {},
    createLinearGradient: () => ({ addColorStop() {} }),
  };
  return ctx;
}

describe("when it animates", () => {
  let ctx: ReturnType<typeof fakeContext>;
  let frames: Map<number, FrameRequestCallback>;
  let clock = 0;
  const advance = (ms: number, step = 1000 / 60) => {
    for (let t = 0; t < ms; t += step) {
      clock += step;
      const due = [...frames.entries()];
      frames.clear();
      for (const [, cb] of due) cb(clock);
    }
  };

  beforeEach(() => {
    ctx = fakeContext();
    frames = new Map();
    let id = 0;
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => ctx as never);
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
      frames.set(++id, cb);
      return id;
    });
    vi.stubGlobal("cancelAnimationFrame", (n: number) => frames.delete(n));
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    localStorage.clear();
    delete (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "visible" });
  });

  it("draws at most 24 frames a second even when the screen refreshes at 60", () => {
    render(<Backdrop />);
    const first = ctx.frames;
    act(() => advance(2000));
    // 48 frame intervals fit in two seconds; the first tick's frame adds one.
    expect(ctx.frames - first).toBeGreaterThanOrEqual(47);
    expect(ctx.frames - first).toBeLessThanOrEqual(49);
  });

  it("in a shell whose display draws on the processor, draws 12 frames a second at half the pixels", async () => {
    installFakeBridge().answer("graphics_renderer", "llvmpipe (LLVM 15.0.6, 256 bits)");
    const { container } = render(<Backdrop />);
    await act(async () => {});
    const first = ctx.frames;
    act(() => advance(2000));
    expect(ctx.frames - first).toBeGreaterThanOrEqual(23);
    expect(ctx.frames - first).toBeLessThanOrEqual(25);
    expect(container.querySelector("canvas")!.width).toBe(Math.round(window.innerWidth * 0.5));
    resetSoftwareRendering();
  });

  it("under reduced motion draws one still frame, and again on resize", () => {
    localStorage.setItem(ANIMATIONS_KEY, "off");
    render(<Backdrop />);
    act(() => advance(500));
    expect(ctx.frames).toBe(1);
    expect(frames.size).toBe(0);
    act(() => void window.dispatchEvent(new Event("resize")));
    expect(ctx.frames).toBe(2);
  });

  it("stops while the page is hidden and starts again when it shows", () => {
    render(<Backdrop />);
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "hidden" });
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    const before = ctx.frames;
    act(() => advance(500));
    expect(ctx.frames).toBe(before);
    Object.defineProperty(document, "visibilityState", { configurable: true, value: "visible" });
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    act(() => advance(500));
    expect(ctx.frames).toBeGreaterThan(before);
  });

  it("in the shell, stops while the window is unfocused", async () => {
    const bridge = installFakeBridge().answer("plugin:window|is_focused", false);
    render(<Backdrop />);
    await act(async () => {});
    const before = ctx.frames;
    act(() => advance(500));
    expect(ctx.frames).toBe(before);
    bridge.answer("plugin:window|is_focused", true);
    await act(async () => bridge.fire("orven://focus-changed", true));
    act(() => advance(500));
    expect(ctx.frames).toBeGreaterThan(before);
  });
});

describe("choosing the graphics card", () => {
  it.each([
    ["ANGLE (Intel, Mesa Intel(R) UHD Graphics 620 (KBL GT2), OpenGL 4.6)", false],
    ["AMD Radeon RX 6600", false],
    ["Google SwiftShader", true],
    ["llvmpipe (LLVM 15.0.6, 256 bits)", true],
    ["softpipe", true],
    ["Microsoft Basic Render Driver", true],
    ["Software Rasterizer", true],
  ])("%s is a software renderer: %s", async (name, software) => {
    const { isSoftwareRenderer } = await import("./backdropGl");
    expect(isSoftwareRenderer(name)).toBe(software);
  });
});

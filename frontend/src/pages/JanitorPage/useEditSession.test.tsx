import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, ok } from "../../test/fakeBackend";
import { HEARTBEAT_MS, useEditSession } from "./useEditSession";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const flush = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});

describe("the edit session", () => {
  it("starts, starts again when a heartbeat finds the lease gone, and ends once with keep-alive", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const backend = installFakeBackend()
      .on("POST", "/janitor/session/start", ok({ paused_jobs: 2 }))
      .on("POST", "/janitor/session/heartbeat", ok({ renewed: false }))
      .on("POST", "/janitor/session/end", ok({}));
    const keepalive = vi.fn();
    const fetchSpy = backend.fetch;
    vi.stubGlobal("fetch", (input: RequestInfo | URL, init: RequestInit = {}) => {
      if (String(input).includes("/session/end")) keepalive(init.keepalive);
      return fetchSpy(input, init);
    });
    const { result, unmount } = renderHook(() => useEditSession());
    await flush();
    expect(result.current).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(HEARTBEAT_MS);
    });
    await flush();
    expect(backend.calls("POST", "/janitor/session/start")).toHaveLength(2);
    window.dispatchEvent(new Event("beforeunload"));
    unmount();
    await flush();
    expect(backend.calls("POST", "/janitor/session/end")).toHaveLength(1);
    expect(keepalive).toHaveBeenCalledWith(true);
  });

  it("sends no end when no start completed", async () => {
    const backend = installFakeBackend();
    const { unmount } = renderHook(() => useEditSession());
    await new Promise((r) => setTimeout(r, 20));
    unmount();
    await new Promise((r) => setTimeout(r, 20));
    expect(backend.calls("POST", "/janitor/session/end")).toHaveLength(0);
  });
});

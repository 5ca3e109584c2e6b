import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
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
    fakeClock();
    const { unmount } = renderHook(() => useEditSession());
    // The start is refused (nothing answers it) and that answer is handled before leaving.
    await waitFor(() => expect(backend.calls("POST", "/janitor/session/start")).toHaveLength(1));
    await elapse(1000);
    unmount();
    // An end sent on leaving would have gone well within a second of the page's time.
    await elapse(1000);
    expect(backend.calls("POST", "/janitor/session/end")).toHaveLength(0);
  });
});

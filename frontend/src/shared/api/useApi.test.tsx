import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { invalidateApiCache } from "./apiCache";
import { ApiError } from "./apiError";
import { useApiMutation, useApiQuery } from "./useApi";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/projects/p1/files", (_r, i) => ok({ n: i }));
});

describe("reading a route", () => {
  it("gives the reply's data and reads again when the cache is invalidated for it", async () => {
    const { result } = renderHook(() => useApiQuery<{ n: number }>("/projects/p1/files"));
    expect(result.current.loading).toBe(true);
    await waitFor(() => expect(result.current.data).toEqual({ n: 0 }));
    act(() => invalidateApiCache("/projects/p1"));
    await waitFor(() => expect(result.current.data).toEqual({ n: 1 }));
    act(() => result.current.reload());
    await waitFor(() => expect(result.current.data).toEqual({ n: 2 }));
  });

  it("reads nothing for a null path", async () => {
    const { result } = renderHook(() => useApiQuery(null));
    expect(result.current).toMatchObject({ data: undefined, loading: false, error: null });
    expect(backend.requests.filter((r) => r.path !== "/system/token")).toEqual([]);
  });

  it("drops a late reply for a path that is no longer current", async () => {
    let release: () => void = () => {};
    backend.on("GET", "/slow", () => new Promise<Response>((r) => (release = () => r(ok("old")))));
    backend.on("GET", "/fast", ok("new"));
    const { result, rerender } = renderHook(({ path }) => useApiQuery<string>(path), { initialProps: { path: "/slow" } });
    await waitFor(() => expect(backend.calls("GET", "/slow")).toHaveLength(1));
    rerender({ path: "/fast" });
    await waitFor(() => expect(result.current.data).toBe("new"));
    await act(async () => release());
    expect(result.current.data).toBe("new");
  });

  it.each([
    ["a refusal", () => json({ detail: "No such project" }, { status: 404 }), 404, "No such project"],
    ["a failure envelope", () => json({ success: false, error: "Broken" }), 200, "Broken"],
    ["no answer at all", () => Promise.reject(new TypeError("Failed to fetch")), 0, "ORVEN's engine isn't responding"],
  ])("turns %s into an ApiError", async (_what, reply, status, text) => {
    backend.on("GET", "/x", reply as () => Response);
    const { result } = renderHook(() => useApiQuery("/x"));
    await waitFor(() => expect(result.current.error).toBeInstanceOf(ApiError));
    expect(result.current.error?.status).toBe(status);
    expect(result.current.error?.message).toContain(text);
    expect(result.current.loading).toBe(false);
  });
});

describe("changing through a route", () => {
  it("sends the method and body, answers with the data and makes readers read again", async () => {
    backend.on("POST", "/projects", ok({ id: "p2" }));
    const query = renderHook(() => useApiQuery<{ n: number }>("/projects/p1/files"));
    await waitFor(() => expect(query.result.current.data).toEqual({ n: 0 }));
    const { result } = renderHook(() => useApiMutation<{ id: string }>("/projects", { method: "POST", invalidates: ["/projects/p1"] }));
    let reply: { id: string } | undefined;
    await act(async () => {
      reply = await result.current.mutate({ name: "Next" });
    });
    expect(reply).toEqual({ id: "p2" });
    expect(JSON.parse(String(backend.calls("POST", "/projects")[0].body))).toEqual({ name: "Next" });
    await waitFor(() => expect(query.result.current.data).toEqual({ n: 1 }));
  });

  it("rejects with an ApiError, keeps it as the error state and ends pending", async () => {
    backend.on("DELETE", "/datasets/7", json({ detail: "In use" }, { status: 409 }));
    const { result } = renderHook(() => useApiMutation("/datasets/7", { method: "DELETE", invalidates: ["/projects"] }));
    await act(async () => {
      await expect(result.current.mutate()).rejects.toMatchObject({ status: 409, message: "In use" });
    });
    expect(result.current.error?.message).toBe("In use");
    expect(result.current.pending).toBe(false);
    expect(backend.calls("GET", "/projects/p1/files")).toHaveLength(0);
  });
});

describe("reading a route by its name in the backend's description", () => {
  it("puts the params into the path it reads and keys the cache by it", async () => {
    backend.on("GET", "/janitor/columns?dataset_id=d1", ok({ dataset_id: "d1", dataset_name: "t", columns: [] }));
    const { result } = renderHook(() => useApiQuery("/janitor/columns", { params: { query: { dataset_id: "d1" } } }));
    await waitFor(() => expect(result.current.data?.dataset_name).toBe("t"));
    act(() => invalidateApiCache("/janitor/columns"));
    await waitFor(() => expect(backend.calls("GET", "/janitor/columns?dataset_id=d1")).toHaveLength(2));
  });

  it("reads nothing while not enabled", async () => {
    const { result } = renderHook(() => useApiQuery("/hardware", { enabled: false }));
    expect(result.current).toMatchObject({ data: undefined, loading: false, error: null });
    expect(backend.requests.filter((r) => r.path !== "/system/token")).toEqual([]);
  });

  it("polls a job until the interval function says stop", async () => {
    backend.on("GET", "/jobs/j1", (_r, i) => ok({ status: i < 2 ? "running" : "complete" }));
    fakeClock();
    const { result } = renderHook(() =>
      useApiQuery<{ status: string }>("/jobs/j1", { refetchInterval: (d) => (d?.status === "complete" ? false : 10) }),
    );
    await waitFor(() => expect(result.current.data?.status).toBe("complete"));
    // Ten intervals pass after the last reply: a poll that went on would have read again.
    await elapse(100, 10);
    expect(backend.calls("GET", "/jobs/j1")).toHaveLength(3);
  });

  it("holds a poll while the page is hidden and goes on once it is shown", async () => {
    backend.on("GET", "/jobs/j2", () => ok({ status: "running" }));
    const shown = (state: DocumentVisibilityState) => {
      Object.defineProperty(document, "visibilityState", { value: state, configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    };
    fakeClock();
    const { unmount } = renderHook(() => useApiQuery<{ status: string }>("/jobs/j2", { refetchInterval: 10 }));
    try {
      await waitFor(() => expect(backend.calls("GET", "/jobs/j2").length).toBeGreaterThan(1));
      shown("hidden");
      const held = backend.calls("GET", "/jobs/j2").length;
      // Eight intervals pass while hidden; at most the read already under way when the page hid comes in.
      await elapse(80, 10);
      expect(backend.calls("GET", "/jobs/j2").length).toBeLessThanOrEqual(held + 1);
      shown("visible");
      await waitFor(() => expect(backend.calls("GET", "/jobs/j2").length).toBeGreaterThan(held + 2));
    } finally {
      unmount();
      shown("visible");
    }
  });

  it("cancels its request when the reader unmounts", async () => {
    let signal: AbortSignal | undefined;
    const { fetch: answer } = backend;
    vi.stubGlobal("fetch", (input: string, init: RequestInit = {}) => {
      if (input.endsWith("/slow")) signal = init.signal ?? undefined;
      return input.endsWith("/slow") ? new Promise<Response>(() => {}) : answer(input, init);
    });
    const { unmount } = renderHook(() => useApiQuery("/slow"));
    await waitFor(() => expect(signal).toBeDefined());
    unmount();
    expect(signal?.aborted).toBe(true);
  });
});

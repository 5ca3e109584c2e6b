import { renderHook, waitFor, act } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, json, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { ROWS_ERROR, useJanitorData, visibleWindow } from "./useJanitorData";

const ROWS = { columns: ["a", "a_encoded", "b"], dtypes: { a: "VARCHAR", a_encoded: "BIGINT", b: "BIGINT" }, rows: [["x", 1, 2]], total_rows: 1, helper_columns: ["a_encoded"] };

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("loading the Clean page's data", () => {
  it("a dataset id the backend no longer knows loads by name alone after one retry", async () => {
    const backend = installFakeBackend()
      .on("GET", "/janitor/rows", (req) => (req.path.includes("dataset_id") ? json({ detail: "gone" }, { status: 404 }) : ok(ROWS)))
      .on("GET", "/janitor/history", ok([]))
      .on("GET", "/janitor/scan", (req) => (req.path.includes("dataset_id") ? json({ detail: "gone" }, { status: 404 }) : ok({ issues: [] })));
    const forget = vi.fn();
    const { result } = renderHook(() => useJanitorData({ name: "s", id: "old" }, "p1", false, forget));
    await waitFor(() => expect(result.current.preview).not.toBeNull());
    await waitFor(() => expect(result.current.scan).toEqual([]));
    expect(result.current.error).toBeNull();
    // Helper columns stay out of the window, cells included.
    expect(result.current.preview).toMatchObject({ columns: ["a", "b"], rows: [["x", 2]] });
    expect(forget).toHaveBeenCalled();
    expect(backend.calls("GET", "/janitor/rows?dataset_name=s&limit=20").length).toBe(1);
  });

  it("a history that answers 503 every time leaves the history as it was and the page usable", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const backend = installFakeBackend()
      .on("GET", "/janitor/rows", ok(ROWS))
      .on("GET", "/janitor/history", json({ detail: "busy" }, { status: 503 }))
      .on("GET", "/janitor/scan", ok({ issues: [{ type: "empty_cells", column: "b", count: 1 }] }));
    const { result } = renderHook(() => useJanitorData({ name: "s", id: null }, "p1", false, () => {}));
    await waitFor(() => expect(result.current.preview).not.toBeNull());
    for (let i = 0; i < 5; i++) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(2_000);
      });
    }
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(backend.requests.filter((r) => r.path.startsWith("/janitor/history")).length).toBe(5);
    expect(result.current.history).toEqual([]);
    expect(result.current.error).toBeNull();
    expect(result.current.scan).toHaveLength(1);
  });

  it("a rows reply that fails sets the dataset error", async () => {
    installFakeBackend()
      .on("GET", "/janitor/rows", json({ detail: "bad" }, { status: 500 }))
      .on("GET", "/janitor/history", ok([]))
      .on("GET", "/janitor/scan", ok({ issues: [] }));
    const { result } = renderHook(() => useJanitorData({ name: "s", id: null }, "p1", false, () => {}));
    await waitFor(() => expect(result.current.error).toBe(ROWS_ERROR));
  });

  it("the column histograms are the counts of the health reply's labelled bars", async () => {
    installFakeBackend()
      .on("GET", "/janitor/rows", ok(ROWS))
      .on("GET", "/janitor/history", ok([]))
      .on("GET", "/janitor/scan", ok({ issues: [] }))
      .on("GET", "/data-health", ok({ columns: [{ name: "b", dist: [{ label: "0–5", count: 3 }, { label: "5–10", count: 7 }] }, { name: "a" }] }));
    const { result } = renderHook(() => useJanitorData({ name: "s", id: null }, "p1", false, () => {}));
    await waitFor(() => expect(result.current.dists).toEqual({ b: [3, 7] }));
  });

  it("asks nothing while the id is still being looked up", async () => {
    const backend = installFakeBackend();
    fakeClock();
    renderHook(() => useJanitorData({ name: "s", id: null }, "p1", true, () => {}));
    // A read started on mount would have been sent well within a second of the page's time.
    await elapse(1000);
    expect(backend.requests.filter((r) => r.path.startsWith("/janitor") || r.path.startsWith("/data-health"))).toEqual([]);
  });
});

describe("the preview window leaves out the helper columns the backend names", () => {
  const reply = { columns: ["a", "a_code", "b_encoded", "b"], dtypes: {}, rows: [[1, 2, 3, 4]], total_rows: 1 };
  it.each([
    ["named helpers, none unknown", { helper_columns: ["a_code"], helper_columns_unknown: [] }, ["a", "b_encoded", "b"]],
    ["a named helper the backend is unsure of stays", { helper_columns: ["a_code"], helper_columns_unknown: ["a_code"] }, ["a", "a_code", "b_encoded", "b"]],
    ["no list: an encoded twin is recognised by its name", {}, ["a", "a_code", "b"]],
  ])("%s", (_case, extra, shown) => {
    const w = visibleWindow({ ...reply, ...extra }, 0);
    expect(w.columns).toEqual(shown);
    expect(w.rows[0]).toEqual(shown.map((c) => reply.rows[0][reply.columns.indexOf(c)]));
  });
});

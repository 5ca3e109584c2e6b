import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ENGINE_UNREACHABLE_TEXT } from "../api";
import { installFakeBackend, json, ok, type FakeBackend } from "../../test/fakeBackend";
import { dataHealthQuery, useDataHealth } from "./useDataHealth";

let backend: FakeBackend;
let scores: number[];

const healthCalls = () => backend.requests.filter((r) => r.path.startsWith("/data-health")).map((r) => r.path);
const tick = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

beforeEach(() => {
  vi.useFakeTimers();
  backend = installFakeBackend();
  scores = [80, 86, 86, 83];
  backend.on("GET", "/data-health", (req, n) => {
    const name = new URL(req.path, "http://x").searchParams.get("dataset_name");
    return ok({ score: scores[Math.min(n, scores.length - 1)], grade: "B", dataset_id: `id-${name}`, columns: [], issues: [] });
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the data-health request", () => {
  it.each([
    [50, "iqr", false, "/data-health?dataset_name=survey&dataset_id=7"],
    [50, "iqr", true, "/data-health?dataset_name=survey&dataset_id=7&record=1"],
    [60, "iqr", true, "/data-health?dataset_name=survey&dataset_id=7&high_missing_pct=0.6"],
    [50, "zscore", true, "/data-health?dataset_name=survey&dataset_id=7&outlier_method=zscore"],
  ] as const)("threshold %s, %s, refresh %s", (threshold, method, record, path) => {
    expect(`/data-health?${dataHealthQuery("survey", 7, threshold, method, record)}`).toBe(path);
  });
});

describe("useDataHealth", () => {
  it("asks once, 500 ms after the slider's last change, and gives no delta off the defaults", async () => {
    const { result } = renderHook(() => useDataHealth("survey", 7));
    await tick(10);
    expect(result.current.data?.score).toBe(80);
    expect(result.current.scoreDelta).toBeNull();
    act(() => result.current.setThreshold(55));
    await tick(300);
    act(() => result.current.setThreshold(60));
    await tick(499);
    expect(healthCalls()).toHaveLength(1);
    await tick(10);
    expect(healthCalls()).toEqual(["/data-health?dataset_name=survey&dataset_id=7", "/data-health?dataset_name=survey&dataset_id=7&high_missing_pct=0.6"]);
    expect(result.current.data?.score).toBe(86);
    expect(result.current.scoreDelta).toBeNull();
  });

  it("compares each default-settings score with the stored one and records on refresh", async () => {
    const { result } = renderHook(() => useDataHealth("survey", 7));
    await tick(10);
    const deltas = [result.current.scoreDelta];
    for (let i = 0; i < 3; i++) {
      act(() => result.current.refresh());
      await tick(10);
      deltas.push(result.current.scoreDelta);
    }
    // 80 first (stored, no delta); 86 changed (+6); 86 again (still +6 over the one before); 83 (-3).
    expect(deltas).toEqual([null, 6, 6, -3]);
    expect(healthCalls().filter((p) => p.endsWith("&record=1"))).toHaveLength(3);
    expect(result.current.historyVersion).toBe(3);
    expect(localStorage.getItem("orven-health-score-id-survey")).toBe("83");
  });

  it("a refresh while the slider moves applies it at once, without recording", async () => {
    const { result } = renderHook(() => useDataHealth("survey", 7));
    await tick(10);
    act(() => result.current.setThreshold(70));
    act(() => result.current.refresh());
    await tick(10);
    expect(healthCalls()[1]).toBe("/data-health?dataset_name=survey&dataset_id=7&high_missing_pct=0.7");
    await tick(1000);
    expect(healthCalls()).toHaveLength(2);
    expect(result.current.historyVersion).toBe(0);
  });

  it("gives a report only for the dataset it was read for", async () => {
    let release: (r: Response) => void = () => {};
    const { result, rerender } = renderHook(({ name }) => useDataHealth(name), { initialProps: { name: "a" } });
    await tick(10);
    expect(result.current.data?.dataset_id).toBe("id-a");
    backend.on("GET", "/data-health", () => new Promise<Response>((r) => (release = r)));
    rerender({ name: "b" });
    await tick(10);
    expect(result.current.data).toBeNull();
    expect(result.current.loading).toBe(true);
    release(ok({ score: 70, grade: "C", dataset_id: "id-b", columns: [], issues: [] }));
    await tick(10);
    expect(result.current.data?.dataset_id).toBe("id-b");
  });

  it.each([
    ["a failure reply", () => json({ success: false, error: "No dataset named b." }, { status: 404 }), "No dataset named b."],
    ["no backend", () => Promise.reject(new TypeError("Failed to fetch")), ENGINE_UNREACHABLE_TEXT],
  ])("%s shows its text", async (_what, reply, text) => {
    backend.on("GET", "/data-health", reply as never);
    const { result } = renderHook(() => useDataHealth("b"));
    await tick(10);
    expect(result.current.error).toBe(text);
    expect(result.current.data).toBeNull();
  });
});

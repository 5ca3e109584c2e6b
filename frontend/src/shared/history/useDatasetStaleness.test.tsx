import { renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { useDatasetStaleness } from "./useDatasetStaleness";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

describe("useDatasetStaleness", () => {
  it("reads each dataset's last change; a failure counts as none", async () => {
    backend
      .on("GET", "/datasets/a/history/last-changed", ok({ last_change: { applied_at: "2026-01-01T00:00:00Z", sentence: "Removed 1 row." } }))
      .on("GET", "/datasets/b/history/last-changed", json({ success: false, error: "boom", error_code: "x", detail: "boom" }, { status: 500 }))
      .on("GET", "/datasets/c/history/last-changed", ok({ last_change: null }));
    const { result } = renderHook(() => useDatasetStaleness(["a", "b", "c", "a"]));
    await waitFor(() => expect(Object.keys(result.current)).toHaveLength(3));
    expect(result.current).toEqual({ a: { applied_at: "2026-01-01T00:00:00Z", sentence: "Removed 1 row." }, b: null, c: null });
  });

  it("reads again when the window regains focus", async () => {
    backend.on("GET", "/datasets/a/history/last-changed", (_req, n) => ok({ last_change: n === 0 ? null : { applied_at: "2026-02-01T00:00:00Z", sentence: "x" } }));
    const { result } = renderHook(() => useDatasetStaleness(["a"], { refetchOnFocus: true }));
    await waitFor(() => expect("a" in result.current).toBe(true));
    expect(result.current.a).toBeNull();
    window.dispatchEvent(new Event("focus"));
    await waitFor(() => expect(result.current.a?.applied_at).toBe("2026-02-01T00:00:00Z"));
  });
});

import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { useActiveProjectState } from "./useActiveProjectState";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

describe("active project state", () => {
  it("starts without a project even when one was stored", () => {
    localStorage.setItem("orven-active-project", "old");
    const { result } = renderHook(() => useActiveProjectState(true));
    expect(result.current.activeProject).toBeNull();
    expect(localStorage.getItem("orven-active-project")).toBeNull();
  });

  it("drops a dataset list that arrives after the project changed again", async () => {
    let releaseA: () => void = () => {};
    backend.on("GET", "/projects/A/datasets", () => new Promise((r) => (releaseA = () => r(ok([{ id: 1, display_name: "from_a" }])))));
    backend.on("GET", "/projects/B/datasets", ok([{ id: 2, display_name: "from_b" }]));
    const { result } = renderHook(() => useActiveProjectState(true));
    act(() => result.current.setActiveProject({ id: "A", name: "A" }));
    await waitFor(() => expect(result.current.isProjectSwitching).toBe(true));
    act(() => result.current.setActiveProject({ id: "B", name: "B" }));
    await waitFor(() => expect(result.current.activeDataset).toBe("from_b"));
    await act(async () => releaseA());
    expect(result.current.activeDataset).toBe("from_b");
    expect(result.current.isProjectSwitching).toBe(false);
  });

  it("remembers the dataset a page reports and forgets it on null", async () => {
    backend.on("GET", "/projects/A/datasets", ok([]));
    const { result } = renderHook(() => useActiveProjectState(true));
    act(() => result.current.setActiveProject({ id: "A", name: "Alpha" }));
    await waitFor(() => expect(result.current.isProjectSwitching).toBe(false));
    act(() => result.current.onDatasetLoaded("sales"));
    expect(localStorage.getItem("orven-last-dataset-A")).toBe("sales");
    expect(localStorage.getItem("orven-active-project-name")).toBe("Alpha");
    act(() => result.current.onDatasetLoaded(null));
    expect(localStorage.getItem("orven-last-dataset-A")).toBeNull();
  });

  it("ignores anything but a project object or null", () => {
    const { result } = renderHook(() => useActiveProjectState(true));
    act(() => result.current.setActiveProject("A"));
    expect(result.current.activeProject).toBeNull();
  });
});

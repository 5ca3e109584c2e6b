import { describe, expect, it } from "vitest";
import { gpuStateOf } from "./useGpuStatus";

describe("GPU state", () => {
  it.each([
    [{ reachable: true, loaded: true, gpu_active: true, gpu_fraction: 0.5 }, false, false, "partial"],
    [{ reachable: true, loaded: true, gpu_active: true, gpu_fraction: null }, false, false, "accelerated"],
    [{ reachable: true, loaded: true, gpu_active: true, gpu_fraction: 1 }, false, false, "accelerated"],
    [{ reachable: true, loaded: false }, false, false, "idle"],
    [{ reachable: true, loaded: true, gpu_active: false }, false, false, "cpu"],
    [{ reachable: false }, false, false, null],
    [{ reachable: true, loaded: true, gpu_active: true }, true, false, null],
    [{ reachable: true, loaded: true, gpu_active: true }, false, true, null],
  ])("%j failed=%s stale=%s", (status, failed, stale, state) => {
    expect(gpuStateOf(status, failed, stale)).toBe(state);
  });
});

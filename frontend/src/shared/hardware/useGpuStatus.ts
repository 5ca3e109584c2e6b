import { api, HARDWARE_CACHE_TTL_MS, useApiQuery, type ReplyOf } from "../api";
import { refreshPolledResource, usePolledResource } from "../polling/usePolledResource";
import { isGpuTier, type HardwareProfile } from "./tierDisplay";

/** What the hardware line reads of the GPU status; a status built elsewhere may leave fields out. */
export type GpuStatus = Partial<ReplyOf<"get", "/hardware/gpu-status">>;

export type GpuState = "idle" | "accelerated" | "partial" | "cpu";

const KEY = "hardware-gpu-status";

const fetchGpuStatus = (signal: AbortSignal): Promise<GpuStatus> => api.get("/hardware/gpu-status", { signal });

/** The hardware profile, or null while unknown; a failed read leaves the hardware line at its default. */
export function useHardwareProfile(): HardwareProfile | null {
  const { data } = useApiQuery("/hardware", { ttlMs: HARDWARE_CACHE_TTL_MS });
  return data ?? null;
}

/** Reads a GPU status into the state the hardware line shows. */
export function gpuStateOf(status: GpuStatus | undefined, failed: boolean, stale: boolean): GpuState | null {
  if (failed || stale || !status?.reachable) return null;
  if (status.loaded === false) return "idle";
  if (status.gpu_active) {
    const full = status.gpu_fraction === null || status.gpu_fraction === undefined || status.gpu_fraction >= 1;
    return full ? "accelerated" : "partial";
  }
  return "cpu";
}

export function useGpuStatus() {
  const profile = useHardwareProfile();
  const snap = usePolledResource<GpuStatus>(KEY, fetchGpuStatus, {
    intervalMs: 15_000,
    maxIntervalMs: 120_000,
    stopOnErrorAfter: 10,
  });
  const gpuFailed = snap.stopped;
  const gpuStale = !snap.stopped && snap.failureCount >= 2;
  const gpuState = gpuStateOf(snap.data, gpuFailed, gpuStale);
  return {
    gpu: snap.data ?? null,
    hasGpuTier: isGpuTier(profile?.tier),
    profile,
    gpuFailed,
    gpuStale,
    isAccelerated: gpuState === "accelerated",
    gpuState,
  };
}

export const refreshGpuStatus = () => refreshPolledResource(KEY);

import { apiFetch, HARDWARE_CACHE_TTL_MS, readEnvelopeOrThrow, useApiQuery } from "../api";
import { refreshPolledResource, usePolledResource } from "../polling/usePolledResource";
import { isGpuTier, type HardwareProfile } from "./tierDisplay";

export interface GpuStatus {
  reachable?: boolean;
  loaded?: boolean;
  gpu_active?: boolean;
  gpu_fraction?: number | null;
}

export type GpuState = "idle" | "accelerated" | "partial" | "cpu";

const KEY = "hardware-gpu-status";

async function fetchGpuStatus(signal: AbortSignal): Promise<GpuStatus> {
  const res = await apiFetch("/hardware/gpu-status", { signal });
  if (!res.ok) throw new Error(`GET /hardware/gpu-status failed with status ${res.status}`);
  const body = await readEnvelopeOrThrow<GpuStatus>(res);
  return body.data ?? {};
}

/** The hardware profile, or null while unknown; a failed read leaves the hardware line at its default. */
export function useHardwareProfile(): HardwareProfile | null {
  const { data } = useApiQuery<HardwareProfile>("/hardware", { ttlMs: HARDWARE_CACHE_TTL_MS });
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

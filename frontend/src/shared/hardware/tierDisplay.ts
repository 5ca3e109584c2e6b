import type { ReplyOf } from "../api";

export type HardwareTier = "nvidia" | "apple_silicon" | "intel_arc" | "intel_arc_igpu" | "amd" | "cpu";

export const GPU_TIERS: ReadonlySet<string> = new Set(["nvidia", "apple_silicon", "intel_arc", "intel_arc_igpu", "amd"]);
export const INTEL_TIERS: ReadonlySet<string> = new Set(["intel_arc", "intel_arc_igpu"]);

export const TIER_NAMES: Record<HardwareTier, string> = {
  nvidia: "NVIDIA",
  apple_silicon: "Apple Silicon",
  intel_arc: "Intel Arc",
  intel_arc_igpu: "Intel Arc iGPU",
  amd: "AMD GPU",
  cpu: "CPU Only",
};

export const TIER_ACCELERATED_LABELS: Record<HardwareTier, string> = {
  nvidia: "NVIDIA · Accelerated",
  apple_silicon: "Apple Silicon · Accelerated",
  intel_arc: "Intel Arc · Accelerated",
  intel_arc_igpu: "Intel Arc iGPU · Accelerated",
  amd: "AMD GPU · Accelerated",
  cpu: "CPU Only · Standard",
};

export function isGpuTier(tier: unknown): tier is HardwareTier {
  return typeof tier === "string" && GPU_TIERS.has(tier);
}

export function tierName(tier: string): string {
  return TIER_NAMES[tier as HardwareTier] ?? tier.replace(/_/g, " ");
}

/** What the backend measured of this computer; a profile built elsewhere may leave fields out. */
export type HardwareProfile = Partial<ReplyOf<"get", "/hardware">>;

/** How many tokens of chat history the model is given: more where a GPU does the work. */
export function chatMemoryMaxTokens(tier: string | null | undefined): number {
  return isGpuTier(tier) ? 2_000 : 1_200;
}

/** The Deep Analysis time budget in seconds when the user has not chosen one. */
export function defaultDeepAnalysisSeconds(tier: string | null | undefined): number {
  return tier === "nvidia" || tier === "apple_silicon" || tier === "amd" ? 120 : 60;
}

const SETUP_GPU_LABELS: Record<HardwareTier, string> = {
  nvidia: "NVIDIA GPU · Accelerated",
  intel_arc: "Intel Arc · Accelerated",
  intel_arc_igpu: "Intel Arc (Integrated) · Accelerated",
  apple_silicon: "Apple Silicon · Accelerated",
  amd: "AMD GPU · Accelerated",
  cpu: "CPU Only · Standard",
};

/** The accelerator as the set-up screens and the model settings name it. */
export function setupGpuLabel(tier: string | null | undefined): string {
  return (tier && SETUP_GPU_LABELS[tier as HardwareTier]) || "Unknown";
}

/** The processor's name, else its core count, else just "CPU". */
export function processorLabel(hw: Pick<HardwareProfile, "cpu_name" | "cpu_cores" | "num_threads"> | null | undefined): string {
  if (hw?.cpu_name) return hw.cpu_name;
  const cores = hw?.cpu_cores || hw?.num_threads;
  return cores ? `CPU · ${cores} cores` : "CPU";
}

/**
 * What a chat answer costs in time: from the backend's estimate when it has one
 * (a range around it), else a rough band for the kind of hardware.
 */
export function speedText(estimateSeconds: number | null | undefined, tier: string | null | undefined, ramGb: number | null | undefined): string {
  if (typeof estimateSeconds === "number" && estimateSeconds > 0) {
    const a = Math.max(1, Math.round(2 * estimateSeconds));
    const b = Math.max(a + 1, Math.round(4 * estimateSeconds));
    return `About ${a} to ${b}s per chat answer`;
  }
  if (tier === "nvidia" || tier === "apple_silicon" || tier === "amd") return "Fast (~2 to 5s per response)";
  if (tier && INTEL_TIERS.has(tier)) return "Good (~5 to 15s per response)";
  return (ramGb ?? 0) >= 16 ? "Moderate (~15 to 30s per response)" : "Slow (~30 to 60s per response)";
}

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

export interface HardwareProfile {
  tier?: string;
  ram_gb?: number;
  num_threads?: number;
  cpu_name?: string;
  cpu_cores?: number;
  os?: string;
  recommended_model?: string;
  ollama_env?: Record<string, unknown>;
}

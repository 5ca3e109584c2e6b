import { useGpuStatus } from "../../shared/hardware/useGpuStatus";
import { TIER_ACCELERATED_LABELS, tierName, type HardwareTier } from "../../shared/hardware/tierDisplay";
import type { HealthData } from "../../shared/backend/healthData";

const SENTENCES = {
  unknown: "ORVEN's backend is not responding, so GPU status is unknown.",
  accelerated: "Your GPU is running the AI model.",
  partial: "Part of the AI model is running on your GPU, part on your CPU.",
  idle: "Your GPU is ready, but no AI model is loaded right now.",
  cpu: "The AI model is running on your CPU, not your GPU.",
} as const;

export interface HardwareLineText {
  label: string;
  tone: "ok" | "warn" | "muted";
  tooltip: string;
}

/** The sidebar's hardware label for a tier and the engine's GPU state. */
export function hardwareLineText(a: {
  tier: string;
  hasGpuTier: boolean;
  gpuState: "idle" | "accelerated" | "partial" | "cpu" | null;
  ramGb: number | undefined;
  model: string | null | undefined;
  version: string | undefined;
}): HardwareLineText {
  const name = tierName(a.tier);
  let label: string;
  let tone: HardwareLineText["tone"] = "ok";
  let sentence: string | null = null;
  if (!a.hasGpuTier) {
    // Without a GPU there is no GPU state to explain; the tooltip names the model and version.
    label = (a.ramGb ?? 0) >= 32 ? "CPU · Standard" : "CPU · Limited";
    tone = "muted";
  } else if (a.gpuState === null) {
    label = `${name} · Status unknown`;
    tone = "muted";
    sentence = SENTENCES.unknown;
  } else if (a.gpuState === "accelerated") {
    label = TIER_ACCELERATED_LABELS[a.tier as HardwareTier] ?? `${name} · Accelerated`;
    sentence = SENTENCES.accelerated;
  } else if (a.gpuState === "partial") {
    label = `${name} · Partly on CPU`;
    tone = "warn";
    sentence = SENTENCES.partial;
  } else if (a.gpuState === "idle") {
    label = `${name} · Ready`;
    sentence = SENTENCES.idle;
  } else {
    label = `${name} · Not using GPU`;
    tone = "warn";
    sentence = SENTENCES.cpu;
  }
  const parts = [sentence, a.model ? `Running ${a.model}` : "No model loaded", a.version ? `v${a.version}` : null];
  return { label, tone, tooltip: parts.filter(Boolean).join(" · ") };
}

export function HardwareLine({ health }: { health: HealthData | null }) {
  const { profile, hasGpuTier, gpuState } = useGpuStatus();
  if (!profile?.tier) return null;
  const t = hardwareLineText({
    tier: profile.tier,
    hasGpuTier,
    gpuState,
    ramGb: profile.ram_gb,
    model: health?.ollama_model,
    version: health?.version,
  });
  return (
    <div className="hardware-line" title={t.tooltip}>
      <span className={`dot ${t.tone}`} aria-hidden />
      <span>{t.label}</span>
    </div>
  );
}

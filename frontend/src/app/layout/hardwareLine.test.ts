import { describe, expect, it } from "vitest";
import { hardwareLineText } from "./HardwareLine";

describe("hardware line", () => {
  const base = { model: "llama3.2", version: "0.2.14" };
  it.each([
    [{ tier: "nvidia", hasGpuTier: true, gpuState: null, ramGb: 32 }, "NVIDIA · Status unknown", "ORVEN's backend is not responding, so GPU status is unknown. · Running llama3.2 · v0.2.14"],
    [{ tier: "nvidia", hasGpuTier: true, gpuState: "accelerated", ramGb: 32 }, "NVIDIA · Accelerated", "Your GPU is running the AI model. · Running llama3.2 · v0.2.14"],
    [{ tier: "amd", hasGpuTier: true, gpuState: "partial", ramGb: 32 }, "AMD GPU · Partly on CPU", "Part of the AI model is running on your GPU, part on your CPU. · Running llama3.2 · v0.2.14"],
    [{ tier: "apple_silicon", hasGpuTier: true, gpuState: "idle", ramGb: 16 }, "Apple Silicon · Ready", "Your GPU is ready, but no AI model is loaded right now. · Running llama3.2 · v0.2.14"],
    [{ tier: "intel_arc", hasGpuTier: true, gpuState: "cpu", ramGb: 16 }, "Intel Arc · Not using GPU", "The AI model is running on your CPU, not your GPU. · Running llama3.2 · v0.2.14"],
    [{ tier: "cpu", hasGpuTier: false, gpuState: null, ramGb: 32 }, "CPU · Standard", "Running llama3.2 · v0.2.14"],
    [{ tier: "cpu", hasGpuTier: false, gpuState: null, ramGb: 8 }, "CPU · Limited", "Running llama3.2 · v0.2.14"],
  ] as const)("%j", (facts, label, tooltip) => {
    const t = hardwareLineText({ ...base, ...facts });
    expect(t.label).toBe(label);
    expect(t.tooltip).toBe(tooltip);
  });

  it("says when no model is loaded", () => {
    expect(hardwareLineText({ tier: "cpu", hasGpuTier: false, gpuState: null, ramGb: 8, model: null, version: undefined }).tooltip).toBe("No model loaded");
  });
});

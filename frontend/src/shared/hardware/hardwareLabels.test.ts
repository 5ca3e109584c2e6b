import { describe, expect, it } from "vitest";
import { capabilityTierName, licenceLine } from "./hardwareTiers";
import { chatMemoryMaxTokens, defaultDeepAnalysisSeconds, processorLabel, setupGpuLabel, speedText } from "./tierDisplay";

describe("speed text", () => {
  it.each([
    // From an estimate: 2s to 4s around it, never below 1s and never an empty range.
    [10, "cpu", 8, "About 20 to 40s per chat answer"],
    [2.6, "nvidia", 32, "About 5 to 10s per chat answer"],
    [0.2, "cpu", 8, "About 1 to 2s per chat answer"],
    [0.3, "cpu", 8, "About 1 to 2s per chat answer"],
    [0.45, "cpu", 8, "About 1 to 2s per chat answer"],
    [0.7, "cpu", 8, "About 1 to 3s per chat answer"],
    // Without one: a band by hardware.
    [0, "nvidia", 8, "Fast (~2 to 5s per response)"],
    [null, "apple_silicon", 8, "Fast (~2 to 5s per response)"],
    [undefined, "amd", 8, "Fast (~2 to 5s per response)"],
    [null, "intel_arc", 8, "Good (~5 to 15s per response)"],
    [null, "intel_arc_igpu", 64, "Good (~5 to 15s per response)"],
    [null, "cpu", 16, "Moderate (~15 to 30s per response)"],
    [null, "cpu", 15.9, "Slow (~30 to 60s per response)"],
    [-3, undefined, undefined, "Slow (~30 to 60s per response)"],
  ])("estimate %s on %s with %s GB", (seconds, tier, ram, text) => {
    expect(speedText(seconds, tier, ram)).toBe(text);
  });
});

describe("hardware labels", () => {
  it.each([
    ["nvidia", "NVIDIA GPU · Accelerated", 2000, 120],
    ["apple_silicon", "Apple Silicon · Accelerated", 2000, 120],
    ["amd", "AMD GPU · Accelerated", 2000, 120],
    ["intel_arc", "Intel Arc · Accelerated", 2000, 60],
    ["intel_arc_igpu", "Intel Arc (Integrated) · Accelerated", 2000, 60],
    ["cpu", "CPU Only · Standard", 1200, 60],
    ["quantum", "Unknown", 1200, 60],
    [undefined, "Unknown", 1200, 60],
  ])("%s: %s, %i tokens of chat memory, %i s of Deep Analysis", (tier, label, tokens, seconds) => {
    expect(setupGpuLabel(tier)).toBe(label);
    expect(chatMemoryMaxTokens(tier)).toBe(tokens);
    expect(defaultDeepAnalysisSeconds(tier)).toBe(seconds);
  });

  it.each([
    [{ cpu_name: "AMD Ryzen 7 7840U", cpu_cores: 8 }, "AMD Ryzen 7 7840U"],
    [{ cpu_cores: 8, num_threads: 16 }, "CPU · 8 cores"],
    [{ num_threads: 4 }, "CPU · 4 cores"],
    [{}, "CPU"],
    [null, "CPU"],
  ])("processor of %j", (hw, label) => {
    expect(processorLabel(hw)).toBe(label);
  });

  it("names the five performance tiers", () => {
    expect([1, 2, 3, 4, 5].map(capabilityTierName)).toEqual(["Lightning", "Fast", "Balanced", "Powerful", "Max"]);
  });

  it.each([
    [{ name: "Apache 2.0" }, { text: "Licence: Apache 2.0.", warning: false }],
    [
      { name: "Llama 3.2 Community", notice: "Built with Llama.", url: "https://example.org/l" },
      { text: "Licence: Llama 3.2 Community. Built with Llama. https://example.org/l", warning: false },
    ],
    [
      { name: "CC BY-NC 4.0", notice: "Non-commercial use only: https://example.org/nc", url: "https://example.org/nc", non_commercial: true },
      { text: "Licence: CC BY-NC 4.0. Non-commercial use only: https://example.org/nc", warning: true },
    ],
    [null, null],
  ])("licence line of %j", (licence, line) => {
    expect(licenceLine(licence)).toEqual(line);
  });
});

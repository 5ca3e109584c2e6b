import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { EXPERIENCE_KEY } from "../../../shared/experienceLevel";
import { installFakeBackend, json, ok, type FakeBackend } from "../../../test/fakeBackend";
import { elapse, fakeClock } from "../../../test/fakeTime";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { ChatTab } from "./ChatTab";
import { clampRowLimit, freeSpaceText, optionText, selectNames, styleOf, type ModelList } from "./chatRules";
import { roleFallbackLines } from "./RoleFallbackNotice";
import { gpuView, recommendedModelName } from "./engineRules";

describe("chat tab rules", () => {
  it.each([
    [0.05, "creative"],
    [0.04, "precise"],
    [0, "precise"],
    [0.7, "creative"],
    ["0.7", null],
    [Number.NaN, null],
  ])("temperature %s reads as %s", (t, style) => expect(styleOf(t)).toBe(style));

  it.each([
    ["9000", 50, 5000, 5000],
    ["", 50, 5000, 50],
    ["abc", 50, 5000, 50],
    ["10", 50, 5000, 50],
    ["1234.6", 50, 5000, 1235],
  ])("typed %s within %d..%d saves %d", (typed, min, cap, saved) => expect(clampRowLimit(typed, min, cap)).toBe(saved));

  it.each([
    [{ skipped: "busy" }, "A model download or import is running. Try again when it finishes."],
    [{ skipped: "not_private" }, "ORVEN is using an Ollama it does not own, so it leaves the files of that Ollama alone."],
    [{ skipped: "something_new" }, "Nothing was removed."],
    [{ freed_bytes: 0 }, "No unused model files found."],
    [{ freed_bytes: 300 }, "Freed 1 MB."],
    [{ freed_bytes: 45_600_000 }, "Freed 46 MB."],
    [{ freed_bytes: 2_340_000_000 }, "Freed 2.3 GB."],
  ])("free-space result %j says %s", (result, text) => expect(freeSpaceText(result)).toBe(text));

  const list: ModelList = {
    installed: [
      { name: "qwen2.5:3b", display_name: "Qwen 2.5 (3B)", size_gb: 1.9 },
      { name: "gemma2:2b", display_name: "Gemma 2 (2B)", size_gb: 1.6 },
      { name: "nomic-embed-text", is_embedding: true },
    ],
    recommended: "qwen2.5:3b",
    available: [{ id: "llama3.2:1b" }],
  };
  it("puts a current model nobody offers first, bare", () => {
    expect(selectNames(list, "mine:7b")).toEqual({ names: ["mine:7b", "qwen2.5:3b", "gemma2:2b"], downloading: false });
    expect(optionText("mine:7b", list)).toBe("mine:7b");
  });
  it("treats an offered current model that is not installed as still downloading", () => {
    expect(selectNames({ ...list, installed: [] }, "llama3.2:1b")).toEqual({ names: [], downloading: true });
  });
  it("labels the recommended and sized options", () => {
    expect(optionText("qwen2.5:3b", list)).toBe("Qwen 2.5 (3B) (recommended)");
    expect(optionText("gemma2:2b", list)).toBe("Gemma 2 (2B) (1.6 GB)");
  });
  const gpu = { failed: false, stale: false, hasGpuTier: true, downgradeModel: null, correction: null };
  it.each([
    ["lost", { ...gpu, failed: true, status: null }, "Lost contact with ORVEN's backend while checking GPU status."],
    ["no status yet", { ...gpu, status: null }, null],
    ["stale", { ...gpu, stale: true, status: { reachable: true } }, "GPU status is unknown while ORVEN's backend is not responding."],
    ["unreachable", { ...gpu, status: { reachable: false } }, "Ollama is not reachable"],
    ["nothing loaded", { ...gpu, status: { reachable: true, loaded: false } }, "No model loaded yet|Ask a question in Chat or run an analysis to load a model, then check back here."],
    ["whole on GPU", { ...gpu, status: { reachable: true, loaded: true, gpu_active: true, gpu_fraction: null, model: "m" } }, "GPU active · m"],
    ["fraction 1", { ...gpu, status: { reachable: true, loaded: true, gpu_active: true, gpu_fraction: 1 } }, "GPU active"],
    ["part on CPU", { ...gpu, downgradeModel: "small", status: { reachable: true, loaded: true, gpu_active: true, gpu_fraction: 0.456 } },
      "GPU active, partly on CPU|Only 46% of the model fits on the GPU, so the rest is running on the CPU. Answers will be slower than a fully accelerated model. Choosing a smaller model in Settings is usually the quickest fix."],
    ["CPU on a GPU computer, ours", { ...gpu, status: { reachable: true, loaded: true, gpu_active: false } },
      "Running on CPU|This hardware has a GPU ORVEN detected, but the loaded model is running on CPU instead. ORVEN restarts the AI engine automatically to try to fix this; if it is still on CPU after that, the GPU driver may need an update."],
    ["CPU on a GPU computer, not ours", { ...gpu, correction: { action: "not_managed" }, status: { reachable: true, loaded: true, gpu_active: false } },
      "Running on CPU|This hardware has a GPU ORVEN detected, but the loaded model is running on CPU instead. ORVEN does not manage this AI engine, so it will not restart it."],
    ["CPU computer", { ...gpu, hasGpuTier: false, status: { reachable: true, loaded: true, gpu_active: false } }, "Running on CPU"],
  ])("GPU line when %s", (_name, input, said) => {
    const view = gpuView(input);
    const text = view === null || typeof view === "string" ? view : [view.label, ...view.lines].join("|");
    expect(text).toBe(said);
  });

  it("names the recommended model of the recommended tier, then its fallbacks", () => {
    expect(recommendedModelName({ recommended_tier: 2, tier_default_model: { "2": "a:1b" }, tier_default_model_display_name: { "2": "A 1B" } }, "b")).toBe("A 1B");
    expect(recommendedModelName({ recommended_tier: 2, tier_default_model: { "2": "a:1b" } }, "b")).toBe("a:1b");
    expect(recommendedModelName({ recommended_tier: null }, "b")).toBe("b");
    expect(recommendedModelName(undefined, null)).toBe("Unknown");
  });

  it("names each role that fell back, known ones in words", () => {
    expect(roleFallbackLines({ chat: { fell_back: false }, enrichment: { fell_back: true }, embedding: { fell_back: true } })).toEqual([
      "Column descriptions and dataset insights runs on the chat model: not enough memory for both.",
      "embedding runs on the chat model: not enough memory for both.",
    ]);
    expect(roleFallbackLines(null)).toEqual([]);
  });
});

let backend: FakeBackend;
const MODELS = {
  installed: [
    { name: "qwen2.5:3b", display_name: "Qwen 2.5 (3B)", size_gb: 1.9, is_recommended: true, digest: "sha256:0123456789abcdef" },
    { name: "gemma2:2b", display_name: "Gemma 2 (2B)", size_gb: 1.6 },
  ],
  recommended: "qwen2.5:3b",
  available: [],
};

beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
  backend.on("GET", "/ollama/models", ok(MODELS));
  backend.on("GET", "/settings", ok({ temperature: 0.05, token_budget: 1000, hardware: { tier: "cpu" } }));
  backend.on("GET", "/settings/embed-row-limit", ok({ configured: 8000, effective: 5000, hardware_cap: 5000, minimum: 50 }));
  backend.on("GET", "/settings/system-prompt", ok({ system_prompt: "Be brief." }));
  backend.on("POST", "/chat/warmup", ok({}));
  backend.on("GET", "/hardware", ok({ tier: "nvidia", ram_gb: 32, cpu_name: "Test CPU 8-core", recommended_model: "qwen2.5:3b" }));
  backend.on("GET", "/hardware/tiers", ok({ recommended_tier: 3, tier_default_model: { "3": "qwen2.5:7b" }, tier_default_seconds: { "3": 2 } }));
  backend.on("GET", "/hardware/limits", ok({ downgrade_model: "qwen2.5:3b" }));
  backend.on("GET", "/hardware/gpu-status", ok({ reachable: true, loaded: true, gpu_active: true, gpu_fraction: 0.5, model: "qwen2.5:3b" }));
  backend.on("GET", "/hardware/model-options", ok({ models: [] }));
  backend.on("GET", "/health", ok({ ollama_tuning_env: null }));
});

function renderTab(model = "qwen2.5:3b") {
  return renderWithProviders(<ChatTab currentModel={model} />);
}

describe("the AI and Chat tab", () => {
  it("sets a model active, stores it and shows the role fallback", async () => {
    backend.on("POST", "/settings/model", ok({ model: "gemma2:2b", roles: { chat: { fell_back: false }, sql: { fell_back: true } } }));
    renderTab();
    const select = await screen.findByRole("combobox", { name: "Installed AI model" });
    await userEvent.selectOptions(select, "gemma2:2b");
    await userEvent.click(screen.getByRole("button", { name: "Set Active" }));
    expect(await screen.findByText("Answering questions with SQL runs on the chat model: not enough memory for both.")).toBeInTheDocument();
    expect(localStorage.getItem("orven-model")).toBe("gemma2:2b");
    expect(JSON.parse(String(backend.calls("POST", "/settings/model")[0].body))).toEqual({ model: "gemma2:2b", source: "user_switch" });
  });

  it("deletes a model after confirming, and shows the engine's refusal", async () => {
    backend.on("POST", "/ollama/models/delete", () => json({ success: false, error: "The local model engine refused the request: model not found" }, { status: 502 }));
    renderTab();
    await userEvent.click(await screen.findByRole("button", { name: "Delete model gemma2:2b" }));
    await userEvent.click(screen.getByRole("button", { name: "Confirm" }));
    await waitFor(() => expect(screen.getAllByRole("alert").some((a) => a.textContent?.includes("model not found"))).toBe(true));
    expect(JSON.parse(String(backend.calls("POST", "/ollama/models/delete")[0].body))).toEqual({ name: "gemma2:2b" });
    expect(screen.getByText("0123456789ab")).toBeInTheDocument();
  });

  it("a style the backend refuses goes back, stored key included", async () => {
    backend.on("POST", "/settings/temperature", () => json({ success: false, error: "nope" }, { status: 500 }));
    renderTab();
    const creative = screen.getByRole("radio", { name: /Creative/ });
    await waitFor(() => expect(creative).toHaveAttribute("aria-checked", "true"));
    await userEvent.click(screen.getByRole("radio", { name: /Precise/ }));
    await waitFor(() => expect(creative).toHaveAttribute("aria-checked", "true"));
    expect(localStorage.getItem("orven-temperature")).toBe("creative");
  });

  it("the show-your-work switch stores off and tells open answers", async () => {
    let told = 0;
    window.addEventListener("orven-show-sql-changed", () => told++);
    renderTab();
    await userEvent.click(screen.getByRole("switch", { name: "Show your work" }));
    expect(localStorage.getItem("orven-show-sql")).toBe("off");
    expect(told).toBe(1);
  });

  it("advanced: memory stops at the processor-only most, coverage says the cap", async () => {
    localStorage.setItem(EXPERIENCE_KEY, "advanced");
    backend.on("POST", "/settings/embed-row-limit", ok({ configured: 5000, effective: 5000, hardware_cap: 5000, minimum: 50 }));
    renderTab();
    const slider = await screen.findByRole("slider", { name: "Chat memory size" });
    expect(slider).toHaveAttribute("max", "1200");
    expect(screen.getByText("Higher values may slow responses on your hardware.")).toBeInTheDocument();
    expect(await screen.findByText(/Your hardware caps indexing at 5,000 rows, so 5,000 are indexed\./)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(JSON.parse(String(backend.calls("POST", "/settings/embed-row-limit")[0]?.body))).toEqual({ embed_row_limit: 5000 }));
  });

  it("shows this computer, the partly-on-CPU warning and the engine settings notice", async () => {
    backend.on("GET", "/health", ok({ ollama_tuning_env: { pid: 42, settings: { OLLAMA_KEEP_ALIVE: { expected: "5m", running: "24h" } } } }));
    renderTab();
    expect(await screen.findByText("Test CPU 8-core")).toBeInTheDocument();
    expect(screen.getByText("qwen2.5:7b")).toBeInTheDocument();
    expect(await screen.findByText("GPU active, partly on CPU · qwen2.5:3b")).toBeInTheDocument();
    expect(await screen.findByText("Running with different settings than ORVEN configured")).toBeInTheDocument();
  });

  it("checks the active model for updates and says when it is current", async () => {
    backend.on("POST", "/ollama/pull", ok({ started: true }));
    backend.on("GET", "/ollama/pull/status", ok({ status: "done", progress: 100 }));
    fakeClock();
    renderTab();
    await userEvent.click(await screen.findByRole("button", { name: "Check for updates" }));
    expect(JSON.parse(String(backend.calls("POST", "/ollama/pull")[0].body))).toEqual({ model: "qwen2.5:3b" });
    // The first status read comes after the two-second poll interval; toasts break long names.
    await elapse(2_000);
    expect(await screen.findByText(/5:3b is up to date\./)).toBeInTheDocument();
  });

  it("says when the downloaded models cannot be read, and retries", async () => {
    backend.on("GET", "/ollama/models", () => json({ success: false, error: "down" }, { status: 500 }));
    renderTab();
    expect(await screen.findByText(/Could not load your downloaded models\./)).toBeInTheDocument();
    backend.on("GET", "/ollama/models", ok(MODELS));
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByRole("button", { name: "Delete model gemma2:2b" })).toBeInTheDocument();
  });
});

import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it } from "vitest";
import { DisplayProviders, PageServices } from "../../../app/AppProviders";
import { EXPERIENCE_KEY } from "../../../shared/experienceLevel";
import { installFakeBackend, json, ok, type FakeBackend } from "../../../test/fakeBackend";
import { ChatTab } from "./ChatTab";
import { clampRowLimit, freeSpaceText, optionText, selectNames, styleOf, type ModelList } from "./chatRules";
import { roleFallbackLines } from "./RoleFallbackNotice";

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
});

function renderTab(model = "qwen2.5:3b") {
  return render(
    <DisplayProviders>
      <MemoryRouter>
        <PageServices>
          <ChatTab currentModel={model} />
        </PageServices>
      </MemoryRouter>
    </DisplayProviders>,
  );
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
    expect(await screen.findByRole("alert")).toHaveTextContent("model not found");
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
});

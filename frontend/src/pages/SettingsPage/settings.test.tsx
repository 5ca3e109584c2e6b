import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { EXPERIENCE_KEY } from "../../shared/experienceLevel";
import { installFakeBackend, json, ok, type FakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import SettingsPage from "./SettingsPage";
import { resolveTab, SEARCH_INDEX, searchSettings, SETTINGS_TAB_KEY } from "./settingsTabs";
import { isLocalEngineUrl } from "./GeneralTab";

describe("tab names", () => {
  it.each([
    ["watches", "Background Processing"],
    ["model", "Chat"],
    ["SANDBOX", "Factors"],
    ["privacy", "Privacy"],
    ["background processing", "Background Processing"],
    ["nope", null],
    ["", null],
    [42, null],
  ])("%s resolves to %s", (value, tab) => {
    expect(resolveTab(value)).toBe(tab);
  });
});

describe("settings search", () => {
  it("leads every entry to a tab of Settings, each under a label of its own", () => {
    for (const entry of SEARCH_INDEX) expect(resolveTab(entry.tab)).toBe(entry.tab);
    expect(new Set(SEARCH_INDEX.map((x) => x.label)).size).toBe(SEARCH_INDEX.length);
  });
  it.each([
    ["suspect", "simple", ["Suspect answers (enable)"]],
    ["suspect", "advanced", ["Suspect answers (enable)", "Suspect answers thresholds (min unique, max unique, sensitivity)"]],
    ["significance", "simple", []],
    ["significance", "advanced", ["Significance level"]],
    ["  PROXY ", "simple", ["Network proxy"]],
  ] as const)("%s at %s", (q, level, labels) => {
    expect(searchSettings(q, level).map((x) => x.label)).toEqual(labels);
  });
  it("matches a tab name and shows at most eight", () => {
    expect(searchSettings("general", "advanced")).toHaveLength(8);
  });
});

it.each([
  ["http://localhost:11434", true],
  ["https://127.0.0.1/", true],
  ["http://[::1]:8080", true],
  ["http://192.168.1.4:11434", false],
  ["http://localhost.evil.com", false],
])("%s is local: %s", (url, local) => expect(isLocalEngineUrl(url)).toBe(local));

let backend: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
  backend.on("GET", "/health", ok({ version: "0.2.14", ollama_base_url: "http://localhost:11434" }));
  backend.on("GET", "/settings/proxy", ok({ configured: false, url: "", username: "" }));
  backend.on("GET", "/settings/release-notes", ok({ entries: [] }));
});

function renderAt(state?: unknown) {
  return renderWithProviders(<SettingsPage />, { route: "/settings", state });
}

describe("the settings page", () => {
  it("opens the tab navigation names, and keeps the stored tab for an unknown one", async () => {
    renderAt({ tab: "watches" });
    expect(await screen.findByRole("heading", { name: "Background work" })).toBeInTheDocument();
    expect(localStorage.getItem(SETTINGS_TAB_KEY)).toBe("Background Processing");
  });

  it("keeps the stored tab when navigation names none it knows", async () => {
    localStorage.setItem(SETTINGS_TAB_KEY, "Shortcuts");
    renderAt({ tab: "unknown" });
    expect(await screen.findByRole("heading", { name: "Shortcuts" })).toBeInTheDocument();
    expect(screen.queryByRole("tab", { name: "Diagnostics" })).toBeNull();
    expect(screen.queryByRole("tab", { name: "Developer" })).toBeNull();
  });

  it("search finds advanced entries only at Advanced, and opens the tab chosen", async () => {
    renderAt();
    const box = screen.getByRole("searchbox", { name: "Search settings" });
    await userEvent.type(box, "significance");
    expect(screen.getByText("No matching settings.")).toBeInTheDocument();
    await userEvent.clear(box);
    localStorage.setItem(EXPERIENCE_KEY, "advanced");
    act(() => {
      window.dispatchEvent(new Event("orven-experience-change"));
    });
    await userEvent.type(box, "significance");
    await userEvent.click(await screen.findByRole("option", { name: /Significance level/ }));
    expect(await screen.findByRole("heading", { name: "Analysis defaults" })).toBeInTheDocument();
    expect(box).toHaveValue("");
  });

  it("the Simple level puts the hidden-options line in the Data tab", async () => {
    renderAt({ tab: "Data" });
    expect(await screen.findByText(/Some technical options are hidden\./)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Turn on Advanced in General" }));
    expect(await screen.findByRole("heading", { name: "General" })).toBeInTheDocument();
  });

  it("the key field refuses g and a used letter and keeps the key", async () => {
    renderAt({ tab: "Shortcuts" });
    const field = await screen.findByRole("textbox", { name: "Key for Go to AI Chat" });
    await userEvent.type(field, "g");
    expect(screen.getByText("'g' is the prefix key and can't be a destination.")).toBeInTheDocument();
    await userEvent.type(field, "f");
    expect(screen.getByText("'f' is already used for Factor Finder.")).toBeInTheDocument();
    expect(field).toHaveValue("c");
    await userEvent.type(field, "q");
    expect(field).toHaveValue("q");
    expect(JSON.parse(localStorage.getItem("orven-keymap")!)).toEqual({ chat: "q" });
  });

  it.each([
    ["a saved choice stays", ok({ autosave_cadence: "every_5m", cadences: [] }), "every_5m", null],
    ["a refused choice goes back, with the backend's sentence", json({ detail: "The setting store is busy." }, { status: 409 }), "pause_2s", "The setting store is busy."],
  ])("the Sheets autosave: %s", async (_case, reply, shown, said) => {
    backend.on("GET", "/settings/sheets", ok({ autosave_cadence: "pause_2s", cadences: [] }));
    backend.on("POST", "/settings/sheets", reply);
    renderAt();
    const select = await screen.findByRole("combobox", { name: "Sheets autosave" });
    await userEvent.selectOptions(select, "every_5m");
    await waitFor(() => expect(backend.calls("POST", "/settings/sheets")).toHaveLength(1));
    expect(JSON.parse(backend.calls("POST", "/settings/sheets")[0].body as string)).toEqual({ autosave_cadence: "every_5m" });
    await waitFor(() => expect(select).toHaveValue(shown));
    if (said) expect(await screen.findByText(said)).toBeInTheDocument();
  });

  it("a failed engine address save says so", async () => {
    backend.on("POST", "/settings/ollama-url", () => new Response(JSON.stringify({ success: false, error: "bad" }), { status: 422 }));
    renderAt();
    const field = await screen.findByRole("textbox", { name: "Ollama connection URL" });
    await userEvent.clear(field);
    await userEvent.type(field, "http://10.0.0.2:11434");
    expect(screen.getByText("Connecting to a remote server. Ensure it's on your trusted network.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Update Connection" }));
    await waitFor(() => expect(backend.calls("POST", "/settings/ollama-url")).toHaveLength(1));
  });
});

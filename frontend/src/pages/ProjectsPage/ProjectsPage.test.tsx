import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { installFakeBridge } from "../../test/fakeBridge";
import { elapse, fakeClock } from "../../test/fakeTime";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import { BackendStatusContext, type BackendStatus } from "../../shared/backend/backendStatusContext";
import { OllamaSetupProvider } from "../../shared/setup/OllamaSetupContext";
import ProjectsPage, { LOAD_FAILED_TEXT } from "./ProjectsPage";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/activity/digest", ok({ has_baseline: true, ack_now: false, is_empty: true, generated_at: "2026-12-14T10:00:00+00:00", insights_withheld: 0, items: [] }));
});

const project = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  goal: "",
  archived: false,
  dataset_count: 1,
  hidden_dataset_count: 0,
  total_size_bytes: 2048,
  insight_count: 0,
  updated_at: `2026-12-${String(10 + Number(id.replace(/\D/g, "") || 0)).padStart(2, "0")}T10:00:00+00:00`,
  ...extra,
});

/** Finds a toast's text; toasts let long words break after "-", "_" and ".". */
const toastText = (text: string) => (_: string, el: Element | null) =>
  el?.classList.contains("toast-message") === true && el.textContent?.replace(/\u200b/g, "") === text;

const cardNames = () => [...document.querySelectorAll("li:not(.new-project-card) .project-card-name")].map((el) => el.textContent);

async function openMenu(name: string) {
  const card = (await screen.findByText(name)).closest("li")!;
  await userEvent.click(within(card).getByRole("button", { name: "Project menu" }));
  return screen.getByRole("menu", { name: "Project actions" });
}

describe("loading", () => {
  it("says why the list failed, and Try again reads it again", async () => {
    backend.on("GET", "/projects", (_r, i) => (i === 0 ? json({ detail: "Database is busy" }, { status: 503 }) : ok([project("p1", "Field survey")])));
    renderWithProviders(<ProjectsPage />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Database is busy");
    expect(screen.getByText(LOAD_FAILED_TEXT)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("Field survey")).toBeInTheDocument();
    expect(screen.queryByText(LOAD_FAILED_TEXT)).toBeNull();
  });

  it("reads the list once more when the backend answers again after a failed load", async () => {
    backend.on("GET", "/projects", (_r, i) => (i === 0 ? Promise.reject(new TypeError("Failed to fetch")) : ok([project("p1", "Field survey")])));
    let setStatus: (s: BackendStatus) => void = () => {};
    function WithStatus() {
      const [status, set] = useState<BackendStatus>("error");
      setStatus = set;
      return (
        <BackendStatusContext.Provider value={status}>
          <ProjectsPage />
        </BackendStatusContext.Provider>
      );
    }
    fakeClock();
    renderWithProviders(<WithStatus />);
    expect(await screen.findByRole("alert")).toHaveTextContent("ORVEN's engine isn't responding.");
    act(() => setStatus("ok"));
    expect(await screen.findByText("Field survey")).toBeInTheDocument();
    // A successful load clears the engine text it replaced.
    expect(screen.queryByRole("alert")).toBeNull();
    act(() => setStatus("error"));
    act(() => setStatus("ok"));
    // A read started by that return would have been sent well within a second of the page's time.
    await elapse(1000);
    expect(backend.calls("GET", "/projects")).toHaveLength(2);
  });

  it.each([
    [9, false],
    [10, true],
  ])("with %i active projects the Sort select shows: %s", async (n, shown) => {
    const list = Array.from({ length: n }, (_, i) => project(`p${i}`, `Project ${i}`));
    backend.on("GET", "/projects", ok([...list, project("x1", "Old", { archived: true })]));
    renderWithProviders(<ProjectsPage />);
    await screen.findByText("Project 0");
    expect(screen.queryByRole("combobox", { name: "Sort" }) !== null).toBe(shown);
    expect(screen.getByRole("button", { name: "▸ Archived (1)" })).toBeInTheDocument();
  });

  it("keeps a pinned project first whatever the sort", async () => {
    const list = Array.from({ length: 10 }, (_, i) => project(`p${i}`, `Project ${String.fromCharCode(75 - i)}`, { dataset_count: i }));
    localStorage.setItem("orven-pinned-projects", JSON.stringify(["p3"]));
    backend.on("GET", "/projects", ok(list));
    renderWithProviders(<ProjectsPage />);
    await screen.findByText("Project H");
    for (const order of ["recent", "name", "datasets"]) {
      await userEvent.selectOptions(screen.getByRole("combobox", { name: "Sort" }), order);
      expect(cardNames()[0]).toBe("Project H");
    }
    expect(cardNames()[1]).toBe("Project B"); // most datasets after the pin
  });
});

describe("creating a project", () => {
  beforeEach(() => {
    backend.on("GET", "/projects", ok([]));
  });

  it("sends the trimmed name, leaves out an empty goal, and opens the new project on its files", async () => {
    const setActiveProject = vi.fn();
    backend.on("POST", "/projects", ok({ id: "p9", name: "Survey", dataset_count: 0 }));
    renderWithProviders(<ProjectsPage setActiveProject={setActiveProject} />);
    await userEvent.click(await screen.findByRole("button", { name: "New project" }));
    await userEvent.type(screen.getByLabelText("Project name"), "  Survey {Enter}");
    await waitFor(() => expect(setActiveProject).toHaveBeenCalledWith(expect.objectContaining({ id: "p9" })));
    expect(JSON.parse(String(backend.calls("POST", "/projects")[0].body))).toEqual({ name: "Survey" });
    // The address changes in a transition, which may commit after the project is set.
    await waitFor(() => expect(routerLocation().pathname).toBe("/files"));
  });

  it("keeps the form and shows the refusal", async () => {
    backend.on("POST", "/projects", json({ detail: "A project with that name exists" }, { status: 400 }));
    renderWithProviders(<ProjectsPage />);
    await userEvent.click(await screen.findByRole("button", { name: "New project" }));
    await userEvent.type(screen.getByLabelText("Project name"), "Survey");
    await userEvent.click(screen.getByRole("button", { name: "Create project" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("A project with that name exists");
    expect(screen.getByLabelText("Project name")).toHaveValue("Survey");
  });

  it("waits while the engine itself is being installed", async () => {
    backend.on("GET", "/ollama/setup/status", ok({ stage: "ollama", percent: 10 }));
    renderWithProviders(
      <OllamaSetupProvider>
        <ProjectsPage />
      </OllamaSetupProvider>,
    );
    expect(await screen.findByText("Available once the AI engine is set up")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "New project" })).toBeNull();
  });
});

describe("the project menu", () => {
  it("offers what suits an active or an archived project, and its button closes it again", async () => {
    backend.on("GET", "/projects", ok([project("p1", "Survey"), project("p2", "Old", { archived: true })]));
    renderWithProviders(<ProjectsPage />);
    const items = (menu: HTMLElement) => within(menu).getAllByRole("menuitem").map((m) => m.textContent);
    expect(items(await openMenu("Survey"))).toEqual(["Pin to top", "Rename", "Duplicate", "Export…", "Archive", "Delete"]);
    await userEvent.click(within(screen.getByText("Survey").closest("li")!).getByRole("button", { name: "Project menu" }));
    expect(screen.queryByRole("menu")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "▸ Archived (1)" }));
    expect(items(await openMenu("Old"))).toEqual(["Restore", "Rename", "Duplicate", "Export…", "Delete"]);
  });
});

describe("deleting", () => {
  const list = [project("p1", "First"), project("p2", "Data – 2024"), project("p3", "Demo: Clinics")];
  beforeEach(() => {
    backend.on("GET", "/projects", ok(list));
    backend.on("GET", "/projects/p2/datasets", ok([{ id: "d1", display_name: "Wave" }]));
    backend.on("GET", "/stats/log", ok({ runs: [{ dataset_id: "d1-copy" }] }));
  });

  it("asks for the name, accepting any dash, and forgets the statistics choices of its datasets", async () => {
    localStorage.setItem("orven.statsRunVariables.v1", JSON.stringify({ d1: ["a"], "d1-copy": ["b"], other: ["c"] }));
    backend.on("DELETE", "/projects/p2", ok({ deleted: true, cascade_failures: [], linked_deletion_failures: [] }));
    renderWithProviders(<ProjectsPage />);
    await userEvent.click(within(await openMenu("Data – 2024")).getByRole("menuitem", { name: "Delete" }));
    const dialog = screen.getByRole("dialog", { name: "Delete project?" });
    const confirm = within(dialog).getByRole("button", { name: "Delete permanently" });
    await userEvent.type(within(dialog).getByRole("textbox"), "data 2024");
    expect(confirm).toBeDisabled();
    await userEvent.clear(within(dialog).getByRole("textbox"));
    await userEvent.type(within(dialog).getByRole("textbox"), "data - 2024");
    await userEvent.click(confirm);
    await waitFor(() => expect(backend.calls("DELETE", "/projects/p2")).toHaveLength(1));
    expect(screen.queryByText("Data – 2024")).toBeNull();
    expect(JSON.parse(localStorage.getItem("orven.statsRunVariables.v1")!)).toEqual({ other: ["c"] });
  });

  it("deletes a demo project without asking", async () => {
    backend.on("DELETE", "/projects/p3", ok({ deleted: true }));
    renderWithProviders(<ProjectsPage />);
    await userEvent.click(within(await openMenu("Clinics")).getByRole("menuitem", { name: "Delete" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(backend.calls("DELETE", "/projects/p3")).toHaveLength(1));
  });

  it.each([
    ["a partial failure reloads the list", json({ detail: { error: "project_delete_partial_failure", remaining: ["Wave"] }, error: "Project First was only partly deleted" }, { status: 409 }), 2],
    ["another failure puts the card back where it was", json({ detail: "Disk is read-only" }, { status: 500 }), 1],
  ])("%s", async (_what, reply, reads) => {
    localStorage.setItem("orven-confirm-deletes", "oneclick");
    backend.on("DELETE", "/projects/p1", reply);
    renderWithProviders(<ProjectsPage />);
    await userEvent.click(within(await openMenu("First")).getByRole("menuitem", { name: "Delete" }));
    await screen.findByRole("alert");
    await waitFor(() => expect(backend.calls("GET", "/projects")).toHaveLength(reads));
    expect(await screen.findByText("First")).toBeInTheDocument();
    expect(cardNames()).toEqual(["Clinics", "Data – 2024", "First"]);
  });

  it("shows the cleanup summary when the delete went through with leftovers", async () => {
    localStorage.setItem("orven-confirm-deletes", "oneclick");
    backend.on("DELETE", "/projects/p1", ok({ deleted: true, cascade_failures: [], linked_deletion_failures: [{ display_name: "Wave copy" }] }));
    renderWithProviders(<ProjectsPage />);
    await userEvent.click(within(await openMenu("First")).getByRole("menuitem", { name: "Delete" }));
    expect(await screen.findByText("The project is gone, but the cleanup did not fully complete.")).toBeInTheDocument();
  });
});

describe("changing a project", () => {
  beforeEach(() => {
    backend.on("GET", "/projects", ok([project("p1", "Survey")]));
  });

  it("shows a new name at once and takes it back when the backend refuses", async () => {
    let release: (r: Response) => void = () => {};
    backend.on("PATCH", "/projects/p1", () => new Promise<Response>((r) => (release = r)));
    renderWithProviders(<ProjectsPage />);
    await userEvent.click(within(await openMenu("Survey")).getByRole("menuitem", { name: "Rename" }));
    const field = screen.getByRole("textbox", { name: "Project name" });
    await userEvent.clear(field);
    await userEvent.type(field, "Census{Enter}");
    expect(await screen.findByText("Census")).toBeInTheDocument();
    await act(async () => release(json({ detail: "Name taken" }, { status: 409 })));
    expect(await screen.findByRole("alert")).toHaveTextContent("Name taken");
    expect(screen.getByText("Survey")).toBeInTheDocument();
  });

  it.each([
    ["Archive", true],
    ["Restore", false],
  ])("%s sends the new state and reads the list again", async (item, archived) => {
    backend.on("GET", "/projects", ok([project("p1", "Survey", { archived: !archived })]));
    backend.on("POST", "/projects/p1/archive", ok({}));
    renderWithProviders(<ProjectsPage />);
    if (!archived) await userEvent.click(await screen.findByRole("button", { name: "▸ Archived (1)" }));
    await userEvent.click(within(await openMenu("Survey")).getByRole("menuitem", { name: item }));
    await waitFor(() => expect(backend.calls("GET", "/projects")).toHaveLength(2));
    expect(JSON.parse(String(backend.calls("POST", "/projects/p1/archive")[0].body))).toEqual({ archived });
  });

  it.each([
    [{ tables_without_data: [] }, 'Duplicated "Survey".'],
    [{ tables_without_data: ["Wave 1", "Wave 2"] }, 'Duplicated "Survey", but 2 datasets\' data could not be restored.'],
  ])("duplicating ends in a toast: %j", async (result, text) => {
    backend.on("POST", "/projects/p1/duplicate", ok({ job_id: "j1" }));
    const copy = { project_id: "p2", name: "Survey (copy)", datasets_copied: 2, ...result };
    backend.on("GET", "/jobs/j1", ok({ kind: "project_duplicate", status: "complete", progress: 100, result: copy }));
    renderWithProviders(<ProjectsPage />);
    await userEvent.click(within(await openMenu("Survey")).getByRole("menuitem", { name: "Duplicate" }));
    expect(await screen.findByText(toastText(text))).toBeInTheDocument();
    await waitFor(() => expect(backend.calls("GET", "/projects")).toHaveLength(2));
  });

  it.each([
    [
      ok({ job_id: "j2" }),
      ok({ kind: "project_export", status: "complete", result: { path: "/data/exports/Survey.orven", size_bytes: 2048, datasets: 2, format_version: 1 } }),
      "Exported to /data/exports/Survey.orven.",
    ],
    [ok({ job_id: "j2" }), ok({ kind: "project_export", status: "error", error: "Disk full" }), "Disk full"],
    [ok({}), null, "Could not start export."],
    [json({ detail: "Terms" }, { status: 500 }), null, "Could not start export."],
  ])("exporting: %#", async (start, job, text) => {
    backend.on("POST", "/system/export-project", start);
    if (job) backend.on("GET", "/jobs/j2", job);
    renderWithProviders(<ProjectsPage />);
    await userEvent.click(within(await openMenu("Survey")).getByRole("menuitem", { name: "Export…" }));
    expect(await screen.findByText(toastText(text))).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/system/export-project")[0].body))).toEqual({ project_id: "p1" });
  });
});

describe("the search box", () => {
  beforeEach(() => {
    backend.on("GET", "/projects", ok([project("p1", "Survey")]));
  });

  async function typeCommand(text: string) {
    const box = await screen.findByRole("searchbox", { name: "Search across all your projects" });
    await userEvent.type(box, text);
    await userEvent.keyboard("{Shift>}{Enter}{/Shift}");
    return box;
  }

  it("switches the update channel in the desktop shell", async () => {
    const bridge = installFakeBridge();
    bridge.answer("set_update_channel", (args: unknown) => (args as { channel: string }).channel);
    renderWithProviders(<ProjectsPage />);
    const box = await typeCommand("/ENABLE-TESTER-MODE ");
    expect(await screen.findByText(toastText("Tester mode ON: updates now come from the internal t-channel."))).toBeInTheDocument();
    expect(bridge.invocations.filter((i) => i.cmd === "set_update_channel").map((i) => i.args)).toEqual([{ channel: "test" }]);
    expect(box).toHaveValue("");
  });

  it.each([
    ["/foo", "Unknown command: /foo", true],
    ["/disable-tester-mode", 'Update channel is "test": expected "stable".', true],
    ["/enable-tester-mode", "Update channel can only be changed in the desktop app.", false],
  ])("%s says %j", async (text, message, inShell) => {
    if (inShell) installFakeBridge().answer("set_update_channel", "test");
    renderWithProviders(<ProjectsPage />);
    await typeCommand(text);
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
  });

  it("Ctrl+K goes to the box and Escape clears and leaves it", async () => {
    renderWithProviders(<ProjectsPage />);
    const box = await screen.findByRole("searchbox", { name: "Search across all your projects" });
    await userEvent.keyboard("{Control>}k{/Control}");
    expect(box).toHaveFocus();
    await userEvent.keyboard("wages{Escape}");
    expect(box).toHaveValue("");
    expect(box).not.toHaveFocus();
  });

  it("runs no command for plain text", async () => {
    const bridge = installFakeBridge();
    renderWithProviders(<ProjectsPage />);
    await typeCommand("income");
    expect(bridge.invocations.some((i) => i.cmd === "set_update_channel")).toBe(false);
  });

  it("opens a result in Chat with the question waiting", async () => {
    const setActiveProject = vi.fn();
    backend.on("GET", "/search/datasets", ok({ results: [{ dataset_id: "d1", display_name: "Wave 1", project_id: "p7", project_name: "Panel", score: 2, why: "column income" }] }));
    renderWithProviders(<ProjectsPage setActiveProject={setActiveProject} />);
    await screen.findByText("Survey");
    await userEvent.keyboard("/");
    await userEvent.keyboard("income by age");
    expect(await screen.findByText("column income")).toBeInTheDocument();
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(setActiveProject).toHaveBeenCalledWith({ id: "p7", name: "Panel" }));
    await waitFor(() => expect(routerLocation().pathname).toBe("/chat"));
    expect(localStorage.getItem("orven-active-datasets-p7")).toBe('["Wave 1"]');
    expect(sessionStorage.getItem("orven-pending-question")).toBe("income by age");
  });
});

describe("opening a project", () => {
  it("tells of patterns found since the last visit, comparing the times as instants", async () => {
    const setActiveProject = vi.fn();
    backend.on("GET", "/projects", ok([project("p1", "Survey")]));
    backend.on("GET", "/projects/p1/datasets", ok([{ id: "d1", display_name: "Wave 1" }]));
    backend.on("GET", "/insights", ok({ insights: [{ verified_at: "2026-12-14T10:00:00.600000+00:00" }, { verified_at: "2026-12-14T10:00:00.400000+00:00" }] }));
    localStorage.setItem("orven-last-opened-p1", "2026-12-14T10:00:00.500Z");
    renderWithProviders(<ProjectsPage setActiveProject={setActiveProject} />);
    await userEvent.click(await screen.findByText("Survey"));
    expect(await screen.findByText("ORVEN found 1 pattern in Wave 1 since your last visit.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "See insights →" }));
    await waitFor(() => expect(routerLocation().pathname).toBe("/signals"));
    expect(Date.parse(localStorage.getItem("orven-last-opened-p1")!)).toBeGreaterThan(Date.parse("2026-12-14T10:00:00.500Z"));
  });
});

describe("the activity panel", () => {
  it("acknowledges a first digest and shows nothing for it", async () => {
    backend.on("GET", "/projects", ok([project("p1", "Survey")]));
    backend.on("GET", "/activity/digest", ok({ has_baseline: false, ack_now: true, is_empty: true, generated_at: "2026-12-14T10:00:00+00:00", insights_withheld: 0, items: [] }));
    backend.on("POST", "/activity/digest/ack", ok({}));
    renderWithProviders(<ProjectsPage />);
    await waitFor(() => expect(backend.calls("POST", "/activity/digest/ack")).toHaveLength(1));
    expect(screen.queryByRole("region", { name: "Since your last visit" })).toBeNull();
  });

  it("lists items that open their project", async () => {
    const setActiveProject = vi.fn();
    backend.on("GET", "/projects", ok([project("p1", "Survey")]));
    backend.on("GET", "/activity/digest", ok({
      has_baseline: true, ack_now: false, is_empty: false, generated_at: "2026-12-14T10:00:00+00:00", insights_withheld: 2,
      items: [{ kind: "insight", at: new Date().toISOString(), project_id: "p1", project_name: "Survey", route: "/signals", detail: "Age predicts income" }],
    }));
    renderWithProviders(<ProjectsPage setActiveProject={setActiveProject} />);
    const line = await screen.findByRole("button", { name: /New insight\s*: Age predicts income/ });
    expect(line).toHaveTextContent("just now · Survey");
    expect(screen.getByText(/2 new insights are not shown/)).toBeInTheDocument();
    await userEvent.click(line);
    await waitFor(() => expect(routerLocation().pathname).toBe("/signals"));
  });
});

describe("the demo datasets", () => {
  const catalogue = {
    version: 1,
    types: [{ id: "eeg", title: "EEG Eye State", levels: { small: { file: "eeg_small.csv", artifacts: "eeg_small.artifacts.json", rows: 700, columns: 16 } } }],
  };

  it.each([
    ["no projects: shown at once with the upload tile", [], true],
    ["projects: behind the toggle", [project("p1", "Field survey")], false],
  ])("with %s", async (_label, list, shownAtOnce) => {
    backend.on("GET", "/projects", ok(list)).on("GET", "/demo/manifest.json", json(catalogue)).on("GET", "/demo/level", ok({ level: "small" }));
    renderWithProviders(<ProjectsPage />);
    if (shownAtOnce) {
      expect(await screen.findByRole("heading", { name: "EEG Eye State" })).toBeInTheDocument();
      expect(screen.getByText("Or upload your own data instead")).toBeInTheDocument();
      expect(screen.getByText("Or start from scratch with your own data.")).toBeInTheDocument();
      return;
    }
    const toggle = await screen.findByRole("button", { name: "Try a demo dataset" });
    expect(screen.queryByRole("heading", { name: "EEG Eye State" })).toBeNull();
    await userEvent.click(toggle);
    expect(screen.getByRole("heading", { name: "EEG Eye State" })).toBeInTheDocument();
    expect(screen.queryByText("Or upload your own data instead")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Hide demo datasets" }));
    expect(screen.queryByRole("heading", { name: "EEG Eye State" })).toBeNull();
  });

  it("are hidden when the catalogue has no entries", async () => {
    backend.on("GET", "/projects", ok([project("p1", "Field survey")])).on("GET", "/demo/manifest.json", json({ version: 1, types: [] }));
    renderWithProviders(<ProjectsPage />);
    expect(await screen.findByText("Field survey")).toBeInTheDocument();
    await waitFor(() => expect(backend.calls("GET", "/demo/manifest.json")).toHaveLength(1));
    expect(screen.queryByRole("button", { name: "Try a demo dataset" })).toBeNull();
  });
});

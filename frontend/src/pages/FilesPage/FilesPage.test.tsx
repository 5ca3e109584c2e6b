import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { invalidateApiCache } from "../../shared/api";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { installFakeBridge } from "../../test/fakeBridge";
import { elapse, fakeClock } from "../../test/fakeTime";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import FilesPage from "./FilesPage";
import { DeidentifyDialog } from "./dialogs/DeidentifyDialog";
import { DetailsDialog } from "./dialogs/DetailsDialog";
import { SearchIndexCoverage } from "./dialogs/SearchIndexCoverage";
import { filesCheckClock } from "../../shared/project/filesCheck";

let backend: FakeBackend;

const dataset = (id: number, name: string, extra: Record<string, unknown> = {}) => ({
  id,
  display_name: name,
  table_name: name,
  row_count: 10 * id,
  col_count: 3,
  ingested_at: `2026-12-0${id}T10:00:00Z`,
  enabled: true,
  project_id: "p1",
  ...extra,
});

beforeEach(() => {
  backend = installFakeBackend();
  filesCheckClock.forget("p1");
  backend
    .on("GET", "/projects/p1", ok({ id: "p1", goal: "", profile: "general" }))
    .on("GET", "/projects/p1/merge-intermediates", ok([]))
    .on("GET", "/projects/p1/watch-folder", ok({ watch_folder: null }))
    .on("POST", "/projects/p1/files/check", ok({}))
    .on("GET", "/projects/p1/links", ok([]))
    .on("GET", "/data-health", ok({ score: 88, grade: "B", issues: [] }));
});

function render(props: Record<string, unknown> = {}) {
  const onDatasetLoaded = vi.fn();
  renderWithProviders(<FilesPage activeProject="p1" activeProjectName="Survey" activeDataset="visits" onDatasetLoaded={onDatasetLoaded} {...props} />, {
    route: "/files",
  });
  return { onDatasetLoaded };
}

/** Finds a toast's text; toasts let long words break after "-", "_" and ".". */
const toastText = (text: string) => (_: string, el: Element | null) =>
  el?.classList.contains("toast-message") === true && el.textContent?.replace(/\u200b/g, "") === text;

const cardOf = async (name: string) => (await screen.findByText(name, { selector: ".dataset-card-name" })).closest("li")!;

async function menu(name: string, item: string) {
  const card = await cardOf(name);
  await userEvent.click(within(card).getByRole("button", { name: "Dataset options" }));
  await userEvent.click(within(screen.getByRole("menu", { name: "Dataset actions" })).getByRole("menuitem", { name: item }));
}

describe("the cards", () => {
  it("groups a workbook's sheets under one file card and shows the newest of a re-imported table", async () => {
    backend
      .on("GET", "/projects/p1/datasets", ok([
        dataset(1, "Sheet A"),
        dataset(2, "Sheet B"),
        dataset(3, "Sheet C"),
        dataset(4, "visits", { ingested_at: "2026-11-01T00:00:00Z" }),
        dataset(5, "visits", { ingested_at: "2026-12-05T00:00:00Z", row_count: 77 }),
      ]))
      .on("GET", "/projects/p1/files", ok([
        { id: "f1", display_name: "book.xlsx", source_path: "/data/book.xlsx", dataset_ids: [1, 2, 3], sheets: [{ sheet_name: "A", sheet_index: 0, imported: true }, { sheet_name: "B", sheet_index: 1, imported: true }, { sheet_name: "C", sheet_index: 2, imported: true }] },
        { id: "f2", display_name: "visits.csv", source_path: "/data/visits.csv", dataset_ids: [4, 5], sheets: [] },
      ]));
    render();
    const group = (await screen.findByText("book.xlsx")).closest("li")!;
    expect(within(group).getAllByTestId("dataset-card")).toHaveLength(3);
    expect(within(group).getByText("3 sheets")).toBeInTheDocument();
    const visits = await cardOf("visits");
    expect(visits.closest(".file-group")).toBeNull();
    expect(within(visits).getByText("77 rows")).toBeInTheDocument();
    expect(screen.getAllByText("visits", { selector: ".dataset-card-name" })).toHaveLength(1);
    expect(await within(visits).findByText("Health 88 · B")).toBeInTheDocument();
    await userEvent.click(within(visits).getByRole("button", { name: "visits" }));
    expect(routerLocation().pathname).toBe("/files/f2");
  });

  it("says when the list fails and shows nothing else", async () => {
    backend.on("GET", "/projects/p1/datasets", json({ detail: "Database is busy" }, { status: 503 })).on("GET", "/projects/p1/files", ok([]));
    render();
    expect(await screen.findByRole("alert")).toHaveTextContent("Database is busy");
    expect(screen.queryByText("No files yet")).toBeNull();
  });

  it("shows a dataset made elsewhere in the app once the project's lists are dropped", async () => {
    backend.on("GET", "/projects/p1/datasets", (_r, i) => ok(i === 0 ? [dataset(1, "visits")] : [dataset(1, "visits"), dataset(2, "visits + people", { kind: "linked", linked_from: [{ id: 1, display_name: "visits" }, { id: 3, display_name: "people" }] })]));
    backend.on("GET", "/projects/p1/files", ok([]));
    render();
    await cardOf("visits");
    act(() => invalidateApiCache("/projects/"));
    const joined = await cardOf("visits + people");
    expect(within(joined).getByText("from visits + people")).toHaveAttribute("title", "Linked from visits + people");
  });

  it("keeps a card's open menu and a name being typed while the card moves in and out of its file", async () => {
    // The datasets and the files answer apart: a copy shows alone until the files list names
    // it, then under its file beside its original, which mounts its card anew.
    let grouped = false;
    backend
      .on("GET", "/projects/p1/datasets", ok([dataset(1, "patients"), dataset(2, "patients (copy)")]))
      .on("GET", "/projects/p1/files", () => ok(grouped ? [{ id: "f1", display_name: "patients.csv", source_path: "/d/patients.csv", dataset_ids: [1, 2], sheets: [] }] : []))
      .on("POST", "/datasets/2/rename", ok({}));
    render();
    await userEvent.click(within(await cardOf("patients (copy)")).getByRole("button", { name: "Dataset options" }));
    grouped = true;
    act(() => invalidateApiCache("/projects/"));
    const group = (await screen.findByText("patients.csv")).closest("li")!;
    expect(within(group).getAllByTestId("dataset-card")).toHaveLength(2);
    await userEvent.click(within(screen.getByRole("menu", { name: "Dataset actions" })).getByRole("menuitem", { name: "Rename" }));
    const field = await screen.findByRole("textbox", { name: "Dataset name" });
    await userEvent.clear(field);
    await userEvent.type(field, "patients v2");
    grouped = false;
    act(() => invalidateApiCache("/projects/"));
    await waitFor(() => expect(screen.queryByText("patients.csv")).toBeNull());
    const moved = await screen.findByRole("textbox", { name: "Dataset name" });
    expect(moved).toHaveValue("patients v2");
    await userEvent.type(moved, "{Enter}");
    await waitFor(() => expect(backend.calls("POST", "/datasets/2/rename")).toHaveLength(1));
    expect(JSON.parse(String(backend.calls("POST", "/datasets/2/rename")[0].body))).toMatchObject({ new_name: "patients v2" });
  });

  it("checks the project's files once when the page opens twice within a minute", async () => {
    backend.on("GET", "/projects/p1/datasets", ok([dataset(1, "visits")])).on("GET", "/projects/p1/files", ok([]));
    const first = renderWithProviders(<FilesPage activeProject="p1" />);
    await cardOf("visits");
    first.unmount();
    render();
    await cardOf("visits");
    expect(backend.calls("POST", "/projects/p1/files/check")).toHaveLength(1);
  });
});

describe("the files view", () => {
  const link = { id: "l1", kind: "join_1toN", status: "proposed", dataset_id: 1, other_dataset_id: 2, base_col: "person_id", other_col: "id", containment: 1 };

  it.each([
    ["two datasets without a link", [dataset(1, "visits"), dataset(2, "people")], [], false],
    ["one dataset with a link", [dataset(1, "visits")], [link], false],
    ["two datasets with a link", [dataset(1, "visits"), dataset(2, "people")], [link], true],
  ])("%s", async (_what, list, links, offered) => {
    backend.on("GET", "/projects/p1/datasets", ok(list)).on("GET", "/projects/p1/files", ok([])).on("GET", "/projects/p1/links", ok(links));
    fakeClock();
    render();
    await cardOf("visits");
    if (!offered) {
      // The view is offered once the links are in: they were asked for, and their reply is
      // drawn well within a second of the page's time.
      await waitFor(() => expect(backend.requests.some((r) => r.path.startsWith("/projects/p1/links"))).toBe(true));
      await elapse(1000);
      expect(screen.queryByRole("group", { name: "Files view" })).toBeNull();
      return;
    }
    const view = await screen.findByRole("group", { name: "Files view" });
    await userEvent.click(within(view).getByRole("button", { name: "Map" }));
    expect(await screen.findByTestId("files-map")).toBeInTheDocument();
    expect(screen.queryByTestId("dataset-card")).toBeNull();
  });
});

describe("search and folded merge steps", () => {
  it("searches names without case once there are more than five, hiding the files not imported yet", async () => {
    backend
      .on("GET", "/projects/p1/datasets", ok(["Visits 2023", "visits 2024", "people", "labs", "notes", "sites"].map((n, i) => dataset(i + 1, n))))
      .on("GET", "/projects/p1/files", ok([{ id: "f9", display_name: "later.xlsx", source_path: "/d/later.xlsx", dataset_ids: [], sheets: [{ sheet_name: "S", sheet_index: 0, imported: false }] }]));
    render();
    expect(await screen.findByText("1 sheet to import")).toBeInTheDocument();
    await userEvent.type(screen.getByRole("searchbox", { name: "Search datasets" }), "VISITS");
    expect(screen.getAllByTestId("dataset-card").map((c) => c.querySelector(".dataset-card-name")?.textContent)).toEqual(["visits 2024", "Visits 2023"]);
    expect(screen.queryByText("1 sheet to import")).toBeNull();
  });

  it("folds merge steps away except the active dataset, and unfolds them on request", async () => {
    backend
      .on("GET", "/projects/p1/datasets", ok([dataset(1, "step one"), dataset(2, "visits"), dataset(3, "merged")]))
      .on("GET", "/projects/p1/files", ok([]))
      .on("GET", "/projects/p1/merge-intermediates", ok([1, 2]));
    render();
    expect(await screen.findByText("1 intermediate merge step is folded away. Each was merged into a later dataset.")).toBeInTheDocument();
    expect(screen.queryByText("step one", { selector: ".dataset-card-name" })).toBeNull();
    expect(screen.getByText("visits", { selector: ".dataset-card-name" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Show intermediate steps" }));
    expect(screen.getByText("Showing 1 intermediate merge step.")).toBeInTheDocument();
    expect(screen.getByText("step one", { selector: ".dataset-card-name" })).toBeInTheDocument();
  });
});

describe("card actions", () => {
  // The backend's list follows the changes the page makes, as the real one does.
  let stored: Array<ReturnType<typeof dataset>> = [];
  const change = (id: number, patch: Record<string, unknown> | null) => {
    stored = patch === null ? stored.filter((d) => d.id !== id) : stored.map((d) => (d.id === id ? { ...d, ...patch } : d));
  };
  beforeEach(() => {
    stored = [dataset(1, "visits"), dataset(2, "people"), dataset(3, "notes", { enabled: false })];
    backend.on("GET", "/projects/p1/datasets", () => ok(stored)).on("GET", "/projects/p1/files", ok([]));
  });

  it("hides the active dataset and makes the next visible one active", async () => {
    backend.on("PATCH", "/datasets/1/enabled", (r) => {
      change(1, JSON.parse(String(r.body)) as Record<string, unknown>);
      return ok({});
    });
    const { onDatasetLoaded } = render();
    await menu("visits", "Hide from analysis");
    await waitFor(() => expect(onDatasetLoaded).toHaveBeenCalledWith("people"));
    expect(JSON.parse(String(backend.calls("PATCH", "/datasets/1/enabled")[0].body))).toEqual({ enabled: false });
    expect(within(await cardOf("visits")).getByText("Hidden from analysis")).toBeInTheDocument();
  });

  it("renames on Enter and shows a refusal under the name", async () => {
    backend.on("POST", "/datasets/2/rename", (r, i) => {
      if (i === 0) return json({ detail: "A dataset named visits already exists." }, { status: 409 });
      change(2, { display_name: (JSON.parse(String(r.body)) as { new_name: string }).new_name });
      return ok({ cascade_failures: [{ table: "dashboards", count: 2 }] });
    });
    render();
    await menu("people", "Rename");
    const field = await screen.findByRole("textbox", { name: "Dataset name" });
    await userEvent.clear(field);
    await userEvent.type(field, "visits{Enter}");
    expect(await screen.findByText("A dataset named visits already exists.")).toBeInTheDocument();
    await userEvent.clear(field);
    await userEvent.type(field, "people 2024{Enter}");
    expect(await screen.findByText("people 2024", { selector: ".dataset-card-name" })).toBeInTheDocument();
    expect(await screen.findByText(toastText("Renamed. 2 dashboards could not be updated and still use the old name."))).toBeInTheDocument();
    expect(backend.calls("POST", "/datasets/2/rename")).toHaveLength(2);
  });

  it("cancels a rename on Escape without saving", async () => {
    backend.on("POST", "/datasets/2/rename", ok({}));
    render();
    await menu("people", "Rename");
    const field = await screen.findByRole("textbox", { name: "Dataset name" });
    await userEvent.type(field, " changed{Escape}");
    expect(await screen.findByText("people", { selector: ".dataset-card-name" })).toBeInTheDocument();
    expect(backend.calls("POST", "/datasets/2/rename")).toHaveLength(0);
  });

  it("bulk deletes only after DELETE in capitals and keeps a failed one selected", async () => {
    backend
      .on("DELETE", "/datasets/1", () => {
        change(1, null);
        return ok({});
      })
      .on("DELETE", "/datasets/2", json({ detail: "The dataset is in use." }, { status: 409 }))
      .on("GET", "/stats/log", ok([]));
    const { onDatasetLoaded } = render();
    await userEvent.click(await screen.findByRole("checkbox", { name: "Select visits" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "Select people" }));
    const confirm = screen.getByRole("textbox", { name: "Type DELETE to confirm" });
    const button = screen.getByRole("button", { name: "Delete 2" });
    await userEvent.type(confirm, "delete");
    expect(button).toBeDisabled();
    await userEvent.clear(confirm);
    await userEvent.type(confirm, "DELETE");
    await userEvent.click(button);
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not delete people: The dataset is in use.");
    expect(screen.queryByText("visits", { selector: ".dataset-card-name" })).toBeNull();
    expect(screen.getByRole("checkbox", { name: "Select people" })).toBeChecked();
    expect(onDatasetLoaded).toHaveBeenCalledWith(null);
  });

  it.each([
    ["Export CSV", "/datasets/2/export", "This dataset's agreement allows aggregated results only."],
    ["Download as SPSS (.sav)", "/datasets/2/export/sav", "Could not export people as SPSS (.sav). This dataset's agreement allows aggregated results only."],
    ["Download as Stata (.dta)", "/datasets/2/export/dta", "Could not export people as Stata (.dta). This dataset's agreement allows aggregated results only."],
  ])("%s shows the refusal when the agreement forbids row exports", async (item, path, text) => {
    backend.on("GET", "/pii/people", ok([])).on("GET", path, json({ detail: "This dataset's agreement allows aggregated results only." }, { status: 403 }));
    render();
    await menu("people", item);
    expect(await screen.findByText(toastText(text))).toBeInTheDocument();
  });

  it("warns when an SPSS file's labels had to be shortened", async () => {
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:x", revokeObjectURL: () => {} }));
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    const notices = encodeURIComponent(JSON.stringify([{ column: "q1", kind: "variable_label" }]));
    backend.on("GET", "/datasets/2/export/sav", new Response("$FL2", { status: 200, headers: { "X-ORVEN-Export-Notices": notices } }));
    render();
    await menu("people", "Download as SPSS (.sav)");
    expect(await screen.findByText(toastText('The label on "q1" was too long for this format and was shortened. The downloaded file is otherwise complete.'))).toBeInTheDocument();
    click.mockRestore();
  });

  it("asks before exporting flagged columns, then saves the CSV under a safe name", async () => {
    const created = vi.fn(() => "blob:x");
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: created, revokeObjectURL: () => {} }));
    const clicked: string[] = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this.download);
    });
    backend
      .on("GET", "/pii/people", ok([{ column_name: "email", confidence: "high", pii_types: ["email_address"], reasons: ["Values look like e-mail addresses."] }]))
      .on("GET", "/datasets/2/export", new Response("a,b\n1,2\n", { status: 200, headers: { "content-type": "text/csv" } }));
    render();
    await menu("people", "Export CSV");
    const dialog = await screen.findByRole("dialog", { name: "This export may include personal information" });
    expect(within(dialog).getByText("PII")).toHaveAttribute("title", "email address");
    await userEvent.click(within(dialog).getByRole("button", { name: "Export anyway" }));
    await waitFor(() => expect(clicked).toEqual(["people.csv"]));
    click.mockRestore();
  });
});

describe("the header", () => {
  beforeEach(() => {
    backend.on("GET", "/projects/p1/datasets", ok([dataset(1, "visits")])).on("GET", "/projects/p1/files", ok([]));
  });

  it("saves the trimmed goal on Enter and puts the old one back on Escape", async () => {
    backend.on("PATCH", "/projects/p1", ok({}));
    render();
    await userEvent.click(await screen.findByRole("button", { name: "What are you trying to find out?" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Project goal" }), "  Why do visits drop?  {Enter}");
    expect(await screen.findByRole("button", { name: "Why do visits drop?" })).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("PATCH", "/projects/p1")[0].body))).toEqual({ goal: "Why do visits drop?" });
    await userEvent.click(screen.getByRole("button", { name: "Why do visits drop?" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Project goal" }), " and when{Escape}");
    expect(await screen.findByRole("button", { name: "Why do visits drop?" })).toBeInTheDocument();
    expect(backend.calls("PATCH", "/projects/p1")).toHaveLength(1);
  });

  it("re-applies a project's own profile once per visit", async () => {
    backend.on("GET", "/projects/p1", ok({ id: "p1", goal: "", profile: "clinical" })).on("POST", "/projects/p1/profile", ok({ project: { profile: "clinical" } }));
    render();
    await cardOf("visits");
    await waitFor(() => expect(backend.calls("POST", "/projects/p1/profile")).toHaveLength(1));
    expect(JSON.parse(String(backend.calls("POST", "/projects/p1/profile")[0].body))).toEqual({ profile: "clinical" });
  });

  it("watches a picked folder and reports the files it could not take", async () => {
    installFakeBridge().answer("pick_folder", "/home/ana/incoming");
    backend.on("POST", "/projects/p1/watch-folder", ok({})).on("GET", "/projects/p1/watch-folder", (_r, i) =>
      i === 0 ? ok({ watch_folder: null }) : ok({ watch_folder: "/home/ana/incoming", skipped_count: 2, skipped_extensions: [".pdf", ".docx"], unreadable_count: 1 }),
    );
    render();
    await userEvent.click(await screen.findByRole("button", { name: "Watch a folder for new files" }));
    expect(await screen.findByText("Watching folder: incoming")).toHaveAttribute("title", "/home/ana/incoming");
    expect(JSON.parse(String(backend.calls("POST", "/projects/p1/watch-folder")[0].body))).toEqual({ folder_path: "/home/ana/incoming" });
    expect(screen.getByText("2 files here are not formats ORVEN can read (.pdf, .docx). Import them another way if you need them.")).toBeInTheDocument();
    expect(screen.getByText("1 file here could not be opened (permission denied or in use). Check that ORVEN can access it.")).toBeInTheDocument();
  });
});

describe("the search index limit", () => {
  it("saves 5,000 for 9,999 when the hardware caps it there", async () => {
    backend
      .on("GET", "/settings/embed-row-limit/visits", ok({ configured: 500, override: null, effective: 500, inherits_global: true, hardware_cap: 5000, minimum: 50 }))
      .on("POST", "/settings/embed-row-limit/visits", ok({ configured: 500, override: 5000, effective: 5000, inherits_global: false, hardware_cap: 5000, minimum: 50 }));
    renderWithProviders(<SearchIndexCoverage name="visits" />);
    await userEvent.click(await screen.findByRole("radio", { name: "Custom for this dataset" }));
    const field = screen.getByRole("spinbutton", { name: "Rows to index" });
    await userEvent.clear(field);
    await userEvent.type(field, "9999");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Saved")).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/settings/embed-row-limit/visits")[0].body))).toEqual({ embed_row_limit: 5000, reindex: true });
  });
});

describe("an empty project", () => {
  it("offers the upload and the type-in dialog, and makes a typed-in dataset active", async () => {
    backend
      .on("GET", "/projects/p1/datasets", (_r, i) => ok(i === 0 ? [] : [dataset(1, "Sites")]))
      .on("GET", "/projects/p1/files", ok([]))
      .on("POST", "/janitor/upload", ok({ job_id: "j1" }))
      .on("GET", "/jobs/j1", ok({ kind: "upload", status: "complete", result: { dataset_name: "Sites" } }));
    const { onDatasetLoaded } = render({ activeDataset: null });
    expect(await screen.findByRole("heading", { name: "No files yet" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Or type a dataset in by hand" }));
    const dialog = screen.getByRole("dialog", { name: "Type a dataset in by hand" });
    await userEvent.type(within(dialog).getByLabelText("Dataset name"), "Sites");
    await userEvent.type(within(dialog).getByRole("textbox", { name: "Column 1 name" }), "site");
    await userEvent.type(within(dialog).getByLabelText("site"), "North");
    await userEvent.click(within(dialog).getByRole("button", { name: "Create dataset" }));
    expect(await cardOf("Sites")).toBeInTheDocument();
    expect(onDatasetLoaded).toHaveBeenCalledWith("Sites");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("dataset dialogs", () => {
  it("details list the first four issues that matter and the columns, or say the structure is missing", async () => {
    backend
      .on("GET", "/janitor/columns", (_r, i) => (i === 0 ? ok({ columns: [{ column_name: "age_years", dtype: "BIGINT", classification: "predictor" }] }) : json({ detail: "gone" }, { status: 404 })))
      .on("GET", "/encodings/status", ok({ has_encodings: true, approved: 1, total: 3 }))
      .on("GET", "/settings/embed-row-limit/visits", ok({ configured: 500, effective: 500, inherits_global: true, hardware_cap: 5000, minimum: 50 }));
    const issues = [
      { kind: "ok_kind", severity: "ok" as const, columns: [], message: "fine" },
      ...["a", "b", "c", "d", "e"].map((m) => ({ kind: `k_${m}`, severity: "medium" as const, columns: [], message: m === "c" ? "" : `issue ${m}` })),
    ];
    const d = dataset(1, "visits", { file_size_bytes: 2048, source_path: null });
    const first = renderWithProviders(
      <DetailsDialog dataset={d} health={{ score: 71, grade: "C", issues, delta: null }} nav={[]} onOpenEncodings={() => {}} onClose={() => {}} />,
    );
    expect(await screen.findByText("Age Years")).toBeInTheDocument();
    expect(screen.getByText("10 rows · 3 cols · Health C (71/100)")).toBeInTheDocument();
    expect([...document.querySelectorAll(".details-issues li")].map((li) => li.textContent)).toEqual(["• issue a", "• issue b", "• k_c", "• issue d"]);
    expect(screen.getByText("2.0 KB")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Review category mappings (1 of 3 approved)" })).toBeInTheDocument();
    expect(screen.getByText("Not linked to a file on disk (dropped, pasted, or demo data)")).toBeInTheDocument();
    first.unmount();
    renderWithProviders(<DetailsDialog dataset={d} health={null} nav={[]} onOpenEncodings={() => {}} onClose={() => {}} />);
    expect(await screen.findByText("No structure available.")).toBeInTheDocument();
  });

  it("reads the de-identification preview again with free text kept, and keeps the dialog open on a failed export", async () => {
    const manifest = (kept: boolean) => ({
      summary: { columns_total: 2, columns_dropped: kept ? 0 : 1, columns_generalised: 0, columns_surrogate: 0, columns_unchanged: kept ? 1 : 1 },
      columns: [
        { column_name: "notes", free_text: true, scan_result: "not_examined", action: kept ? "retained_not_deidentified" : "dropped" },
        { column_name: "score", scan_result: "examined_not_flagged", action: "unchanged" },
      ],
    });
    backend
      .on("GET", "/deidentify/visits/preview?keep_free_text=false", ok({ manifest: manifest(false) }))
      .on("GET", "/deidentify/visits/preview?keep_free_text=true", ok({ manifest: manifest(true) }))
      .on("POST", "/deidentify/visits/export", json({ detail: "The exports folder is full." }, { status: 507 }));
    const onDone = vi.fn();
    renderWithProviders(<DeidentifyDialog name="visits" onClose={() => {}} onDone={onDone} />);
    expect(await screen.findByText("Removed")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("checkbox"));
    expect(await screen.findByText("Kept: not de-identified")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Generate copy and manifest" }));
    expect(await screen.findByText("The exports folder is full.")).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/deidentify/visits/export")[0].body))).toEqual({ keep_free_text: true });
    expect(onDone).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "Generate a de-identified copy" })).toBeInTheDocument();
  });
});

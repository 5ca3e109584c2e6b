import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetApiCacheForTests } from "../../shared/api/apiCache";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { readPastedTable } from "./intake";
import UploadPage from "./UploadPage";

let backend: FakeBackend;
const setActiveDataset = vi.fn();

const PREVIEW = {
  columns: [
    { name: "id", dtype: "BIGINT" },
    { name: "score", dtype: "DOUBLE" },
    { name: "group", dtype: "VARCHAR" },
  ],
  sample_rows: [{ id: 1, score: 2.5, group: "a" }],
  row_count: 1,
  row_count_exact: true,
  col_count: 3,
  detected_header_rows: 1,
  encoding_detected: "utf8",
  detected_delimiter: ",",
  delimiter_editable: true,
  suggested_classifications: { id: "identifier", score: "outcome", group: "collected" },
};

const RESULT = { dataset_name: "scores", display_name: "scores", dataset_id: "d9", row_count: 1, col_count: 3, validation: { alerts: [] } };

function renderPage() {
  return renderWithProviders(
    <UploadPage
      activeProject="p1"
      activeProjectName="Field survey"
      activeDataset={null}
      setActiveProject={() => {}}
      onDatasetLoaded={() => {}}
      setActiveDataset={setActiveDataset}
    />,
  );
}

function formFields(body: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  (body as FormData).forEach((v, k) => {
    out[k] = typeof v === "string" ? v : (v as File).name;
  });
  return out;
}

async function drop(...names: string[]) {
  const files = names.map((n) => new File(["id,score,group\n1,2.5,a\n"], n, { type: "text/csv" }));
  fireEvent.drop(await screen.findByText("Drop a file here, or choose one"), { dataTransfer: { files } });
}

/** Renders the page, drops a CSV and waits until its preview lets the wizard go on. */
async function openWizard(): Promise<HTMLElement> {
  renderPage();
  await drop("scores.csv");
  const wizard = await screen.findByTestId("import-wizard");
  await waitFor(() => expect(within(wizard).getByRole("button", { name: "Next →" })).toBeEnabled());
  return wizard;
}

/** From the reading step past the roles to the import. */
async function startImport(wizard: HTMLElement) {
  await userEvent.click(within(wizard).getByRole("button", { name: "Next →" }));
  await userEvent.click(within(wizard).getByRole("button", { name: "Import →" }));
}

beforeEach(() => {
  resetApiCacheForTests();
  localStorage.clear();
  setActiveDataset.mockReset();
  backend = installFakeBackend()
    .on("GET", "/projects/p1/datasets", ok([]))
    .on("GET", "/hardware/limits", ok({ max_upload_bytes: 1_000_000 }))
    .on("POST", "/janitor/check-similar", ok({ similar: [], same_name: null, job_id: "park1" }))
    .on("POST", "/janitor/check-similar/discard", ok({ discarded: true }))
    .on("POST", "/janitor/preview", ok(PREVIEW))
    .on("GET", "/settings/dataset-history-mode", ok({ mode: "keep_as_imported" }))
    .on("GET", "/settings/embed-row-limit", ok({ effective: 500 }))
    .on("GET", "/projects/p1/links/budget-preview", ok({ over_budget: false }))
    .on("POST", "/janitor/validate-columns", ok({ status: "ok" }))
    .on("POST", "/janitor/upload", () => new Response(JSON.stringify({ success: true, data: { job_id: "j1" }, job_id: "j1" }), { headers: { "content-type": "application/json" } }))
    .on("POST", "/janitor/columns/batch", ok({ updated: 3 }))
    .on("POST", "/janitor/upload/cancel/j1", ok({ cancel_requested: true }))
    .on("GET", "/datasets/d9/findings", ok({ findings: [] }));
});

describe("a CSV through the wizard", () => {
  it("previews, pre-fills the roles, imports and saves the roles", async () => {
    backend.on("GET", "/jobs/j1", ok({ kind: "upload", status: "complete", progress: 100, result: RESULT }));
    renderPage();
    await drop("scores.csv");
    const wizard = await screen.findByTestId("import-wizard");
    const next = within(wizard).getByRole("button", { name: "Next →" });
    await waitFor(() => expect(next).toBeEnabled());
    expect(within(wizard).getByText("2 numeric · 1 text · 0 date · 0 boolean")).toBeInTheDocument();
    await userEvent.click(next);
    expect(within(wizard).getByText("Pre-filled from column names: please review and adjust before continuing.")).toBeInTheDocument();
    await userEvent.click(within(wizard).getByRole("button", { name: "Import →" }));
    expect(await within(wizard).findByText("Your data is ready")).toBeInTheDocument();

    const upload = formFields(backend.calls("POST", "/janitor/upload")[0].body);
    expect(Object.keys(upload)).toEqual(["file", "project_id", "wizard_config", "header_rows"]);
    expect(JSON.parse(upload.wizard_config).historyMode).toBe("keep_as_imported");
    const roles = JSON.parse(String(backend.calls("POST", "/janitor/columns/batch")[0].body));
    expect(roles).toEqual({ dataset_name: "scores", project_id: "p1", classifications: { id: "identifier", score: "outcome", group: "collected" } });
    expect(setActiveDataset).toHaveBeenCalledWith("scores");
    // No candidate matched: the parked copy is let go.
    expect(backend.calls("POST", "/janitor/check-similar/discard")).toHaveLength(1);
  });

  it("blocks Next while two columns share a name", async () => {
    backend.on("POST", "/janitor/preview", ok({ ...PREVIEW, columns: [{ name: "id", dtype: "BIGINT" }, { name: "x", dtype: "VARCHAR" }, { name: "y", dtype: "VARCHAR" }, { name: "x", dtype: "VARCHAR" }] }));
    renderPage();
    await drop("scores.csv");
    const wizard = await screen.findByTestId("import-wizard");
    expect(await within(wizard).findByText('Columns B, D → all named "x"')).toBeInTheDocument();
    expect(within(wizard).getByRole("button", { name: "Next →" })).toBeDisabled();
  });

  it("stops the backend's import when the wizard is closed while importing", async () => {
    backend.on("GET", "/jobs/j1", ok({ kind: "upload", status: "running", progress: 10, message: "Ingesting rows" }));
    const wizard = await openWizard();
    await startImport(wizard);
    await within(wizard).findByText("Reading your data...");
    await waitFor(() => expect(backend.calls("GET", "/jobs/j1").length).toBeGreaterThan(0));
    fireEvent.keyDown(wizard, { key: "Escape" });
    await waitFor(() => expect(backend.calls("POST", "/janitor/upload/cancel/j1")).toHaveLength(1));
    expect(screen.queryByTestId("import-wizard")).toBeNull();
  });
});

describe("cancelling before the upload's reply", () => {
  it("cancels the job the backend started once its id arrives", async () => {
    let answer: (r: Response) => void = () => {};
    backend.on("POST", "/janitor/upload", () => new Promise<Response>((r) => (answer = r)));
    const wizard = await openWizard();
    await startImport(wizard);
    await within(wizard).findByText("Uploading file...");
    await userEvent.click(within(wizard).getByRole("button", { name: "Cancel" }));
    answer(new Response(JSON.stringify({ success: true, data: {}, job_id: "j1" }), { headers: { "content-type": "application/json" } }));
    await waitFor(() => expect(backend.calls("POST", "/janitor/upload/cancel/j1")).toHaveLength(1));
    expect(backend.calls("GET", "/jobs/j1")).toHaveLength(0);
    expect(within(wizard).getByRole("button", { name: "Import →" })).toBeEnabled();
  });
});

describe("changing how the file is read", () => {
  it.each([
    ["choosing 3 header rows", async (w: HTMLElement) => userEvent.click(within(w).getByRole("button", { name: "3" }))],
    ["switching rows to variables", async (w: HTMLElement) => userEvent.click(within(w).getByRole("radio", { name: "variable" }))],
  ])("%s clears the roles", async (_what, change) => {
    backend.on("POST", "/janitor/preview", ok({ ...PREVIEW, suggested_classifications: undefined }));
    const wizard = await openWizard();
    await userEvent.click(within(wizard).getByRole("button", { name: "Next →" }));
    await userEvent.click(within(wizard).getByRole("button", { name: "Change column roles" }));
    await userEvent.click(within(wizard).getByRole("button", { name: "Classify remaining as Identifier" }));
    await userEvent.click(within(wizard).getByRole("button", { name: "Yes, mark them" }));
    expect(within(wizard).getByText("3 identifier(s), 0 outcome(s), 0 collected, 0 calculated, 0 missing indicator(s)")).toBeInTheDocument();
    await userEvent.click(within(wizard).getByRole("button", { name: "← Back" }));
    await change(wizard);
    await waitFor(() => expect(within(wizard).getByRole("button", { name: "Next →" })).toBeEnabled());
    await userEvent.click(within(wizard).getByRole("button", { name: "Next →" }));
    expect(within(wizard).getByText("Nothing classified yet.")).toBeInTheDocument();
    expect(within(wizard).getByRole("button", { name: "Import →" })).toBeDisabled();
  });
});

describe("intake", () => {
  it.each<[string, () => Promise<string>, string]>([
    ["a table becomes a CSV file", async () => "a\tb\n1\t2", "file"],
    ["one line is no table", async () => "just words", "no-table"],
    ["a refused permission is silent", async () => Promise.reject(Object.assign(new Error("no"), { name: "NotAllowedError" })), "refused"],
    ["another failure is reported", async () => Promise.reject(new Error("broken")), "failed"],
  ])("pasting: %s", async (_what, read, kind) => {
    expect((await readPastedTable(read)).kind).toBe(kind);
  });

  it("refuses a setup file alone and names the SAS catalogue", async () => {
    renderPage();
    await drop("report.sps");
    expect(await screen.findByText(/report\.sps is a setup file/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    await drop("formats.sas7bcat");
    expect(await screen.findByText(/That is a SAS format catalog/)).toBeInTheDocument();
  });

  it("stops the running batch upload when the page is left", async () => {
    backend.on("GET", "/jobs/j1", ok({ kind: "upload", status: "running", progress: 10 }));
    const view = renderPage();
    await drop("a.csv", "b.csv", "notes.pdf");
    const dialog = await screen.findByTestId("batch-dialog");
    expect(within(dialog).getByText("1 file(s) not imported: unsupported format")).toBeInTheDocument();
    await waitFor(() => expect(backend.calls("GET", "/jobs/j1").length).toBeGreaterThan(0));
    act(() => view.unmount());
    await waitFor(() => expect(backend.calls("POST", "/janitor/upload/cancel/j1")).toHaveLength(1));
  });

  it("resumes a stored job of this project at Resuming upload...", async () => {
    localStorage.setItem("orven-active-job", JSON.stringify({ job_id: "j7", project_id: "p1" }));
    backend.on("GET", "/jobs/j7", ok({ kind: "upload", status: "running", progress: 10 }));
    renderPage();
    expect(await screen.findByText("Resuming upload...")).toBeInTheDocument();
  });
});

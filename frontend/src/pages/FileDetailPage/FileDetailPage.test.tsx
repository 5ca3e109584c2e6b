import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import FileDetailPage from "./FileDetailPage";

let backend: FakeBackend;

const sheet = (name: string, i: number, imported: boolean) => ({
  id: `f1:${i}`,
  sheet_name: name,
  sheet_index: i,
  imported,
  dataset_id: imported ? `d${i}` : null,
  last_seen_rows: 9,
  last_seen_cols: 3,
  import_settings: null,
});

const workbook = {
  id: "f1",
  display_name: "clinic.xlsx",
  kind: "xlsx",
  source_path: "/data/clinic.xlsx",
  status: null,
  source_available: true,
  project_id: "p1",
  tracking_enabled: true,
  refresh_mode: "manual",
  last_checked_at: null,
  datasets: [
    { id: "d0", display_name: "clinic - Visits", sheet_name: "Visits", row_count: 12, col_count: 3, enabled: true },
    { id: "d1", display_name: "clinic - Labs", sheet_name: "Labs", row_count: 8, col_count: 3, enabled: true },
  ],
  sheets: [sheet("Visits", 0, true), sheet("Labs", 1, true), sheet("Doses", 2, false), sheet("Sites", 3, false)],
};

const csvFile = { ...workbook, display_name: "visits.csv", kind: "csv", source_path: null, status: "detached", datasets: [workbook.datasets[0]], sheets: [{ ...sheet("", 0, true) }] };

function renderAt(route: string, file: Record<string, unknown> | Response, setActiveDataset = vi.fn()) {
  backend.on("GET", "/files/f1", file).on("POST", "/projects/p1/files/check", {});
  renderWithProviders(
    <Routes>
      <Route
        path="/files/:fileId"
        element={
          <FileDetailPage
            activeProject="p1"
            activeProjectName="Clinic"
            activeDataset="clinic - Visits"
            setActiveProject={() => {}}
            onDatasetLoaded={() => {}}
            setActiveDataset={setActiveDataset}
          />
        }
      />
      <Route path="/files" element={<p>Files list</p>} />
    </Routes>,
    { route },
  );
  return setActiveDataset;
}

beforeEach(() => {
  backend = installFakeBackend();
});

describe("the file page frame", () => {
  it("opens with the dataset the address names and takes the parameter off the address", async () => {
    const chosen = renderAt("/files/f1?dataset=d1&tab=tracking", workbook);
    await screen.findByRole("heading", { name: /clinic\.xlsx/ });
    await waitFor(() => expect(chosen).toHaveBeenCalledWith("clinic - Labs"));
    await waitFor(() => expect(routerLocation().search).toBe("?tab=tracking"));
  });

  it("has no Worksheets tab for a one-table file, and opens on Data details", async () => {
    renderAt("/files/f1", csvFile);
    await screen.findByRole("heading", { name: /visits\.csv/ });
    expect(screen.queryByRole("tab", { name: "Worksheets" })).toBeNull();
    expect(screen.getByRole("tab", { name: "Data details" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("Original file not linked")).toBeInTheDocument();
  });

  it("goes back to the default tab, and from it to the files list", async () => {
    renderAt("/files/f1?tab=tracking", workbook);
    backend.on("GET", "/files/f1/tracking", { tracking_enabled: true, refresh_mode: "manual", status: null, last_checked_at: null, source_path: "/data/clinic.xlsx" });
    const back = await screen.findByRole("button", { name: "Back to Worksheets" });
    await userEvent.click(back);
    expect(routerLocation().search).toBe("");
    await userEvent.click(await screen.findByRole("button", { name: "Back to Files" }));
    await screen.findByText("Files list");
  });

  it("says the file is gone on a 404", async () => {
    backend.on("POST", "/projects/p1/files/check", {});
    renderAt("/files/f1", json({ success: false, error: "gone" }, { status: 404 }));
    await screen.findByText("That file is no longer in this project");
    expect(screen.getByText("It may have been deleted since this list was loaded.")).toBeInTheDocument();
  });
});

describe("worksheets and tracking", () => {
  it("allows one sheet import at a time", async () => {
    backend
      .on("POST", "/files/f1/sheets/Doses/preview", { columns: [{ name: "a", dtype: "VARCHAR" }], sample_rows: [{ a: "x" }], row_count: 8, col_count: 1 })
      .on("POST", "/files/f1/sheets/import", { job_id: "j1", status: "pending" })
      .on("GET", "/jobs/j1", { id: "j1", kind: "sheet_import", status: "running", progress: 10 });
    renderAt("/files/f1", workbook);
    const doses = await screen.findByTestId("sheet-Doses");
    await userEvent.click(doses.querySelector("button") as HTMLButtonElement);
    const dialog = await screen.findByTestId("sheet-dialog");
    await screen.findByText(/Preview \(first 1 rows\)/);
    await userEvent.click(dialog.querySelector(".btn.primary") as HTMLButtonElement);
    await screen.findByRole("button", { name: "Reading…" });
    const sites = screen.getByTestId("sheet-Sites").querySelector("button") as HTMLButtonElement;
    expect(sites).toBeDisabled();
  });

  it("shows what the project's file check found once the check's job has ended", async () => {
    let status: string | null = null;
    renderAt("/files/f1?tab=tracking", workbook);
    backend
      .on("POST", "/projects/p1/files/check", { job_id: "jc", status: "pending" })
      .on("GET", "/files/f1/tracking", () => ok({ tracking_enabled: true, refresh_mode: "manual", status, last_checked_at: null, source_path: "/data/clinic.xlsx" }))
      .on("GET", "/jobs/jc", async () => {
        // The tab has read the file's state from before the check by now.
        await waitFor(() => expect(backend.calls("GET", "/files/f1/tracking")).toHaveLength(1));
        status = "changed";
        return ok({ id: "jc", kind: "files_check", status: "complete", progress: 100, result: null });
      });
    await screen.findByText("This file has changed since ORVEN last read it.");
  });

  it("offers only a newer upload for a file with no place on disk", async () => {
    renderAt("/files/f1?tab=tracking", csvFile);
    await screen.findByText("There's no file on disk to track");
    expect(screen.getByRole("button", { name: "Upload a newer copy" })).toBeInTheDocument();
    expect(screen.queryByText("Write back to disk")).toBeNull();
  });

  it("hides Overwrite when the backend says overwriting is not allowed", async () => {
    const plan = { overwrite_allowed: true, source_path: "/data/clinic.xlsx", target_path: "/data/clinic (cleaned).xlsx", backup_path: null, is_csv: false, sheets_written: [], sheets_preserved: [], losses: {} };
    backend
      .on("GET", "/files/f1/tracking", { tracking_enabled: true, refresh_mode: "manual", status: null, last_checked_at: null, source_path: "/data/clinic.xlsx" })
      .on("GET", "/files/f1/writeback/plan?mode=beside", plan)
      .on("GET", "/files/f1/writeback/plan?mode=overwrite", json({ success: false, error: "Overwriting the original file is turned off for this file.", error_code: "overwrite_not_allowed", detail: { code: "overwrite_not_allowed" } }, { status: 409 }));
    renderAt("/files/f1?tab=tracking", workbook);
    await userEvent.click(await screen.findByRole("button", { name: "Overwrite original file" }));
    await screen.findByText("Overwriting the original file is turned off for this file.");
    expect(screen.queryByRole("button", { name: "Overwrite original file" })).toBeNull();
  });
});

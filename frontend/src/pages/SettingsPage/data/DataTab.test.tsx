import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { EXPERIENCE_KEY } from "../../../shared/experienceLevel";
import { installFakeBackend, ok, type FakeBackend } from "../../../test/fakeBackend";
import { elapse, fakeClock } from "../../../test/fakeTime";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { DataTab } from "../DataTab";

let backend: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend()
    .on("GET", "/projects", ok([{ id: "p1", name: "Survey" }]))
    .on("GET", "/projects/p1/glossary", ok([{ term: "EI", meaning: "Engineering Identity" }]))
    .on("GET", "/projects/p1/datasets", ok([{ id: "d1", display_name: "wave 1" }]))
    .on("GET", "/system/temp-size", ok({ size_mb: 3, file_count: 2 }))
    .on("GET", "/system/backups", ok({ backups: [] }))
    .on("GET", "/health", ok({}))
    .on("GET", "/settings/temp-retention", ok({ days: 7 }))
    .on("GET", "/settings/default-classification", ok({ default_classification: "collected" }))
    .on("GET", "/settings/dataset-history-mode", ok({ mode: "edit_in_place" }))
    .on("GET", "/settings/anomaly-finder", ok({ enabled: true, min_unique: 2, max_unique: 10, min_issue_score: 0 }))
    .on("GET", "/settings/processing-limits", ok({ profile_sample_rows: 1000, text_analysis_max_rows: 500, health_sample_rows: 2000 }));
});

function renderTab() {
  return renderWithProviders(<DataTab />);
}

describe("the data tab", () => {
  it("shows its sections in order, the Simple level without processing limits", async () => {
    renderTab();
    expect(await screen.findByText("Engineering Identity", { exact: false })).toBeInTheDocument();
    expect(await screen.findByText(/Current: 3 MB \(2 files\)\./)).toBeInTheDocument();
    const headings = screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent);
    expect(headings).toEqual([
      "Backup & Restore",
      "Project Glossary",
      "Project Portability",
      "Team Sync",
      "Maintenance",
      "Snapshot storage",
      "Backups & recovery",
      "Ingest defaults",
      "Suspect answers",
    ]);
    expect(screen.queryByLabelText(/Min unique values/)).toBeNull();
  });

  it("the Advanced level saves only the changed limit, and restores it when the save fails", async () => {
    localStorage.setItem(EXPERIENCE_KEY, "advanced");
    let fail = false;
    backend.on("POST", "/settings/processing-limits", () =>
      fail ? new Response(JSON.stringify({ detail: "no" }), { status: 422 }) : ok({}),
    );
    renderTab();
    const field = await screen.findByRole("spinbutton", { name: "Health stats sample rows" });
    await userEvent.type(field, "5");
    await waitFor(() => expect(backend.calls("POST", "/settings/processing-limits")).toHaveLength(1));
    expect(JSON.parse(String(backend.calls("POST", "/settings/processing-limits")[0].body))).toEqual({ health_sample_rows: 20005 });
    fail = true;
    await userEvent.type(field, "1");
    await waitFor(() => expect(field).toHaveValue(20005));
  });

  it("a backup started here follows its job to the saved path", async () => {
    backend
      .on("POST", "/system/export-backup", ok({ job_id: "j1", file_path: "/data/exports/a.zip", dest_path: "/data/exports/a.zip" }))
      .on(
        "GET",
        "/jobs/j1",
        ok({
          kind: "backup_export",
          status: "complete",
          progress: 100,
          result: { path: "/data/exports/b.zip", file_path: "/data/exports/b.zip", size_bytes: 4096, members: 3, tables: 2 },
        }),
      );
    fakeClock();
    renderTab();
    await userEvent.click(await screen.findByRole("button", { name: "Export Backup" }));
    // The job's first read waits a moment.
    await elapse(1_000);
    expect(await screen.findByText("Saved to /data/exports/b.zip")).toBeInTheDocument();
    // One button makes the backup file; the project section points to it.
    expect(screen.queryByRole("button", { name: "Back Up Everything" })).toBeNull();
    expect(screen.getAllByText(/use Export Backup/)).toHaveLength(2);
  });

  it("a glossary term the backend refuses shows its reason and keeps the fields", async () => {
    backend.on("POST", "/projects/p1/glossary", ok({ saved: false, reason: "That term exists already." }));
    renderTab();
    await userEvent.type(await screen.findByRole("textbox", { name: "Term (e.g. EI)" }), " EI ");
    const add = screen.getByRole("button", { name: "Add" });
    expect(add).toBeDisabled();
    await userEvent.type(screen.getByRole("textbox", { name: "What it means (e.g. Engineering Identity)" }), "x");
    await userEvent.click(add);
    expect(await screen.findByText("That term exists already.")).toBeInTheDocument();
    expect(JSON.parse(String(backend.calls("POST", "/projects/p1/glossary")[0].body))).toEqual({ term: "EI", meaning: "x" });
    expect(screen.getByRole("textbox", { name: "Term (e.g. EI)" })).toHaveValue(" EI ");
  });
});

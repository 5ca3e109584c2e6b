import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { FullReportExportButton } from "./FullReportExportButton";

let backend: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
  URL.createObjectURL = vi.fn(() => "blob:report");
  URL.revokeObjectURL = vi.fn();
});

it("asks for the report and warns, until dismissed, when sections are missing", async () => {
  backend.on(
    "POST",
    "/export/full-report",
    () =>
      new Response(new Blob(["%PDF-1.4"]), {
        headers: {
          "content-type": "application/pdf",
          "X-ORVEN-Report-Degraded": "1",
          "X-ORVEN-Report-Failed-Sections": `Summary,${encodeURIComponent("What Drives the Outcomes (outcome failed: score; grade)")}`,
        },
      }),
  );
  renderWithProviders(<FullReportExportButton datasetName="survey 2024" />);
  await userEvent.click(screen.getByRole("button", { name: "Export full report" }));
  await userEvent.click(screen.getByRole("menuitem", { name: "PDF" }));
  await userEvent.click(await screen.findByRole("button", { name: "Export PDF" }));
  // The toast breaks long names with zero-width spaces; the words are what count.
  const shown = () => (document.body.textContent ?? "").replace(/\u200b/g, "");
  await waitFor(() =>
    expect(shown()).toContain(
      'Saved survey_2024_full_report.pdf to your Downloads folder. 1 section could not be generated: Summary. The drivers of score, grade could not be generated. See "Report Notes" inside the report for what is missing.',
    ),
  );
  const body = JSON.parse(String(backend.calls("POST", "/export/full-report")[0].body));
  expect(body).toMatchObject({ dataset_name: "survey 2024", project_id: "", fmt: "pdf", save_to_disk: false, filename: "survey_2024_full_report.pdf" });
  expect(body.export_id).toMatch(/^[0-9a-f-]{8,}$/);
});

it("shows a failed Word export in its banner", async () => {
  backend.on("POST", "/export/full-report", new Response(JSON.stringify({ detail: "The report could not be written: disk full" }), { status: 422, headers: { "content-type": "application/json" } }));
  renderWithProviders(<FullReportExportButton datasetName="survey" />);
  await userEvent.click(screen.getByRole("button", { name: "Export full report" }));
  await userEvent.click(screen.getByRole("menuitem", { name: "Word (.docx)" }));
  await userEvent.click(await screen.findByRole("button", { name: "Export Word (.docx)" }));
  await waitFor(() => expect(screen.getByText("The report could not be written: disk full")).toBeInTheDocument());
});

const CHECK = { dataset: "survey", blocked: [], concerns: [], clear: [], unchecked: [] };

it("passes the export check first: a blocked dataset is never exported, a clear one is", async () => {
  backend.on("POST", "/export/defensibility", { ...CHECK, blocked: [{ id: "dua", title: "Agreement forbids sharing", detail: "The DUA says no.", source: "the data agreement" }] });
  const { unmount } = renderWithProviders(<FullReportExportButton datasetName="survey" datasetId="d1" />);
  await userEvent.click(screen.getByRole("button", { name: "Export full report" }));
  await userEvent.click(screen.getByRole("menuitem", { name: "PowerPoint" }));
  expect(await screen.findByText("What ORVEN has on record about this analysis. This export cannot be made.")).toBeInTheDocument();
  expect(screen.getByRole("button", { name: "Export PowerPoint" })).toBeDisabled();
  await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
  expect(backend.calls("POST", "/export/full-report")).toHaveLength(0);
  const check = JSON.parse(String(backend.calls("POST", "/export/defensibility")[0].body));
  expect(check).toMatchObject({ dataset_name: "survey", dataset_id: "d1", carries_rows: false });
  unmount();

  backend.on("POST", "/export/defensibility", CHECK);
  backend.on("POST", "/export/full-report", { file_path: "/data/exports/survey_full_report.pptx" });
  renderWithProviders(<FullReportExportButton datasetName="survey" datasetId="d1" />);
  await userEvent.click(screen.getByRole("button", { name: "Export full report" }));
  await userEvent.click(screen.getByRole("menuitem", { name: "PowerPoint" }));
  await userEvent.click(await screen.findByRole("button", { name: "Export PowerPoint" }));
  await waitFor(() => expect(backend.calls("POST", "/export/full-report")).toHaveLength(1));
  expect(JSON.parse(String(backend.calls("POST", "/export/full-report")[0].body))).toMatchObject({ fmt: "pptx", save_to_disk: true });
});

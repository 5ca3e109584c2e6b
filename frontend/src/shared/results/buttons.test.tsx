import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { AddToDashboardModal } from "./AddToDashboardModal";
import { applyBound, rangeStep } from "./RangeControl";
import { ResultsAddButtons } from "./ResultsAddButtons";
import { resultsDocument } from "./useResultsDocument";
import type { ResultTable } from "./resultsTypes";

const TABLE: ResultTable = { title: "Wait by clinic", citation: "", columns: ["Clinic", "Mean"], rows: [["north", "12.1"]], note: "" };
let backend: FakeBackend;

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("orven-active-project", "p1");
  backend = installFakeBackend();
});

describe("Add to Results", () => {
  it("keeps the table with the dataset's last change and saves it", async () => {
    let version = 0;
    backend.on("GET", "/projects/p1/results-document", { entries: [], version: 0 });
    backend.on("PUT", "/projects/p1/results-document", () => {
      version += 1;
      return new Response(JSON.stringify({ success: true, data: { saved: true, version } }), { headers: { "content-type": "application/json" } });
    });
    backend.on("GET", "/datasets/d1/history/last-changed", {
      last_change: { applied_at: "2026-01-01T00:00:00Z", sentence: "Removed 2 rows", rows_after: 8, op_id: "op9" },
    });
    renderWithProviders(<ResultsAddButtons table={TABLE} datasetName="survey" datasetId="d1" />);
    await userEvent.click(screen.getByRole("button", { name: "Add this to the Results document" }));
    expect(screen.getByRole("button", { name: "Add this to the Results document" })).toHaveTextContent("Added");
    await waitFor(() => {
      const last = backend.calls("PUT", "/projects/p1/results-document").at(-1);
      const body = JSON.parse(String(last?.body ?? "{}"));
      expect(body.entries?.[0]?.datasetState).toEqual({ step: "Removed 2 rows", rows: 8, opId: "op9", datasetId: "d1" });
    });
    expect(resultsDocument().getSnapshot().entries.map((e) => e.table.title)).toContain("Wait by clinic");
  });

  it("shows nothing without a table", () => {
    const { container } = renderWithProviders(<ResultsAddButtons table={null} datasetName="survey" />);
    expect(container.querySelector(".results-add-buttons")).toBeNull();
  });
});

describe("the add-to-dashboard dialog", () => {
  it("offers boards, refuses a full one, and adds a result through its override", async () => {
    backend.on("GET", "/dashboards", [
      { id: "b1", name: "Clinic", dataset_id: null, is_default: true, panel_count: 3 },
      { id: "b2", name: "Packed", dataset_id: null, is_default: false, panel_count: 24 },
    ]);
    const saved: unknown[] = [];
    renderWithProviders(
      <AddToDashboardModal
        projectId="p1"
        datasetName="survey"
        noun="result"
        onSave={async (choice) => {
          saved.push(choice);
          return { dashboardId: "b1", name: "Clinic" };
        }}
        onDone={(s) => saved.push(s)}
        onCancel={() => undefined}
      />,
    );
    const full = await screen.findByRole("radio", { name: /Packed/ });
    expect(full).toBeDisabled();
    expect(screen.getByText("Full (24 panels)")).toBeInTheDocument();
    const add = screen.getByRole("button", { name: "Add result" });
    expect(add).toBeDisabled();
    await userEvent.click(screen.getByRole("radio", { name: /Clinic/ }));
    await userEvent.click(add);
    await waitFor(() => expect(saved).toEqual([{ boardId: "b1" }, { dashboardId: "b1", name: "Clinic" }]));
  });

  it("without boards offers a new one, preselected", async () => {
    backend.on("GET", "/dashboards", []);
    renderWithProviders(<AddToDashboardModal projectId="p1" datasetName="survey" config={{ dataset_name: "survey", chart_type: "bar" }} onDone={() => undefined} onCancel={() => undefined} />);
    expect(await screen.findByText("You have no dashboards yet. Name one and this chart becomes its first panel.")).toBeInTheDocument();
    expect(screen.getByRole("radio", { name: "New dashboard" })).toBeChecked();
  });

  it("refuses a chart with more than two overlays", () => {
    backend.on("GET", "/dashboards", []);
    renderWithProviders(
      <AddToDashboardModal projectId="p1" datasetName="survey" config={{ dataset_name: "survey", chart_type: "line", overlays: [1, 2, 3] }} onDone={() => undefined} onCancel={() => undefined} />,
    );
    expect(screen.getByRole("alert")).toHaveTextContent("This chart has 3 overlay series. Dashboard tiles allow up to 2.");
  });
});

describe("the range control's rules", () => {
  it.each([
    ["low", 12, { low: 10, high: 10 }, "Lowest value 12 is above the highest (10), so it was set to 10."],
    ["high", 1, { low: 2, high: 2 }, "Highest value 1 is below the lowest (2), so it was set to 2."],
    ["high", 50, { low: 2, high: 50 }, "50 is outside the data (0 to 20), so it keeps everything on that side."],
    ["low", 3, { low: 3, high: 10 }, null],
  ] as const)("%s %s", (which, typed, want, message) => {
    const out = applyBound(which, typed, { low: 2, high: 10 }, 0, 20);
    expect(out.range).toEqual(want);
    expect(out.message).toBe(message);
  });
  it("steps by one on whole bounds, else a hundredth", () => {
    expect([rangeStep(0, 20), rangeStep(0, 2.5), rangeStep(1.5, 1.5)]).toEqual([1, 0.025, 1]);
  });
});

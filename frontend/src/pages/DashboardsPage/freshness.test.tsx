import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { panelDatasetId } from "./boardRules";
import DashboardsPage from "./DashboardsPage";
import { renderedPanel } from "../../test/dashboardPanels";

vi.mock("../../shared/charts/ChartView", () => ({ ChartView: ({ ariaLabel }: { ariaLabel: string }) => <div data-testid="chart" aria-label={ariaLabel} /> }));

describe("the dataset a panel was computed from", () => {
  it.each([
    [{ kind: "number", dataset_id: "d1" }, "d1"],
    [{ kind: "majority", majority: { dataset_id: "d2" } }, "d2"],
    [{ kind: "majority", majority: null }, null],
    [{ kind: "text", text: { body: "x" } }, null],
  ])("%j", (panel, id) => {
    expect(panelDatasetId(renderedPanel(panel))).toBe(id);
  });
});

describe("a board computed before the data changed", () => {
  let backend: FakeBackend;
  let lastChange: { applied_at: string; sentence: string } | null;
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    lastChange = null;
    const number = { id: "n1", kind: "number", title: "Average wait", origin: "user", layout: { w: 3, h: 2 }, number: { dataset_name: "visits", column: "wait", stat: "mean" } };
    backend = installFakeBackend();
    backend
      .on("GET", "/dashboards", ok([{ id: "b1", name: "Mine", dataset_id: null, is_default: true, panel_count: 1 }]))
      .on("GET", "/projects/p1/datasets", ok([{ id: "d1", display_name: "visits" }]))
      .on("GET", "/indicators", ok([]))
      .on("GET", "/enrichment/queue", ok([]))
      .on("GET", "/dashboards/b1", ok({ id: "b1", name: "Mine", dataset_id: null, is_default: true, used_llm: null, version: 1, panels: [number] }))
      .on("GET", "/dashboards/b1/render", ok({ panels: [{ ...number, hidden: false, error: null, value: 31.5, label: "Average wait", computed_at: "2026-03-01T10:00:00Z", source: "live", dataset_id: "d1" }] }))
      .on("GET", "/datasets/d1/history/last-changed", () => ok({ last_change: lastChange }));
  });

  it("says nothing while the data is unchanged", async () => {
    renderWithProviders(<DashboardsPage activeProject="p1" activeDataset={null} />, { route: "/dashboards" });
    expect(await screen.findByText("31.5")).toBeInTheDocument();
    await waitFor(() => expect(backend.calls("GET", "/datasets/d1/history/last-changed").length).toBeGreaterThan(0));
    expect(screen.queryByText(/^Data has changed since this was computed/)).toBeNull();
  });

  it("notices a later change on focus and refreshes the board quietly", async () => {
    renderWithProviders(<DashboardsPage activeProject="p1" activeDataset={null} />, { route: "/dashboards" });
    expect(await screen.findByText("31.5")).toBeInTheDocument();
    lastChange = { applied_at: "2026-03-01T11:00:00Z", sentence: "Removed 3 rows." };
    window.dispatchEvent(new Event("focus"));
    expect(await screen.findByText(/^Data has changed since this was computed/)).toBeInTheDocument();
    const renders = backend.calls("GET", "/dashboards/b1/render").length;
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(backend.calls("GET", "/dashboards/b1/render").length).toBe(renders + 1));
    expect(screen.queryByText("Loading dashboard… This can take a moment on a large dataset.")).toBeNull();
  });
});

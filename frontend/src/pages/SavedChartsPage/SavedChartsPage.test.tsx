import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import SavedChartsPage from "./SavedChartsPage";

vi.mock("../../shared/charts/ChartView", () => ({ ChartView: () => <div data-testid="preview" /> }));

let backend: FakeBackend;
const chart = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  dataset_name: "visits",
  dataset_id: "d1",
  config: { chart_type: "bar", x: "clinic", agg: "count" },
  config_version: 1,
  status: "ok",
  missing_columns: [],
  type_changed_columns: [],
  updated_at: null,
  ...extra,
});

beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
  backend.on("POST", "/charts/build", ok({ mark: "bar", orven_meta: {} }));
});

describe("the saved charts page", () => {
  it("lists the charts with their previews and statuses, and deletes after confirmation", async () => {
    let list = [chart("c1", "Waits"), chart("c2", "Gone", { status: "dataset_not_found" }), chart("c3", "Changed", { status: "columns_missing", missing_columns: ["x", "y"] })];
    backend.on("GET", "/saved-charts", () => ok(list)).on("DELETE", "/saved-charts/c1", () => {
      list = list.filter((c) => c.id !== "c1");
      return ok({ id: "c1" });
    });
    renderWithProviders(<SavedChartsPage activeProject="p1" activeDataset="visits" />, { route: "/saved-charts" });
    const card = await screen.findByRole("article", { name: "Waits" });
    await within(card).findByTestId("preview");
    expect(screen.getByText("Dataset not found")).toBeInTheDocument();
    expect(screen.getByText("2 columns missing")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Open Gone" })).toBeDisabled();
    expect(backend.calls("POST", "/charts/build")).toHaveLength(1);
    await userEvent.click(within(card).getByRole("button", { name: "Delete" }));
    await userEvent.click(within(screen.getByRole("dialog", { name: "Delete saved chart" })).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByRole("article", { name: "Waits" })).toBeNull());
  });

  it("says so when there is no project or no chart yet", async () => {
    const { unmount } = renderWithProviders(<SavedChartsPage activeProject={null} />, { route: "/saved-charts" });
    expect(screen.getByText("Open a project to see its saved charts.")).toBeInTheDocument();
    unmount();
    backend.on("GET", "/saved-charts", ok([]));
    renderWithProviders(<SavedChartsPage activeProject="p1" activeDataset="visits" />, { route: "/saved-charts" });
    expect(await screen.findByText("No saved charts yet")).toBeInTheDocument();
  });
});

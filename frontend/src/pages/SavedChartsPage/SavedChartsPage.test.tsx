import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import SavedChartsPage, { overviewBlock } from "./SavedChartsPage";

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

describe("putting a saved chart on a dashboard", () => {
  it.each([
    ["a chart with its dataset id", chart("c1", "A"), null, null],
    ["a chart found by its dataset name", chart("c1", "A", { dataset_id: null }), ["visits"], null],
    ["a chart whose dataset name matches none", chart("c1", "A", { dataset_id: null }), ["other"], "Couldn't match this chart to one of your project's datasets."],
    ["a chart whose dataset is gone", chart("c1", "A", { status: "dataset_not_found" }), ["visits"], "Dataset not found"],
  ])("blocks Add to overview for %s only when it cannot be matched", (_name, c, names, blocked) => {
    expect(overviewBlock(c as never, names)).toBe(blocked);
  });

  it("adds to the dataset's overview board and says where, or the board's absence", async () => {
    const config = { chart_type: "bar", x: "clinic", agg: "count", conditions: [{ column: "clinic", op: "eq", value: "o'neil" }] };
    backend
      .on("GET", "/saved-charts", ok([chart("c1", "Waits", { config }), chart("c2", "Ages", { dataset_id: "d2" })]))
      .on("GET", "/projects/p1/datasets", ok([{ id: "d1", display_name: "visits" }]))
      .on("GET", "/dashboards", ok([{ id: "b1", name: "Visits overview", dataset_id: "d1", is_default: false, panel_count: 1 }]))
      .on("POST", "/dashboards/b1/panels", ok({ id: "b1", name: "Visits overview", panels: [] }));
    renderWithProviders(<SavedChartsPage activeProject="p1" activeDataset="visits" />, { route: "/saved-charts" });
    const card = await screen.findByRole("article", { name: "Waits" });
    await userEvent.click(within(card).getByRole("button", { name: "Add to overview" }));
    expect(await screen.findByText('Added "Waits" to Visits overview.')).toBeInTheDocument();
    const sent = JSON.parse(String(backend.calls("POST", "/dashboards/b1/panels")[0].body));
    expect(sent.panel).toEqual({ kind: "chart", title: "Waits", chart: expect.objectContaining({ dataset_name: "visits", chart_type: "bar", x: "clinic", agg: "count", conditions: config.conditions }), layout: { w: 6, h: 4 } });
    await userEvent.click(within(screen.getByRole("article", { name: "Ages" })).getByRole("button", { name: "Add to overview" }));
    expect(await screen.findByText("This dataset doesn't have an Overview dashboard yet.")).toBeInTheDocument();
    expect(backend.calls("POST", "/dashboards/b1/panels")).toHaveLength(1);
  });

  it("adds to a new board through the dashboard dialog", async () => {
    backend
      .on("GET", "/saved-charts", ok([chart("c1", "Waits")]))
      .on("GET", "/dashboards", ok([]))
      .on("POST", "/dashboards", ok({ id: "b9", name: "Paper", panels: [] }));
    renderWithProviders(<SavedChartsPage activeProject="p1" activeDataset="visits" />, { route: "/saved-charts" });
    const card = await screen.findByRole("article", { name: "Waits" });
    await userEvent.click(within(card).getByRole("button", { name: "Add to dashboard" }));
    await userEvent.type(await screen.findByPlaceholderText("Dashboard name"), "Paper");
    await userEvent.click(screen.getByRole("button", { name: "Add chart" }));
    expect(await screen.findByText("Added to Paper")).toBeInTheDocument();
    const sent = JSON.parse(String(backend.calls("POST", "/dashboards")[0].body));
    expect(sent).toMatchObject({ project_id: "p1", name: "Paper", panels: [{ chart: { dataset_name: "visits", chart_type: "bar", x: "clinic" } }] });
    expect(localStorage.getItem("orven-last-dashboard-p1-d1")).toBe("b9");
  });
});

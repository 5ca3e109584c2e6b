import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setPendingAction } from "../../shared/pendingAction";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import { HANDOVER_KEY } from "../../shared/results/dashboardRequests";
import ChartsPage from "./ChartsPage";

// The chart view loads the drawing library lazily; the page's logic is what is tested here.
vi.mock("../../shared/charts/ChartView", () => ({
  ChartView: ({ spec }: { spec: { title?: { text?: string } } }) => <div data-testid="chart">{spec.title?.text ?? "chart"}</div>,
}));

let backend: FakeBackend;
const HEALTH = {
  score: 90,
  grade: "A",
  row_count: 50,
  sampled: false,
  dataset_id: "d1",
  columns: [
    { name: "age", kind: "number", analysed_as: "numeric", unique: 40 },
    { name: "wait", kind: "number", analysed_as: "numeric", unique: 45 },
    { name: "clinic", kind: "text", analysed_as: "categorical", unique: 3 },
  ],
};

const builds = () => backend.calls("POST", "/charts/build").map((r) => JSON.parse(String(r.body)));

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  backend = installFakeBackend();
  backend.on("GET", "/data-health", ok(HEALTH)).on("POST", "/charts/build", (req) => {
    const body = JSON.parse(String(req.body));
    return ok({ title: { text: `${body.chart_type}:${body.x}:${body.y}` }, mark: "point", orven_meta: { row_count: 50, total_rows: 50 } });
  });
});

const render = () => renderWithProviders(<ChartsPage activeProject="p1" activeDataset="visits" />, { route: "/charts" });

describe("loading a configuration", () => {
  it("starts from the default chart of the columns and keeps each change per dataset", async () => {
    render();
    expect(await screen.findByTestId("chart")).toHaveTextContent("scatter:age:wait");
    await userEvent.click(screen.getByRole("button", { name: "Histogram" }));
    await waitFor(() => expect(screen.getByTestId("chart")).toHaveTextContent("histogram:age:"));
    expect(JSON.parse(localStorage.getItem("orven-charts-config-visits")!).chart_type).toBe("histogram");
  });

  it("prefers a hand-over to the stored configuration and takes its saved id", async () => {
    localStorage.setItem("orven-charts-config-visits", JSON.stringify({ chart_type: "bar", x: "clinic", agg: "count" }));
    setPendingAction("charts", { chart_type: "box", x: "clinic", y: "wait", _savedChartId: "s9" });
    render();
    expect(await screen.findByTestId("chart")).toHaveTextContent("box:clinic:wait");
    expect(screen.getByRole("button", { name: "Save as new" })).toBeInTheDocument();
  });

  it("reconciles a stored configuration whose column is gone", async () => {
    localStorage.setItem("orven-charts-config-visits", JSON.stringify({ chart_type: "line", x: "gone", y: "wait" }));
    render();
    expect(await screen.findByTestId("chart")).toHaveTextContent("scatter:age:wait");
  });
});

describe("building", () => {
  it("sends every field with the dataset and shows the reply's error", async () => {
    backend.on("POST", "/charts/build", json({ success: false, error: "The dataset has no column named zz.", error_code: "unknown_column" }, { status: 422 }));
    render();
    expect(await screen.findByText("The dataset has no column named zz.")).toBeInTheDocument();
    expect(builds()[0]).toMatchObject({ dataset_name: "visits", dataset_id: "d1", chart_type: "scatter", x: "age", y: "wait", conditions: [] });
    expect(builds()[0].opts).toMatchObject({ bins: 20, height: 360, overlays: [] });
  });

  it("shows the newest reply when an older one answers last", async () => {
    let release: (r: Response) => void = () => undefined;
    backend.on("POST", "/charts/build", (req, n) => {
      const body = JSON.parse(String(req.body));
      const reply = ok({ title: { text: `${body.chart_type}` }, mark: "point", orven_meta: {} });
      if (n === 0) return new Promise<Response>((r) => (release = () => r(reply)));
      return reply;
    });
    fakeClock();
    render();
    await waitFor(() => expect(builds()).toHaveLength(1));
    await userEvent.click(screen.getByRole("button", { name: "Histogram" }));
    expect(await screen.findByTestId("chart")).toHaveTextContent("histogram");
    release(new Response());
    // The older reply is read and handled well within a second of the page's time.
    await elapse(1000);
    expect(screen.getByTestId("chart")).toHaveTextContent("histogram");
  });

  it("does not build a line chart without Y", async () => {
    localStorage.setItem("orven-charts-config-visits", JSON.stringify({ chart_type: "bar", x: "clinic", agg: "count" }));
    render();
    expect(await screen.findByTestId("chart")).toHaveTextContent("bar:clinic:");
    await userEvent.click(screen.getByRole("button", { name: "Line" }));
    expect(await screen.findByText("Pick a quick-start above, or choose an X and Y column to generate a figure.")).toBeInTheDocument();
    expect(builds()).toHaveLength(1);
  });
});

describe("saving", () => {
  it("saves a new chart with its configuration and then offers Save and Save as new", async () => {
    backend.on("POST", "/saved-charts", ok({ id: "n1", name: "Waits" }));
    render();
    await screen.findByTestId("chart");
    await userEvent.click(screen.getByRole("button", { name: "Save chart" }));
    const name = screen.getByPlaceholderText("Chart name");
    await userEvent.clear(name);
    await userEvent.type(name, "Waits");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByRole("button", { name: "Save as new" });
    const sent = JSON.parse(String(backend.calls("POST", "/saved-charts")[0].body));
    expect(sent).toMatchObject({ project_id: "p1", name: "Waits", dataset_name: "visits", dataset_id: "d1", config: { chart_type: "scatter", x: "age" } });
  });
});

describe("downloads", () => {
  it("asks the data agreement before the chart definition leaves, and shows its refusal", async () => {
    backend.on("GET", "/charts/data-agreement", ok({ refusal: "The agreement keeps these rows inside ORVEN." }));
    render();
    await screen.findByTestId("chart");
    await userEvent.click(screen.getByRole("button", { name: "Spec JSON" }));
    expect(await screen.findByText("The agreement keeps these rows inside ORVEN.")).toBeInTheDocument();
    expect(backend.requests.some((r) => r.path.startsWith("/charts/data-agreement?dataset_id=d1&project_id=p1"))).toBe(true);
  });
});

describe("dashboards", () => {
  it("adds the drawn chart, its row filter included, to a chosen board from the toolbar", async () => {
    const filter = [{ column: "clinic", op: "eq", value: "north" }];
    localStorage.setItem("orven-charts-config-visits", JSON.stringify({ chart_type: "scatter", x: "age", y: "wait", conditions: filter }));
    backend
      .on("GET", "/dashboards", ok([{ id: "b1", name: "Clinics", dataset_id: "d1", is_default: true, panel_count: 2 }]))
      .on("POST", "/dashboards/b1/panels", ok({ id: "b1", name: "Clinics", panels: [] }));
    render();
    await screen.findByTestId("chart");
    await userEvent.click(screen.getByRole("button", { name: "Add to dashboard" }));
    await userEvent.click(await screen.findByRole("radio", { name: /Clinics/ }));
    await userEvent.click(screen.getByRole("button", { name: "Add chart" }));
    expect(await screen.findByText("Added to Clinics")).toBeInTheDocument();
    const sent = JSON.parse(String(backend.calls("POST", "/dashboards/b1/panels")[0].body));
    expect(sent.panel.chart).toMatchObject({ dataset_name: "visits", chart_type: "scatter", x: "age", y: "wait", conditions: filter });
    expect(sent.panel.title).toBe("wait by age");
    expect(localStorage.getItem("orven-last-dashboard-p1-d1")).toBe("b1");
  });

  it("edits a dashboard tile handed over: its chart wins, the chart actions hide, and saving returns", async () => {
    localStorage.setItem("orven-charts-config-visits", JSON.stringify({ chart_type: "bar", x: "clinic", agg: "count" }));
    const tile = { dataset_name: "visits", chart_type: "box", x: "clinic", y: "wait" };
    sessionStorage.setItem(HANDOVER_KEY, JSON.stringify({ returnTo: "/dashboards", datasetName: "visits", startedAt: 1, editTarget: { dashboardId: "b1", panelId: "t2", config: tile } }));
    const board = { id: "b1", name: "Clinics", version: 7, panels: [{ id: "t1", chart: { chart_type: "bar" } }, { id: "t2", chart: tile }] };
    backend.on("GET", "/dashboards/b1", ok(board)).on("PUT", "/dashboards/b1", ok(board));
    render();
    expect(await screen.findByTestId("chart")).toHaveTextContent("box:clinic:wait");
    expect(screen.getByText("Editing a dashboard tile.")).toBeInTheDocument();
    for (const hidden of ["Add to dashboard", "Spec JSON", "Apply to other columns", "Download PNG"]) {
      expect(screen.queryByRole("button", { name: hidden })).not.toBeInTheDocument();
    }
    await userEvent.click(screen.getByRole("button", { name: "Violin" }));
    await waitFor(() => expect(screen.getByTestId("chart")).toHaveTextContent("violin:clinic:wait"));
    await userEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(routerLocation().pathname).toBe("/dashboards"));
    const sent = JSON.parse(String(backend.calls("PUT", "/dashboards/b1")[0].body));
    expect(sent.expected_version).toBe(7);
    expect(sent.panels.map((p: { id: string; chart: { chart_type: string } }) => [p.id, p.chart.chart_type])).toEqual([
      ["t1", "bar"],
      ["t2", "violin"],
    ]);
    expect(sessionStorage.getItem(HANDOVER_KEY)).toBeNull();
  });
});

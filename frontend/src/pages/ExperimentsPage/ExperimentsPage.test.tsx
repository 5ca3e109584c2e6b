import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import ExperimentsPage from "./ExperimentsPage";

vi.mock("../../shared/charts/ChartView", () => ({ ChartView: () => <div data-testid="chart" /> }));

let backend: FakeBackend;
let designed = false;

const experiment = {
  id: "e1",
  name: "Yield",
  outcome_column: "yield",
  direction: "maximize",
  outcome_levels: null,
  factors: [{ column: "temp", kind: "numeric", low: 150, high: 250 }],
  constants: [],
  trials: [],
  best: null,
  trajectory: [],
  constraints: [],
  n_trials: 0,
  n_warm_start_rows: 0,
  n_runs_total: 0,
  n_runs_listed: 0,
  updated_at: new Date().toISOString(),
};

function route(observational: boolean) {
  backend
    .on("GET", "/experiments/gate", ok({ observational, unit_column: observational ? "respondent_id" : null }))
    .on("GET", "/experiments/gate/designed-runs", () => ok({ designed }))
    .on("PUT", "/experiments/gate/designed-runs", (req) => {
      designed = (JSON.parse(String(req.body)) as { designed: boolean }).designed;
      return ok({ designed });
    })
    .on("GET", "/experiments", ok({ experiments: [experiment] }))
    .on("GET", "/experiments/e1", ok(experiment));
}

const page = () => renderWithProviders(<ExperimentsPage activeProject="p1" activeDataset="runs" />, { route: "/experiments" });

beforeEach(() => {
  designed = false;
  backend = installFakeBackend();
});

describe("the experiments page", () => {
  it("shows only the gate for observational rows until declared; the declaration survives a reload, the bypass does not", async () => {
    route(true);
    const first = page();
    expect(await screen.findByText(/Each row here looks like one "respondent_id"/)).toBeInTheDocument();
    expect(screen.queryByRole("tablist")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "I am planning a new experiment anyway" }));
    expect(await screen.findByRole("tablist", { name: "Experiment mode" })).toBeInTheDocument();
    first.unmount();
    const second = page();
    expect(await screen.findByText("Experiments plans runs you control")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "These rows are runs of a designed experiment" }));
    expect(await screen.findByText(/You told ORVEN these rows are runs of a designed experiment/)).toBeInTheDocument();
    second.unmount();
    page();
    expect(await screen.findByRole("tablist")).toBeInTheDocument();
    expect(screen.queryByText("Experiments plans runs you control")).toBeNull();
  });

  it("sends one cancel when leaving an experiment while importance is still ranking", async () => {
    route(false);
    backend.on("GET", "/experiments/e1/importance", () => new Promise<Response>(() => {}));
    page();
    await userEvent.click(await screen.findByRole("button", { name: "Open Yield" }));
    expect(await screen.findByText("Ranking factors…")).toBeInTheDocument();
    const asked = backend.requests.filter((r) => r.path.startsWith("/experiments/e1/importance"));
    expect(asked).toHaveLength(1);
    const requestId = new URL(asked[0].path, "http://x").searchParams.get("request_id");
    await userEvent.click(screen.getByRole("button", { name: "All experiments" }));
    await waitFor(() => expect(backend.requests.filter((r) => r.method === "POST" && r.path.startsWith("/experiments/importance/cancel/"))).toHaveLength(1));
    const cancel = backend.requests.find((r) => r.path.startsWith("/experiments/importance/cancel/"))!;
    expect(cancel.path).toBe(`/experiments/importance/cancel/${requestId}`);
  });

  it("refuses a run outside the factor's range with the range in the text, and records nothing", async () => {
    route(false);
    backend.on("GET", "/experiments/e1/importance", ok({ importances: [], method: "fANOVA", n_trials: 0, n_ranked: 0, n_observed: 0, sampled: false, insufficient_data: true, message: "Ranking factors needs at least 3 recorded runs; this experiment has 0." }));
    page();
    await userEvent.click(await screen.findByRole("button", { name: "Open Yield" }));
    await userEvent.click(await screen.findByRole("button", { name: "Record a run I did myself" }));
    const form = screen.getByRole("form", { name: "Add a run" });
    await userEvent.type(form.querySelector("input")!, "300");
    await userEvent.type(screen.getAllByRole("textbox").at(-1)!, "5");
    await userEvent.click(screen.getByRole("button", { name: "Save result" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("temp is above the range you set (250).");
    expect(backend.requests.filter((r) => r.method === "POST" && r.path === "/experiments/e1/trials")).toHaveLength(0);
  });
});

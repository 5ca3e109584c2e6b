import { screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { GroupsThatStandOutPanel } from "./GroupsThatStandOutPanel";

const finding = (id: string, target: string, value: string) => ({
  id,
  kind: "subgroup_deviation",
  target,
  conditions: [{ column: "region", op: "=", value, label: `region = ${value}` }],
  group_size: 300,
  population_size: 1000,
  group_stat: 0.3,
  rest_stat: 0.2,
  stat_label: "rate",
  effect_size: 0.1,
  p_adjusted: 0.01,
  severity: 0.5,
});

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
});

describe("Groups that stand out", () => {
  it("lists the automatic groups of the chosen outcome with their correction", async () => {
    backend.on("GET", "/signal/discover/cached", ok({ status: "done", findings: [finding("a", "readmitted", "south"), finding("b", "cost", "east")], meta: { n_tested: 120, n_evaluated: 80 } }));
    renderWithProviders(<GroupsThatStandOutPanel dataset="ward" target="readmitted" />);
    expect(await screen.findByText("region = south")).toBeInTheDocument();
    expect(screen.queryByText("region = east")).toBeNull();
    expect(screen.getByText("increase by 50% (20% to 30%)")).toBeInTheDocument();
    expect(screen.getByText(/p-values adjusted for 120 subgroups searched/)).toBeInTheDocument();
  });

  it("says when no search has run yet", async () => {
    backend.on("GET", "/signal/discover/cached", ok({ status: "unavailable" }));
    renderWithProviders(<GroupsThatStandOutPanel dataset="ward" />);
    expect(await screen.findByText("ORVEN has not searched this file for groups yet. Open Patterns to run a search.")).toBeInTheDocument();
  });
});

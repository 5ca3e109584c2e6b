import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { installFakeBackend, ok } from "../../test/fakeBackend";
import { needsRepin, pinnedStaleText, severityLabel } from "./boardRules";
import { FindingCard, pairNumbers, pinnedPair, SignalCard } from "./PinnedCards";

const rel = () => "2 hours ago";

describe("pinned snapshot wording", () => {
  it.each([
    [0.7, "High severity"],
    [0.69, "Medium severity"],
    [0.4, "Medium severity"],
    [0.39, "Low severity"],
    [null, "Low severity"],
  ])("severity %s reads %s", (s, label) => {
    expect(severityLabel(s)).toBe(label);
  });

  it.each([
    [{ sentence: "Removed 3 rows.", applied_at: "t" }, "Data has changed since this pattern was pinned: Removed 3 rows (2 hours ago)"],
    [{ sentence: "Converted -99 to missing in Age", applied_at: "t" }, "Data has changed since this pattern was pinned: Converted -99 to missing in Age (2 hours ago)"],
    [null, "Data has changed since this pattern was pinned"],
  ])("%j", (change, text) => {
    expect(pinnedStaleText("pattern", change, rel)).toBe(text);
  });

  it.each([
    [{ insight_type: "chi_square", effect_measure: null }, true],
    [{ insight_type: "anova", effect_measure: undefined }, true],
    [{ insight_type: "chi_square", effect_measure: "cramers_v" }, false],
    [{ insight_type: "pearson", effect_measure: null }, false],
  ])("%j needs a re-pin: %s", (f, want) => {
    expect(needsRepin(f)).toBe(want);
  });

  it("writes a pair's numbers", () => {
    expect(pairNumbers({ p_adjusted: 0.0004, n: 1200, effect: 0.31, effect_measure: "cramers_v" })).toBe(`p < .001 · n = ${(1200).toLocaleString()} · cramers v = 0.31`);
  });
});

describe("pinned cards", () => {
  const finding = {
    id: "f",
    kind: "subgroup_deviation",
    headline: "Cost is higher when site is north",
    target: "cost",
    conditions: [{ column: "site", op: "=", value: "north", label: "site is north" }],
    group_size: 90,
    population_size: 400,
    group_stat: 28,
    rest_stat: 20,
    stat_label: "mean",
    effect_size: 1.2,
    p_adjusted: 0.001,
    severity: 0.75,
    sibling_context: { attribute: "site", values: [], localized: true },
    detail: "North's costs stay higher in both halves of the data.",
  };

  it("draws a pattern with its severity, chips, why and stale line", async () => {
    render(
      <MemoryRouter>
        <SignalCard signal={{ finding }} stale lastChange={{ sentence: "Removed 3 rows.", applied_at: new Date().toISOString() }} />
      </MemoryRouter>,
    );
    expect(screen.getByText("High severity")).toBeInTheDocument();
    expect(screen.getByText("Cost is higher when site is north")).toBeInTheDocument();
    expect(screen.getByText("Only this group")).toBeInTheDocument();
    expect(screen.getByLabelText("above")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Explore these rows →" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "▼ why" }));
    expect(screen.getByText(finding.detail)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "▲ less" })).toBeInTheDocument();
    expect(screen.getByText(/^Data has changed since this pattern was pinned: Removed 3 rows \(/)).toBeInTheDocument();
  });

  it.each([
    [<SignalCard signal={{ withheld: true, withheld_notice: "This pattern is withheld." }} />, "This pattern is withheld."],
    [<FindingCard finding={{ withheld: true, withheld_notice: "This finding is withheld." }} />, "This finding is withheld."],
  ])("a withheld snapshot shows only its notice %#", (ui, text) => {
    const { container } = render(<MemoryRouter>{ui}</MemoryRouter>);
    expect(container.textContent).toBe(text);
  });

  it("draws a pair with its test, columns and the re-pin note", () => {
    render(<FindingCard finding={{ description: "Region goes with plan", insight_type: "chi_square", col_a: "region", col_b: "plan", p_adjusted: 0.01, n: 300 }} />);
    expect(screen.getByText("chi square")).toBeInTheDocument();
    expect(screen.getByText("region × plan")).toBeInTheDocument();
    expect(screen.getByText("p = .010 · n = 300")).toBeInTheDocument();
    expect(screen.getByText("Pinned before effect sizes were kept. Re-pin to see one.")).toBeInTheDocument();
  });

  it.each([
    [{ withheld: true, withheld_notice: "Too few rows.", description: "hidden" }, { withheld: true, withheld_notice: "Too few rows." }],
    [
      { description: "Region goes with plan", col_a: "region", col_b: 7, p_adjusted: "0.01", n: 300, effect: 0.2, effect_measure: "cramers_v", extra: [1] },
      { title: null, description: "Region goes with plan", insight_type: null, col_a: "region", col_b: null, p_adjusted: null, n: 300, effect: 0.2, effect_measure: "cramers_v" },
    ],
  ])("reads a pinned pair field by field, a field of another type as absent %#", (body, pair) => {
    expect(pinnedPair(body)).toEqual(pair);
  });

  it("analyses the group in its own dataset: opens it, sets the filter and goes to Statistics", async () => {
    const backend = installFakeBackend();
    backend
      .on("GET", "/scope/clinic", ok({ active: false }))
      .on("PUT", "/scope/clinic", ok({ n: 90 }));
    const open = vi.fn();
    render(
      <MemoryRouter initialEntries={["/dashboards"]}>
        <Routes>
          <Route path="/dashboards" element={<SignalCard signal={{ finding, dataset_id: "d2", dataset_name: "clinic" }} activeDataset="visits" setActiveDataset={open} />} />
          <Route path="/describe" element={<p>Statistics</p>} />
        </Routes>
      </MemoryRouter>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Analyse this group →" }));
    expect(await screen.findByText("Statistics")).toBeInTheDocument();
    expect(open).toHaveBeenCalledWith("clinic");
    expect(JSON.parse(String(backend.calls("PUT", "/scope/clinic")[0].body))).toMatchObject({ dataset_id: "d2", conditions: [{ column: "site", op: "eq", value: "north" }], target_column: "cost" });
  });
});

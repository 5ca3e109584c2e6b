import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeBackend } from "../../../test/fakeBackend";
import { renderWithProviders } from "../../../test/renderWithProviders";
import { parseAgeBand } from "./standardisePanel";
import { installTestsTabBackend } from "../../../test/statsTabBackend";
import { TestsTab } from "./TestsTab";

// These screens draw no chart (test/noCharts.ts).
vi.mock("recharts", () => import("../../../test/noCharts"));

const COLUMNS = [
  { name: "band", dtype: "VARCHAR", summarised_as: "categorical", count: 40, unique: 3 },
  { name: "deaths", dtype: "DOUBLE", summarised_as: "numeric", count: 40, unique: 30 },
  { name: "pop", dtype: "DOUBLE", summarised_as: "numeric", count: 40, unique: 30 },
];

let backend: FakeBackend;
beforeEach(() => {
  backend = installTestsTabBackend();
  backend.on("GET", "/janitor/column-values", { column: "band", values: ["0-14", "15-64", "older people"] });
});

const tab = () => <TestsTab dataset="rates" datasetId="d1" columns={COLUMNS} initialTest="epi_standardize" initialPrefill={null} />;

describe("the age-standardised rate", () => {
  it.each([
    ["18-24", { from: 18, to: 24 }],
    ["25 to 34", { from: 25, to: 34 }],
    ["65+", { from: 65, to: null }],
    ["85 and over", { from: 85, to: null }],
    ["0", { from: 0, to: 0 }],
    ["40-30", null],
    ["adults", null],
  ])("reads the band %j", (label, want) => {
    expect(parseAgeBand(label)).toEqual(want);
  });

  it("sends the counts form with the chosen standard and shows the bands", async () => {
    backend.on("POST", "/stats/epi-standardize", {
      form: "counts", per: 100000, rate: 212.5, ci: [190.1, 236.7], p_value: null, caveats: [], checks: [], assumptions: [], scope: null,
      bands: [{ band: "0-4", count: 3, population: 1000, crude_rate: 300, weight: 0.0886 }], method: "Direct standardisation; gamma interval (Fay & Feuer 1997)",
      reference: { id: "who_2000_2025", label: "WHO World Standard Population 2000-2025 (21 age groups)", source: "Ahmad OB et al." },
    });
    renderWithProviders(tab());
    await userEvent.selectOptions(await screen.findByLabelText("Age band"), "band");
    await userEvent.selectOptions(screen.getByLabelText("Count"), "deaths");
    await userEvent.selectOptions(screen.getByLabelText("Population"), "pop");
    await userEvent.selectOptions(screen.getByLabelText("Choose a reference population"), "who_2000_2025");
    await userEvent.click(screen.getByRole("button", { name: "Compute standardised rate" }));
    const result = await screen.findByRole("region", { name: "standardised rate result" });
    expect(result).toHaveTextContent("Standardised rate = 212.5 per 100,000 (95% CI 190.1 to 236.7).");
    expect(result).toHaveTextContent("Reference population: WHO World Standard Population 2000-2025 (21 age groups) (Ahmad OB et al.)");
    expect(JSON.parse(String(backend.calls("POST", "/stats/epi-standardize")[0].body))).toMatchObject({ band_col: "band", count_col: "deaths", population_col: "pop", reference: "who_2000_2025" });
  });

  it("refuses own proportions that are all zero and names unreadable bands when collapsing", async () => {
    renderWithProviders(tab());
    await userEvent.selectOptions(await screen.findByLabelText("Each row is"), "respondents");
    await userEvent.selectOptions(screen.getByLabelText("Age band"), "band");
    await userEvent.selectOptions(screen.getByLabelText("Outcome (0 = no, 1 = yes)"), "deaths");
    await userEvent.selectOptions(screen.getByLabelText("Standard"), "own");
    for (const b of ["0-14", "15-64", "older people"]) await userEvent.type(await screen.findByLabelText(b), "0");
    expect(screen.getByText("At least one proportion must be above 0.")).toBeInTheDocument();
    const button = screen.getByRole("button", { name: "Compute standardised rate" });
    expect(button).toBeDisabled();
    await userEvent.selectOptions(screen.getByLabelText("Standard"), "collapse");
    expect(await screen.findByText(/Cannot read these age bands as ages: older people\./)).toBeInTheDocument();
    expect(screen.getByLabelText("15-64: from age")).toHaveValue(15);
    expect(button).toBeDisabled();
    await userEvent.type(screen.getByLabelText("older people: from age"), "65");
    expect(button).toBeEnabled();
  });

  it.each([
    ["own", async () => {
      for (const [b, share] of [["0-14", "3"], ["15-64", "2"], ["older people", "1"]]) await userEvent.type(await screen.findByLabelText(b), share);
      await userEvent.type(screen.getByLabelText("Source of these proportions (for your citation, optional)"), "Census 2021");
    }, {
      reference: { label: "Your own standard population", source: "Census 2021", bands: [{ band: "0-14", proportion: 3 }, { band: "15-64", proportion: 2 }, { band: "older people", proportion: 1 }] },
    }],
    ["collapse", async () => {
      await userEvent.type(await screen.findByLabelText("older people: from age"), "65");
    }, {
      reference: "us_2000",
      reference_collapse: [{ band: "0-14", from_age: 0, to_age: 14 }, { band: "15-64", from_age: 15, to_age: 64 }, { band: "older people", from_age: 65, to_age: null }],
    }],
  ])("sends one person per row against the standard chosen as %s", async (mode, fill, sent) => {
    backend.on("POST", "/stats/epi-standardize", {
      form: "respondents", per: 100000, rate: 1250, ci: null, p_value: null, caveats: [], checks: [], assumptions: [], scope: null, method: "Direct standardisation of the share with the outcome; point estimate only",
      bands: [{ band: "0-14", people: 10, total_weight: 10, rate: 1000, weight: 0.5 }],
      reference: { id: mode, label: "Your own standard population", source: null },
    });
    renderWithProviders(tab());
    await userEvent.selectOptions(await screen.findByLabelText("Each row is"), "respondents");
    await userEvent.selectOptions(screen.getByLabelText("Age band"), "band");
    await userEvent.selectOptions(screen.getByLabelText("Outcome (0 = no, 1 = yes)"), "deaths");
    await userEvent.selectOptions(screen.getByLabelText("Standard"), mode);
    await fill();
    await userEvent.click(screen.getByRole("button", { name: "Compute standardised rate" }));
    expect(await screen.findByRole("region", { name: "standardised rate result" })).toHaveTextContent("Reference population: Your own standard population");
    const body = JSON.parse(String(backend.calls("POST", "/stats/epi-standardize")[0].body));
    expect(body).toEqual({ dataset_name: "rates", dataset_id: "d1", band_col: "band", per: 100000, outcome_col: "deaths", weight_col: null, ...sent });
  });
});

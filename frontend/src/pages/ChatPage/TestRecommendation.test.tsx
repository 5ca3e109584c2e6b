import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Route, Routes, useLocation } from "react-router";
import { expect, it } from "vitest";
import { renderWithProviders } from "../../test/renderWithProviders";
import { chooserColumns, TestRecommendation } from "./TestRecommendation";

function StatsProbe() {
  return <pre data-testid="state">{JSON.stringify(useLocation().state)}</pre>;
}

const DATA = {
  columns: [
    { name: "height", dtype: "DOUBLE" },
    { name: "weight", dtype: "DECIMAL(8,2)" },
    { name: "ward", dtype: "VARCHAR" },
    { name: "smoker", dtype: "BOOLEAN" },
  ],
  measurement_levels: { height: { level: "interval_ratio" }, weight: { level: "interval_ratio" } },
  repeated_measures: false,
  clustering_column: null,
};

it("reads numeric types as numeric and everything else as categorical", () => {
  expect(chooserColumns(DATA).map((c) => [c.name, c.kind])).toEqual([
    ["height", "numeric"],
    ["weight", "numeric"],
    ["ward", "categorical"],
    ["smoker", "categorical"],
  ]);
});

it("runs the recommended test on the Statistics page's tests tab", async () => {
  renderWithProviders(
    <Routes>
      <Route path="/" element={<TestRecommendation data={DATA} dataset="clinic" enabled />} />
      <Route path="/describe" element={<StatsProbe />} />
    </Routes>,
  );
  expect(screen.getByText("For clinic. Opens in Statistics.")).toBeInTheDocument();
  await userEvent.click(screen.getByRole("button", { name: "Whether two things are related" }));
  await userEvent.selectOptions(screen.getByRole("combobox", { name: "First variable" }), "height");
  await userEvent.selectOptions(screen.getByRole("combobox", { name: "Second variable" }), "weight");
  await userEvent.click(await screen.findByRole("button", { name: /→$/ }));
  const state = JSON.parse(screen.getByTestId("state").textContent ?? "null");
  expect(state).toMatchObject({ tab: "tests", testType: "correlation" });
});

it("is disabled unless it is live", () => {
  renderWithProviders(<TestRecommendation data={DATA} dataset={null} enabled={false} />);
  expect(screen.getByText("For this dataset. Opens in Statistics.")).toBeInTheDocument();
  expect(screen.getByRole("button", { name: "Whether two things are related" })).toBeDisabled();
});

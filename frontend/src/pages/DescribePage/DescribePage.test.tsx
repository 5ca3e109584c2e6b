import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json } from "../../test/fakeBackend";
import { renderWithProviders, routerLocation } from "../../test/renderWithProviders";
import DescribePage from "./DescribePage";

// These screens draw no chart (test/noCharts.ts).
vi.mock("recharts", () => import("../../test/noCharts"));

const REPLY = {
  row_count: 3,
  columns: [
    { name: "wait", summarised_as: "numeric", dtype: "DOUBLE", count: 3, missing: 0, mean: 12.5, std: 2, min: 10, q1: 11, median: 12, q3: 14, max: 15 },
    { name: "wait_encoded", summarised_as: "numeric", dtype: "DOUBLE", count: 3, missing: 0 },
    { name: "clinic", summarised_as: "categorical", dtype: "VARCHAR", count: 3, missing: 0, unique: 2, top: "north", top_freq: 2, missing_codes_notice: "-99 seen", missing_codes_notice_kind: "left_out" },
  ],
  weighting: null,
  scope: null,
};

let backend: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  backend = installFakeBackend();
  backend.on("GET", "/projects/p1/datasets", [{ id: "d1", display_name: "survey" }]);
  backend.on("GET", "/factors/group-columns", { eligible: [{ name: "clinic", display_name: "Clinic", n_groups: 2 }] });
  backend.on("GET", "/describe", REPLY);
});

const describeQueries = () => backend.requests.filter((r) => r.path.startsWith("/describe?")).map((r) => new URLSearchParams(r.path.split("?")[1]));

describe("the Statistics page", () => {
  it("shows the summary, hides helper twins, and sends compare only with a split", async () => {
    renderWithProviders(<DescribePage activeDataset="survey" activeProject="p1" />);
    expect(await screen.findByText("3 rows · 2 variables (+1 ORVEN-encoded helper variable hidden)")).toBeInTheDocument();
    expect(screen.getByRole("table", { name: /^Variable statistics table/ })).toHaveTextContent("12.5");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Split by" }), "clinic");
    await userEvent.click(await screen.findByRole("checkbox", { name: "Add a comparison" }));
    await waitFor(() => expect(describeQueries().at(-1)?.get("compare")).toBe("true"));
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Split by" }), "");
    await waitFor(() => {
      const q = describeQueries().at(-1)!;
      expect([q.get("split_by"), q.get("compare")]).toEqual([null, null]);
    });
    expect(screen.queryByRole("checkbox", { name: "Add a comparison" })).toBeNull();
  });

  it("offers the review of missing-value codes on the Clean page", async () => {
    renderWithProviders(<DescribePage activeDataset="survey" activeProject="p1" />, { route: "/describe" });
    await userEvent.click(await screen.findByRole("button", { name: "Review on the Clean page" }));
    expect(routerLocation().pathname).toBe("/janitor");
  });

  it("shows the failure of the table in its banner", async () => {
    backend.on("GET", "/describe", json({ detail: "Unknown column in the row filter." }, { status: 422 }));
    renderWithProviders(<DescribePage activeDataset="survey" activeProject="p1" />);
    expect(await screen.findByText("Unknown column in the row filter.")).toBeInTheDocument();
  });

  it("without a dataset asks for one", () => {
    renderWithProviders(<DescribePage activeDataset={null} activeProject="p1" />);
    expect(screen.getByText("Upload a dataset to see its descriptive statistics.")).toBeInTheDocument();
  });

  it("reloads the figures when the row filter changes, and offers the full report on Results", async () => {
    backend.on("GET", "/scope/survey", { active: false, conditions: [], description: "", n: 3, total_n: 3 });
    backend.on("GET", "/data-health", { columns: [{ name: "wait" }, { name: "clinic" }] });
    backend.on("PUT", "/scope/survey", { active: true, conditions: [{ column: "wait", op: "gt", value: 11 }], description: "wait > 11", n: 2, total_n: 3 });
    renderWithProviders(<DescribePage activeDataset="survey" activeProject="p1" />);
    await screen.findByText("3 rows · 2 variables (+1 ORVEN-encoded helper variable hidden)");
    const before = describeQueries().length;
    await userEvent.click(screen.getByRole("button", { name: "Filter rows" }));
    await userEvent.click(screen.getByRole("button", { name: "Add condition" }));
    await userEvent.selectOptions(await screen.findByRole("combobox", { name: "Column" }), "wait");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Condition" }), "gt");
    await userEvent.type(screen.getByRole("textbox", { name: "Value" }), "11");
    await userEvent.click(screen.getByRole("button", { name: "Apply" }));
    expect(await screen.findByRole("button", { name: "Filter: wait > 11 (2 of 3 rows)" })).toBeInTheDocument();
    await waitFor(() => expect(describeQueries().length).toBeGreaterThan(before));

    await userEvent.click(screen.getByRole("tab", { name: "Results" }));
    expect(await screen.findByRole("button", { name: "Export full report" })).toBeEnabled();
  });

  it("opens the trial starter's tests in the tests tab, also when it is already open", async () => {
    backend.on("GET", "/describe", { ...REPLY, columns: [...REPLY.columns, { name: "treatment_arm", summarised_as: "categorical", dtype: "VARCHAR", count: 3, missing: 0, unique: 2 }] });
    renderWithProviders(<DescribePage activeDataset="survey" activeProject="p1" />);
    await userEvent.click(await screen.findByRole("button", { name: /Trial \/ intervention study/ }));
    await userEvent.click(screen.getByRole("button", { name: "Open mixed model" }));
    await waitFor(() => expect((screen.getByLabelText("Test") as HTMLSelectElement).value).toBe("mixed"));
    await userEvent.click(screen.getByRole("button", { name: "Open regression" }));
    await waitFor(() => expect((screen.getByLabelText("Test") as HTMLSelectElement).value).toBe("regression"));
  });
});

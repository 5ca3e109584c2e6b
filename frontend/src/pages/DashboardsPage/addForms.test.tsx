import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { relativeTime } from "../../shared/format/dates";
import { FakeBackend, installFakeBackend, ok } from "../../test/fakeBackend";
import { renderWithProviders } from "../../test/renderWithProviders";
import { AddPanel } from "./AddPanel";
import { Indicators } from "./Indicators";
import { PanelBody } from "./PanelBody";
import { renderedPanel } from "../../test/dashboardPanels";

const COLUMNS = [
  { name: "wait", display_name: "Wait (min)", summarised_as: "numeric", dtype: "DOUBLE", mean: 12 },
  { name: "smoker", summarised_as: "binary", dtype: "BOOLEAN", mean: null },
  { name: "rating", display_name: "Rating", summarised_as: "numeric", dtype: "INTEGER", mean: 3, likely_ordinal: true },
  { name: "region", summarised_as: "numeric", dtype: "INTEGER", mean: 2, likely_nominal_encoded: true },
  { name: "ward", summarised_as: "categorical", dtype: "VARCHAR", mean: null },
];
const CAUTION = "This column holds category codes, not a measurement. The number is shown with a caution saying so.";
let backend: FakeBackend;

beforeEach(() => {
  backend = installFakeBackend();
  backend.on("GET", "/describe", ok({ columns: COLUMNS })).on("GET", "/indicators", ok([]));
});

const options = (name: string) => Array.from((screen.getByRole("combobox", { name }) as HTMLSelectElement).options).map((o) => o.text);

describe("the key number dialog", () => {
  it("lists the statistics a column's type and level allow, with the caution for codes", async () => {
    backend.on("POST", "/dashboards/b1/panels", ok({}));
    renderWithProviders(<AddPanel boardId="b1" datasetName="visits" onAdded={() => {}} />);
    await userEvent.click(screen.getByRole("button", { name: "Add" }));
    await userEvent.click(screen.getByRole("button", { name: /Key number/ }));
    const column = await screen.findByRole("combobox", { name: "Column" });
    await userEvent.selectOptions(column, "smoker");
    expect(options("Statistic")).toEqual(["Average", "Median", "Minimum", "Maximum", "Count", "Missing", "Unique values", "Most common count"]);
    await userEvent.selectOptions(column, "region");
    expect(options("Statistic")).toEqual(["Unique values", "Count", "Missing", "Most common count", "Average", "Median", "Minimum", "Maximum"]);
    expect(screen.queryByText(CAUTION)).toBeNull();
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Statistic" }), "mean");
    expect(screen.getByText(CAUTION)).toBeInTheDocument();
    await userEvent.click(screen.getAllByRole("button", { name: "Add" }).at(-1)!);
    await waitFor(() => expect(backend.calls("POST", "/dashboards/b1/panels")).toHaveLength(1));
    const sent = JSON.parse(String(backend.calls("POST", "/dashboards/b1/panels")[0].body));
    expect([sent.panel.number.column, sent.panel.number.stat]).toEqual(["region", "mean"]);
  });
});

describe("the table and note limits", () => {
  it("takes a 13th column only after one of the 12 is unticked", async () => {
    const many = Array.from({ length: 13 }, (_, i) => ({ name: `c${i + 1}`, summarised_as: "numeric", dtype: "DOUBLE", mean: 1 }));
    backend.on("GET", "/describe", ok({ columns: many }));
    renderWithProviders(<AddPanel boardId="b1" datasetName="visits" onAdded={() => {}} />);
    await userEvent.click(screen.getByRole("button", { name: "Add" }));
    await userEvent.click(screen.getByRole("button", { name: /^Table/ }));
    await screen.findByRole("checkbox", { name: "c13" });
    for (let i = 1; i <= 12; i++) await userEvent.click(screen.getByRole("checkbox", { name: `c${i}` }));
    expect(screen.getByText("12 of 12 columns selected")).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: "c13" })).toBeDisabled();
    await userEvent.click(screen.getByRole("checkbox", { name: "c1" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "c13" }));
    expect(screen.getByRole("checkbox", { name: "c13" })).toBeChecked();
    expect(screen.getByText("12 of 12 columns selected")).toBeInTheDocument();
  });

  it("keeps the first 4,000 characters of a longer note", async () => {
    renderWithProviders(<AddPanel boardId="b1" datasetName="visits" onAdded={() => {}} />);
    await userEvent.click(screen.getByRole("button", { name: "Add" }));
    await userEvent.click(screen.getByRole("button", { name: /Text note/ }));
    const box = screen.getByRole("textbox", { name: "Note" }) as HTMLTextAreaElement;
    box.focus();
    await userEvent.paste("a".repeat(3999) + "bc");
    expect(box.value).toBe("a".repeat(3999) + "b");
    expect(screen.getByText("4000/4000")).toBeInTheDocument();
  });
});

describe("the add indicator form", () => {
  it("picks the column from the ones the metric can use and explains an ordinal average", async () => {
    backend.on("POST", "/indicators", ok({}));
    renderWithProviders(<Indicators projectId="p1" datasetId="d1" datasetName="visits" />);
    await userEvent.click(await screen.findByRole("button", { name: "Add indicator" }));
    await screen.findByRole("combobox", { name: "Column" });
    expect(options("Column")).toEqual(["Choose…", "Wait (min)", "Rating", "region"]);
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Column" }), "rating");
    expect(screen.getByText("Rating is recorded as an ordinal scale. This average is the mean of its category codes, not a continuous measurement.")).toBeInTheDocument();
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Metric" }), "count");
    expect(options("Column")).toEqual(["Choose…", "Wait (min)", "smoker", "Rating", "region", "ward"]);
    // The average's column stays picked for a count, but its ordinal note goes.
    expect((screen.getByRole("combobox", { name: "Column" }) as HTMLSelectElement).value).toBe("rating");
    expect(screen.queryByText(/is recorded as an ordinal scale/)).toBeNull();
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Column" }), "ward");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Metric" }), "mean");
    expect((screen.getByRole("combobox", { name: "Column" }) as HTMLSelectElement).value).toBe("");
    await userEvent.type(screen.getByRole("textbox", { name: "Name" }), "Average wait");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Column" }), "wait");
    await userEvent.type(screen.getByRole("spinbutton", { name: "Baseline" }), "20");
    await userEvent.type(screen.getByRole("spinbutton", { name: "Target" }), "10");
    await userEvent.click(screen.getByRole("button", { name: "Save indicator" }));
    await waitFor(() => expect(backend.calls("POST", "/indicators")).toHaveLength(1));
    const sent = JSON.parse(String(backend.calls("POST", "/indicators")[0].body));
    expect([sent.column_name, sent.metric_kind, sent.baseline_value, sent.target_value]).toEqual(["wait", "mean", 20, 10]);
  });
});

describe("a saved result panel", () => {
  const table = { title: "Waits", columns: ["Mean"], rows: [[2.5]], captured_at: "2026-01-02T10:00:00Z" };
  it.each([
    [{ superseded: true, superseded_at: "2026-02-01T09:00:00Z" }, `Captured from an earlier upload of this data. The data was replaced ${relativeTime("2026-02-01T09:00:00Z")}. These figures may no longer match it.`],
    [{ superseded: true, superseded_at: null }, "Captured from an earlier upload of this data. These figures may no longer match it."],
  ])("says when its data was replaced (%j)", (extra, text) => {
    renderWithProviders(<PanelBody panel={renderedPanel({ id: "r1", kind: "result_table", result_table: { ...table, ...extra } })} height={340} onRefresh={() => {}} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("says nothing of a replacement while its data is the same", () => {
    renderWithProviders(<PanelBody panel={renderedPanel({ id: "r1", kind: "result_table", result_table: { ...table, superseded: false } })} height={340} onRefresh={() => {}} />);
    expect(screen.getByText(/^Snapshot, captured .*\. Does not update with the data\.$/)).toBeInTheDocument();
    expect(screen.queryByText(/earlier upload/)).toBeNull();
  });
});

import { fireEvent, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json } from "../../test/fakeBackend";
import { elapse, fakeClock } from "../../test/fakeTime";
import { renderWithProviders } from "../../test/renderWithProviders";
import type { FilterCondition } from "./conditions";
import { FilterBuilder } from "./FilterBuilder";

const DOMAINS: Record<string, unknown> = {
  age: { kind: "number", filtered_as: "numeric", min: 18, max: 90 },
  group: { kind: "number", filtered_as: "categorical", values: [{ value: 1, count: 4 }, { value: 2, count: 6 }], labels: { "1": "Control", "2": "Treated" } },
  smoker: { kind: "boolean", filtered_as: "boolean", values: [{ value: true, count: 3 }, { value: false, count: 7 }] },
  seen: { kind: "text", filtered_as: "date", min_date: "2024-01-01", max_date: "2024-12-31", text_date: true, unparseable: 1 },
};

let backend: FakeBackend;
let latest: FilterCondition[] = [];

function Harness({ initial = [] as FilterCondition[], vocab }: { initial?: FilterCondition[]; vocab?: "keep_drop" }) {
  const [conditions, setConditions] = useState(initial);
  latest = conditions;
  return (
    <FilterBuilder
      datasetName="survey"
      datasetId="d1"
      columns={[{ name: "age", label: "Age (years)" }, { name: "group" }, { name: "seen" }, { name: "smoker" }]}
      vocab={vocab}
      conditions={conditions}
      onChange={setConditions}
    />
  );
}

function previewBodies() {
  return backend.calls("POST", "/filters/preview").map((r) => JSON.parse(String(r.body)));
}

/** Lets the preview's pause after the last change pass without waiting for it in real time. */
const pausePasses = () => elapse(600);

beforeEach(() => {
  fakeClock();
  backend = installFakeBackend();
  for (const [column, domain] of Object.entries(DOMAINS)) {
    backend.on("GET", `/filters/column-domain?dataset_name=survey&column=${column}&dataset_id=d1`, domain as Record<string, unknown>);
  }
  backend.on("POST", "/filters/preview", (req) => {
    const body = JSON.parse(String(req.body));
    return json({ success: true, data: { matched: 10 - body.conditions.length, total: 10 } });
  });
});
afterEach(() => vi.unstubAllGlobals());

async function addFilter(search: string, column: string) {
  fireEvent.click(screen.getByRole("button", { name: /Add filter/ }));
  fireEvent.change(screen.getByRole("searchbox", { name: "Search columns..." }), { target: { value: search } });
  fireEvent.click(screen.getByRole("button", { name: column }));
  await waitFor(() => expect(screen.queryByText("Loading values...")).toBeNull());
}

describe("adding conditions", () => {
  it("a numeric column starts at its full range and the count appears after the pause", async () => {
    renderWithProviders(<Harness />);
    await addFilter("YEARS", "Age (years)");
    expect(latest).toEqual([{ column: "age", op: "between", value: [18, 90], label: "age between 18 and 90" }]);
    await pausePasses();
    expect(await screen.findByText("9 of 10 rows match")).toBeInTheDocument();
    expect(previewBodies()).toEqual([{ dataset_name: "survey", dataset_id: "d1", conditions: [{ column: "age", op: "between", value: [18, 90] }] }]);
  });

  it("offers only columns not yet filtered and says when none match", async () => {
    renderWithProviders(<Harness initial={[{ column: "age", op: "between", value: [18, 90] }]} />);
    fireEvent.click(screen.getByRole("button", { name: /Add filter/ }));
    expect(screen.queryByRole("button", { name: "Age (years)" })).toBeNull();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search columns..." }), { target: { value: "zzz" } });
    expect(screen.getByText("No columns match.")).toBeInTheDocument();
  });

  it("a categorical column starts with every value, shown by its label", async () => {
    renderWithProviders(<Harness />);
    await addFilter("gro", "group");
    expect(latest[0]).toMatchObject({ op: "in", value: [1, 2], label: "group is one of Control, Treated" });
    fireEvent.click(screen.getByRole("checkbox", { name: /Control/ }));
    expect(latest[0]).toMatchObject({ value: [2], label: "group is Treated" });
  });
});

describe("yes/no columns", () => {
  it("toggling a value off leaves it out", async () => {
    renderWithProviders(<Harness />);
    await addFilter("smo", "smoker");
    expect(latest[0]).toMatchObject({ op: "not_in", value: [] });
    fireEvent.click(screen.getByRole("checkbox", { name: "false (7)" }));
    expect(latest[0]).toMatchObject({ op: "not_in", value: [false], label: "smoker is not false" });
  });

  it("in keep/drop words, says what is kept and dropped", async () => {
    renderWithProviders(<Harness vocab="keep_drop" />);
    await addFilter("smo", "smoker");
    expect(screen.getByText("Keeping both values. Choose Keep only or Drop to narrow the rows.")).toBeInTheDocument();
    fireEvent.click(screen.getAllByRole("button", { name: "Drop" })[0]);
    expect(screen.getByText("Keeping only false. Dropping true.")).toBeInTheDocument();
    expect(latest[0]).toMatchObject({ op: "not_in", value: [true], vocab: "keep_drop" });
  });
});

describe("incomplete and failing conditions", () => {
  it("a date range with from after to is not previewed, and the unreadable dates are counted", async () => {
    renderWithProviders(<Harness initial={[{ column: "seen", op: "date_between", value: ["2024-06-01", "2024-03-01"], text_date: true }]} />);
    expect(await screen.findByText("1 value is not a readable date and is left out of every range.")).toBeInTheDocument();
    await pausePasses();
    expect(previewBodies()).toEqual([]);
    fireEvent.change(screen.getByLabelText("To"), { target: { value: "2024-07-01" } });
    await pausePasses();
    expect(await screen.findByText("9 of 10 rows match (rows with no date are left out)")).toBeInTheDocument();
  });

  it("a column whose values cannot be read stays editable as text, and a failed preview hides the count", async () => {
    backend.on("POST", "/filters/preview", json({ detail: "boom" }, { status: 500 }));
    renderWithProviders(<Harness />);
    fireEvent.click(screen.getByRole("button", { name: /Add filter/ }));
    backend.on("GET", "/filters/column-domain?dataset_name=survey&column=age&dataset_id=d1", json({ detail: "no" }, { status: 500 }));
    fireEvent.click(screen.getByRole("button", { name: "Age (years)" }));
    expect(await screen.findByText("Could not read this column.")).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText("Type a value..."), { target: { value: "4" } });
    await pausePasses();
    await waitFor(() => expect(previewBodies()).toHaveLength(1));
    expect(screen.queryByText(/rows match/)).toBeNull();
  });

  it("removing and clearing conditions", async () => {
    renderWithProviders(<Harness initial={[{ column: "age", op: "is_null" }, { column: "group", op: "not_null" }]} />);
    fireEvent.click(await screen.findByRole("button", { name: "Remove age filter" }));
    expect(latest.map((c) => c.column)).toEqual(["group"]);
    fireEvent.click(screen.getByRole("button", { name: "Clear all" }));
    expect(latest).toEqual([]);
  });
});

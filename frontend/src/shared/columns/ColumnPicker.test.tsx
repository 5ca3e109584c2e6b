import { fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { ColumnPicker, type ColumnPickerProps } from "./ColumnPicker";
import { pickerGroups, tooManyInputs, type PickerColumnMeta } from "./pickerRules";

const META: Record<string, PickerColumnMeta> = {
  id: { classification: "identifier" },
  q5_na: { classification: "missing_indicator" },
  notes: { hidden: true },
  q5_bus: { indicatorFamily: "q5", familyLabel: "Travel mode" },
  q5_car: { indicatorFamily: "q5", familyLabel: "Travel mode" },
  lonely: { indicatorFamily: "q9" },
  age: { displayName: "Age" },
};
const COLUMNS = ["id", "q5_na", "notes", "q5_bus", "q5_car", "lonely", "age", "income"];

let latest: string[] = [];
function Harness(props: Partial<ColumnPickerProps> & { initial?: string[] }) {
  const [selected, setSelected] = useState(props.initial ?? []);
  latest = selected;
  return <ColumnPicker label="Inputs" columns={COLUMNS} meta={META} {...props} selected={selected} onChange={setSelected} />;
}

describe("sections", () => {
  it("sets identifier, response-option and hidden columns apart, and groups families of two or more", () => {
    const g = pickerGroups(COLUMNS, ["income"], { meta: META });
    expect(g).toEqual({
      roleHidden: ["id", "q5_na"],
      viewHidden: ["notes"],
      families: [{ family: "q5", label: "Travel mode", members: ["q5_bus", "q5_car"] }],
      plain: ["income", "age", "lonely"],
    });
  });

  it("a filter opens the hidden lists and families and Select all takes only what matches", () => {
    render(<Harness excludeFromSelectAll={["q5_car"]} />);
    expect(screen.getByRole("button", { name: "2 identifier/response-option columns hidden: show" })).toBeInTheDocument();
    expect(screen.queryByRole("checkbox", { name: "q5_bus" })).toBeNull();
    fireEvent.change(screen.getByRole("searchbox", { name: "Filter columns..." }), { target: { value: "Q5" } });
    expect(screen.getByRole("button", { name: "Showing 1 identifier/response-option column: hide" })).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: "Q5 Bus" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(latest).toEqual(["q5_na", "q5_bus"]);
    fireEvent.change(screen.getByRole("searchbox", { name: "Filter columns..." }), { target: { value: "zzz" } });
    expect(screen.getByText("No columns match.")).toBeInTheDocument();
  });

  it("a family's box is mixed when some of its options are chosen and takes them all", () => {
    render(<Harness initial={["q5_bus"]} />);
    const box = screen.getByRole("checkbox", { name: "Select all of Travel mode" }) as HTMLInputElement;
    expect(box.indeterminate).toBe(true);
    fireEvent.click(box);
    expect(latest).toEqual(["q5_bus", "q5_car"]);
    fireEvent.click(box);
    expect(latest).toEqual([]);
  });
});

describe("selection aids", () => {
  it.each([
    [21, 200, true],
    [20, 200, false],
    [51, null, true],
    [50, null, false],
  ])("%i inputs for %s rows warns: %s", (n, rows, warns) => {
    expect(tooManyInputs(n, rows)).toBe(warns);
  });

  it("offers the suggestion while the selection differs, and chips remove a column", () => {
    render(<Harness initial={["age", "income"]} curated={["age"]} warnManyInputs={{ rowCount: 10 }} />);
    expect(screen.getByText(/Using 1 suggested column of 8 available\./)).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(
      "2 inputs is a lot for the data available: the fit can become unstable. Consider the suggested inputs instead.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Remove Income" }));
    expect(latest).toEqual(["age"]);
    expect(screen.queryByText(/suggested column/)).toBeNull();
    expect(screen.getByText("1 selected / 8 total")).toBeInTheDocument();
  });

  it("read-only shows the selection without ways to change it", () => {
    render(<Harness initial={["age"]} readOnly />);
    expect(screen.queryByRole("button", { name: "Select all" })).toBeNull();
    const chips = screen.getAllByRole("listitem").filter((li) => li.className === "picker-chip");
    expect(within(chips[0]).queryByRole("button")).toBeNull();
  });

  it("shows nothing without columns", () => {
    const { container } = render(<ColumnPicker label="x" columns={[]} selected={[]} onChange={() => {}} />);
    expect(container).toBeEmptyDOMElement();
  });
});

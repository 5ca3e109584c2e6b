import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend, ok } from "../../../test/fakeBackend";
import { elapse, fakeClock } from "../../../test/fakeTime";
import { RowsToColumnsTool } from "./ShapeTools";
import type { ToolContext } from "./toolContext";
import { toolContext } from "./toolContext.testing";

afterEach(() => vi.unstubAllGlobals());

function context(columns = ["student", "school", "semester", "gpa", "advisor"]): ToolContext {
  return toolContext({ ds: { name: "semesters", id: "3" }, columns, label: (c) => c.toUpperCase() });
}

const FOUND = {
  detected: true,
  message: "Each student appears on several rows, one per semester (fall, spring, summer).",
  looked_for: "ORVEN looked for a repeating identifier.",
  carried_columns: ["school"],
  dropped_columns: ["advisor"],
  index_cols: ["student", "school"],
  names_from: "semester",
  values_from: "gpa",
};
const NONE = { detected: false, message: null, looked_for: "ORVEN looked for a repeating identifier.", carried_columns: [], dropped_columns: [] };

const check = () => fireEvent.click(screen.getByRole("button", { name: "Check this dataset" }));
const open = () => fireEvent.click(screen.getByRole("button", { name: /^Rows to Columns/ }));

describe("Rows to Columns", () => {
  it("a detected offer lists what is kept and dropped and pivots with the offer's fields", async () => {
    const backend = installFakeBackend()
      .on("GET", "/shape/long-format", ok(FOUND))
      .on("POST", "/shape/reshape-long-to-wide", ok({ name: "semesters (one row per student + school)", row_count: 3, collisions: 0 }));
    render(<RowsToColumnsTool ctx={context()} projectId="p1" />);
    open();
    check();
    await screen.findByText("Kept on every row (one value per subject): SCHOOL.");
    expect(screen.getByText("Not carried over to the new dataset: ADVISOR.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Pivot into columns" }));
    await screen.findByText(/Created "semesters \(one row per student \+ school\)": 3 rows, one per student \+ school\. The original dataset was not changed\./);
    const body = JSON.parse(String(backend.calls("POST", "/shape/reshape-long-to-wide")[0].body));
    expect(body).toMatchObject({ dataset_id: "3", index_cols: ["student", "school"], names_from: "semester", values_from: "gpa", collision_policy: "refuse" });
    expect(screen.getByRole("button", { name: "Check again" })).toBeInTheDocument();
  });

  it("nothing detected says what ORVEN looked for", async () => {
    installFakeBackend().on("GET", "/shape/long-format", ok(NONE));
    render(<RowsToColumnsTool ctx={context()} projectId="p1" />);
    open();
    check();
    expect(await screen.findByTestId("long-none")).toHaveTextContent(
      "Nothing here looks like one row per measurement. ORVEN looked for a repeating identifier. If the labels in the repeating column are inconsistent, make them consistent first (Consolidate Values).",
    );
  });

  it("an answer that arrives after the columns changed is ignored and the card stays idle", async () => {
    let answer: (r: Response) => void = () => {};
    const backend = installFakeBackend().on("GET", "/shape/long-format", () => new Promise<Response>((r) => (answer = r)));
    fakeClock();
    const { rerender } = render(<RowsToColumnsTool ctx={context()} projectId="p1" />);
    open();
    check();
    await screen.findByRole("button", { name: /Checking the rows/ });
    // The question is on its way (its answer can be given) before the columns change.
    await waitFor(() => expect(backend.requests.some((r) => r.path.startsWith("/shape/long-format"))).toBe(true));
    rerender(<RowsToColumnsTool ctx={context(["student", "semester", "gpa"])} projectId="p1" />);
    answer(ok(FOUND));
    // The late answer is read and handled well within a second of the page's time.
    await elapse(1000);
    expect(screen.getByRole("button", { name: "Check this dataset" })).toBeEnabled();
    expect(screen.queryByTestId("long-found")).toBeNull();
  });
});

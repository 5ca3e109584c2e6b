import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, installFakeBackend, json, ok } from "../../test/fakeBackend";
import { QuestionBlockSplit, setMeasurementLevels } from "./QuestionBlockSplit";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend();
  backend.on("POST", "/column-batteries/split", ok({}));
});
afterEach(() => vi.unstubAllGlobals());
const sent = () => backend.calls("POST", "/column-batteries/split").map((r) => JSON.parse(String(r.body)));

describe("splitting a question block", () => {
  it.each([
    [
      "a block whose names look like two scales",
      { columns: ["sat_1", "sat_2", "stress_1"], splitNames: ["sat", "stress"] },
      "Split by name (2 groups)",
      { dataset_id: "d1", confirmed: true, columns: ["sat_1", "sat_2", "stress_1"] },
    ],
    [
      "a block that was split",
      { columns: ["sat_1", "sat_2"], parentColumns: ["sat_1", "sat_2", "stress_1"] },
      "Undo split by name",
      { dataset_id: "d1", confirmed: false, columns: ["sat_1", "sat_2", "stress_1"] },
    ],
  ])("%s", async (_, block, button, body) => {
    const onChanged = vi.fn();
    render(<QuestionBlockSplit datasetId="d1" block={block} onChanged={onChanged} />);
    fireEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(onChanged).toHaveBeenCalled());
    expect(sent()).toEqual([body]);
  });

  it("says so when the decision could not be stored, and offers nothing for a single scale", async () => {
    backend.on("POST", "/column-batteries/split", json({ detail: "no" }, { status: 500 }));
    const { rerender } = render(<QuestionBlockSplit datasetId="d1" block={{ columns: ["a1", "b1"], splitNames: ["a", "b"] }} onChanged={() => {}} />);
    expect(screen.getByText("These names look like 2 separate scales: a, b.", { exact: false })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Split by name (2 groups)" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not save this change.");
    rerender(<QuestionBlockSplit datasetId="d1" block={{ columns: ["a1", "a2"], splitNames: ["a"] }} onChanged={() => {}} />);
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("the bulk level setter sends one level for many columns", async () => {
    backend.on("POST", "/schema/measurement-levels/bulk", ok({ count: 2 }));
    expect(await setMeasurementLevels({ datasetName: "s", datasetId: "d1", columns: ["a", "b"], level: "ordinal" })).toEqual({ count: 2 });
    expect(JSON.parse(String(backend.calls("POST", "/schema/measurement-levels/bulk")[0].body))).toEqual({
      dataset_name: "s",
      column_names: ["a", "b"],
      level: "ordinal",
      dataset_id: "d1",
    });
  });
});

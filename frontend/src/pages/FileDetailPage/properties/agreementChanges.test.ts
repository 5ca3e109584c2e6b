import { describe, expect, it } from "vitest";
import { changedFields, draftOf, thresholdProblem, type Agreement } from "./agreementChanges";

const saved: Agreement = {
  agreement_type: "irb",
  identifier: "IRB-1",
  no_third_party_processing: false,
  no_cloud_storage: true,
  approved_personnel_only: false,
  require_aggregation: true,
  small_cell_threshold: 11,
  weight_column: null,
  destruction_date: null,
  expiry_date: "2027-01-31",
  notes: "kept",
};

describe("changedFields", () => {
  it("sends nothing when nothing changed", () => {
    expect(changedFields(saved, draftOf(saved))).toEqual({});
  });

  it.each([
    ["a cleared text as null", { identifier: "  " }, { identifier: null }],
    ["a cleared threshold as null", { small_cell_threshold: "" }, { small_cell_threshold: null }],
    ["the threshold as a number", { small_cell_threshold: "25" }, { small_cell_threshold: 25 }],
    ["a ticked box", { approved_personnel_only: true }, { approved_personnel_only: true }],
    ["only the changed field among several", { notes: "new", identifier: "IRB-1" }, { notes: "new" }],
  ])("sends %s", (_n, edit, expected) => {
    expect(changedFields(saved, { ...draftOf(saved), ...edit })).toEqual(expected);
  });

  it("a new agreement sends its type and the fields set", () => {
    expect(changedFields(null, { ...draftOf(null), identifier: "DUA-9" })).toEqual({ agreement_type: "dua", identifier: "DUA-9" });
  });
});

describe("thresholdProblem", () => {
  it.each([
    ["", null],
    ["10", null],
    ["0", "Enter a whole number of 1 or more."],
    ["2.5", "Enter a whole number of 1 or more."],
    ["ten", "Enter a whole number of 1 or more."],
  ])("%j", (text, expected) => {
    expect(thresholdProblem(text)).toBe(expected);
  });
});

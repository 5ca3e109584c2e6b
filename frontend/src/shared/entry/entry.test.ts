import { describe, expect, it } from "vitest";
import { changedFields, commitLabel, isEmptyRow, parsePastedRows, queuedRowSummary, undoFailureText, UNDO_TEXTS, type EntryFieldSpec } from "./entryRules";
import { typeInPlan } from "./typeIn";

const field = (column: string, kind: EntryFieldSpec["kind"] = "text"): EntryFieldSpec => ({ column, kind, nullable: true, known_categories: [], categories_truncated: false });
const fields = [field("patient_id"), field("wait_minutes", "numeric"), field("clinic")];

describe("pasting rows", () => {
  it("matches headers in another case and with spaces for underscores", () => {
    const got = parsePastedRows("Patient ID\tWAIT  minutes\nA1\t12\nA2\n", fields);
    expect(got).toEqual({ ok: true, rows: [{ patient_id: "A1", wait_minutes: "12" }, { patient_id: "A2", wait_minutes: "" }] });
  });

  it.each([
    ["just one line", "Paste a header row (matching this dataset's columns) and at least one row of data."],
    ["patient_id,height\na,1", "The first pasted line didn't match this dataset's column names."],
    [`patient_id,clinic\n${"a,b\n".repeat(501)}`, "That is more than a paste. Save it as a file and upload it instead."],
  ])("refuses %#", (text, error) => {
    expect(parsePastedRows(text, fields)).toEqual({ ok: false, error });
  });

  it("takes 500 data lines", () => {
    const got = parsePastedRows(`patient_id,clinic\n${"a,b\n".repeat(500)}`, fields);
    expect(got.ok && got.rows.length).toBe(500);
  });
});

describe("rows", () => {
  it.each([
    [{}, true],
    [{ a: "", b: null }, true],
    [{ a: 0 }, false],
    [{ a: false }, false],
  ])("empty %#", (row, empty) => {
    expect(isEmptyRow(row)).toBe(empty);
  });

  it("summarises a queued row by its first three fields", () => {
    expect(queuedRowSummary({ patient_id: "A1", clinic: "" }, [{ ...fields[0], label: "Patient" }, fields[1], fields[2]])).toBe("Patient: A1 · wait_minutes: - · clinic: -");
    expect([commitLabel(1), commitLabel(3)]).toEqual(["Add row", "Add 3 rows"]);
  });

  it("sends only the fields whose text changed", () => {
    expect(changedFields({ a: 1, b: "x", c: null }, { a: "1", b: "y", c: "" })).toEqual({ b: "y" });
  });

  it.each([
    [422, "x", UNDO_TEXTS.tooLate],
    [404, "x", UNDO_TEXTS.unavailable],
    [403, "x", UNDO_TEXTS.unavailable],
    [500, "Boom.", "Boom. You can restore an earlier version from the dataset\u2019s history."],
  ])("undo failure %s", (status, message, text) => {
    expect(undoFailureText(status, message)).toBe(text);
  });
});

describe("typing a dataset in", () => {
  it("leaves out blank and repeated names and writes a two-line CSV", () => {
    const plan = typeInPlan(" ", [{ name: "Name", kind: "text" }, { name: " name ", kind: "integer" }, { name: "", kind: "text" }, { name: "Age", kind: "integer" }], { Name: 'O"Hara, J', Age: 4 });
    expect(plan).toEqual({ ok: true, fileName: "Untitled dataset.csv", csv: 'Name,Age\n"O""Hara, J",4\n', typeOverrides: { Name: "text", Age: "integer" } });
  });

  it.each([
    [[], {}, "Add at least one column before creating the dataset."],
    [[{ name: "a", kind: "text" as const }], { a: " " }, "Type at least one value before creating the dataset."],
  ])("refuses %#", (cols, values, error) => {
    expect(typeInPlan("x", cols, values)).toEqual({ ok: false, error });
  });
});

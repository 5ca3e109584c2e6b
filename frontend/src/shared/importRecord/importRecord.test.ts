import { describe, expect, it } from "vitest";
import { importRecordLines } from "./ImportRecordSection";

describe("import record", () => {
  it.each([
    [{ alerts: [], rows_at_import: 10 }, ["ORVEN read this file as given and did not need to change it."]],
    [
      { alerts: [{ message: "age: 1 value far out" }], rows_at_import: 12000, alerts_source: "original_upload" },
      [
        "At import, 12,000 rows. The counts below are from then. The findings and fixes further down are checked against your data as it is now.",
        "These notes are from the original upload this copy was made from.",
      ],
    ],
    [{ alerts: [{ message: "x" }], rows_at_import: null }, []],
  ])("%#", (record, lines) => {
    expect(importRecordLines(record)).toEqual(lines);
  });
});

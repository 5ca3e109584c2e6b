import { describe, expect, it } from "vitest";
import { degradedText, failedSectionsFromHeaders, reportFileName, reportTable } from "./fullReport";

describe("the degraded report text", () => {
  const NOTES = ' See "Report Notes" inside the report for what is missing.';
  it.each([
    [["Summary", "What Drives the Outcomes (outcome failed: score; grade)"], "1 section could not be generated: Summary. The drivers of score, grade could not be generated."],
    [["Summary", "Variables"], "2 sections could not be generated: Summary, Variables."],
    [["What Drives the Outcomes (outcome failed: score)"], "The drivers of score could not be generated."],
    [[], "Some sections could not be generated."],
  ])("%j", (sections, want) => {
    expect(degradedText(sections)).toBe(want + NOTES);
  });

  it("reads the sections from percent-encoded headers", () => {
    const h = new Headers({
      "X-ORVEN-Report-Degraded": "1",
      "X-ORVEN-Report-Failed-Sections": `Summary,${encodeURIComponent("What Drives the Outcomes (outcome failed: a, b; c)")}`,
    });
    expect(failedSectionsFromHeaders(h)).toEqual(["Summary", "What Drives the Outcomes (outcome failed: a, b; c)"]);
    expect(failedSectionsFromHeaders(new Headers())).toBeNull();
  });
});

describe("a kept table in the report request", () => {
  it("keeps the limits and says when text was cut", () => {
    const long = "x".repeat(600);
    const rows = Array.from({ length: 120 }, (_, i) => [i, long, { a: 1 } as unknown as string, ...Array(25).fill(null)]);
    const t = reportTable({
      id: 1,
      addedAt: 1,
      datasetName: "survey",
      table: { title: "T", citation: "", columns: Array.from({ length: 22 }, (_, i) => `c${i}`), rows, note: "" },
      datasetState: { step: "Removed 2 rows", rows: 8 },
    });
    expect(t.rows).toHaveLength(100);
    expect(t.rows[0]).toHaveLength(20);
    expect(t.rows[0][0]).toBe(0);
    expect((t.rows[0][1] as string).length).toBe(500);
    expect(t.rows[0][2]).toBe("[object Object]");
    expect(t.columns).toHaveLength(20);
    expect([t.rows_total, t.columns_total, t.text_shortened]).toEqual([120, 28, true]);
    expect([t.dataset_step, t.dataset_rows]).toEqual(["Removed 2 rows", 8]);
  });

  it.each([
    ["survey 2024", "pdf", "survey_2024_full_report.pdf"],
    ["a.b/c", "docx", "a_b_c_full_report.docx"],
  ] as const)("names %s's report", (name, fmt, want) => {
    expect(reportFileName(name, fmt)).toBe(want);
  });
});

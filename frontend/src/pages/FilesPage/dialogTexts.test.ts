import { describe, expect, it } from "vitest";
import { piiBadgeParts } from "../../shared/pii";
import { actionText, scanResultText, summaryText, uncoveredText } from "./dialogs/DeidentifyDialog";
import { coverageFootnote } from "./dialogs/SearchIndexCoverage";

describe("PII badge", () => {
  it.each([
    ["high", "PII", "danger"],
    ["medium", "Possible PII", "warn"],
    ["low", "Maybe PII", "info"],
    [null, "Maybe PII", "info"],
  ])("%s confidence reads %s", (confidence, label, tone) => {
    expect(piiBadgeParts({ column_name: "c", confidence, pii_types: ["date_of_birth", "postal_code"] })).toEqual({
      label,
      tone,
      title: "date of birth, postal code",
      why: "Matches the 'date of birth, postal code' pattern.",
    });
  });

  it("explains with the scan's reasons when it gives them", () => {
    expect(piiBadgeParts({ column_name: "c", confidence: "high", pii_types: ["email"], reasons: ["Header says e-mail.", "9 of 10 values match."] }).why).toBe(
      "Header says e-mail. 9 of 10 values match.",
    );
  });
});

describe("de-identification texts", () => {
  it("sums up the columns and names the categories without any detector", () => {
    expect(summaryText({ columns_total: 6, columns_dropped: 2, columns_generalised: 1, columns_surrogate: 1, columns_unchanged: 2 })).toBe(
      "6 columns: 2 removed, 1 generalised, 1 replaced with surrogates, 2 left unchanged.",
    );
    expect(uncoveredText([{ label: "Names", coverage: "partial" }, { label: "Biometric identifiers", coverage: "none" }, { label: "Full-face photographs", coverage: "none" }])).toBe(
      "ORVEN has no detector at all for 2 of the 18 Safe Harbor identifier categories, so no column was examined for them: biometric identifiers; full-face photographs. The manifest lists each one.",
    );
    expect(uncoveredText([{ label: "Names", coverage: "full" }])).toBeNull();
  });

  it.each([
    ["flagged", "Flagged"],
    ["examined_not_flagged", "Not flagged"],
    ["not_examined", "Not examined"],
    ["something", "Not examined"],
  ])("scan %s reads %s", (r, text) => expect(scanResultText(r)).toBe(text));

  it.each([
    ["dropped", "Removed"],
    ["generalised", "Generalised"],
    ["surrogate", "Surrogate"],
    ["retained_not_deidentified", "Kept: not de-identified"],
    ["unchanged", "Unchanged"],
    [null, "Unchanged"],
  ])("action %s reads %s", (a, text) => expect(actionText(a)).toBe(text));
});

describe("search index footnote", () => {
  it.each([
    [{ inherits_global: true, effective: 2000 }, "Following the global setting: indexing 2,000 rows."],
    [{ inherits_global: false, override: 9000, effective: 5000, hardware_cap: 5000 }, "Your hardware caps indexing at 5,000 rows, so 5,000 are indexed."],
    [{ inherits_global: false, override: 300, effective: 300, hardware_cap: 5000 }, "Indexing 300 rows for this dataset."],
  ])("%#", (state, text) => expect(coverageFootnote(state)).toBe(text));
});

import { render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { groupDiffEmpty, SectionBody, uncleanedParts } from "./SectionBody";
import { sectionPanel } from "../../test/dashboardPanels";

vi.mock("../../shared/charts/ChartView", () => ({ ChartView: ({ ariaLabel }: { ariaLabel: string }) => <div data-testid="chart" aria-label={ariaLabel} /> }));

const all = { numeric: ["Score", "Age"], categorical: ["Region"], unscanned: ["Income"], stale: false, family_numeric: ["Weight"] };

describe("the uncleaned wording", () => {
  it.each([
    ["a group comparison names every part", all, true, "missing-value codes in Score, Age; spelling variants in Region; Income not yet checked for missing-value codes; other columns compared here hold unreviewed missing-value codes (Weight)"],
    ["other sections leave out variants and other columns", all, false, "missing-value codes in Score, Age; Income not yet checked for missing-value codes"],
    ["a check made before the data changed", { unscanned: ["Income"], stale: true }, false, "Income checked for missing-value codes before, but the data has changed since"],
    ["variants alone outside a group comparison say nothing", { categorical: ["Region"] }, false, ""],
    ["no record", null, true, ""],
  ])("%s", (_label, record, groupDiff, text) => {
    expect(uncleanedParts(record, groupDiff)).toBe(text);
  });

  it("a comparison that found nothing on uncleaned values cannot say there is no difference", () => {
    expect(groupDiffEmpty({ group_diff_uncleaned: { categorical: ["Region"] }, group_diff_untested: { numeric: 1 } })).toBe(
      "This comparison ran on values that have not been cleaned (spelling variants in Region), so ORVEN cannot say whether a group difference exists. Clean the data, then check again. 1 more column was not tested.",
    );
    // With nothing to test, there is nothing the codes could have hidden.
    expect(groupDiffEmpty({ group_diff_nothing_to_test: true, group_diff_uncleaned: { numeric: ["Score"] } })).toMatch(/^This dataset did not have a group column/);
  });

  it.each([
    [
      { kind: "group_diff", group_diff: { sentence: "Score differs by Region." }, group_diff_uncleaned: { numeric: ["Score"] } },
      "This comparison was measured on values that have not been cleaned (missing-value codes in Score), so a code such as -99 may be driving it. Check for missing-value codes on the Clean page.",
    ],
    [
      { kind: "relationship", relationship: { sentence: "Score and Income rise together." }, relationship_uncleaned: { numeric: ["Income"] } },
      "This relationship was measured on values that have not been cleaned (missing-value codes in Income), so a code such as -99 may be driving it. Check for missing-value codes on the Clean page.",
    ],
    [
      { kind: "relationship", relationship: null, relationship_uncleaned: { numeric: ["Income"] } },
      "This comparison ran on values that have not been cleaned (missing-value codes in Income), so ORVEN cannot say whether a relationship exists. Clean the data, then check again.",
    ],
    [
      { kind: "trend", trend: { sentence: "Average Score rose.", column: "score", period: "month" }, trend_uncleaned: { numeric: ["Score"] } },
      "These averages include values that have not been cleaned (missing-value codes in Score), so a code such as -99 may be pulling them. Check for missing-value codes on the Clean page.",
    ],
    [
      { kind: "outliers", outliers: { findings: [{ column: "score", direction: "low", sentence: "6 values of Score lie below 30." }] }, outliers_uncleaned: { numeric: ["Score"] } },
      "These counts were measured on values that have not been cleaned (missing-value codes in Score), so a code such as -99 may be driving them. Check for missing-value codes on the Clean page.",
    ],
  ])("%j warns under its figure", (panel, text) => {
    render(
      <MemoryRouter>
        <SectionBody panel={sectionPanel(panel)} />
      </MemoryRouter>,
    );
    expect(screen.getByText(text)).toBeInTheDocument();
  });
});

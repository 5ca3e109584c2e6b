import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import {
  cellText,
  isMasked,
  maskTitle,
  mostCommonHover,
  mostCommonText,
  positiveRangeText,
  positiveShareText,
  statHover,
  statValue,
  type DescribeColumn,
} from "./describeStatsCellText";
import { BinaryRowCell, LooksLikeIdBadge, MissingCodesHint, StatsNumberCell, StdOverflowHint, SuppressedValuesHint } from "./DescribeStatsCells";

const id: DescribeColumn = { column: "patient_id", dtype: "BIGINT", classification: "identifier", count: 100, mean: 50.5, std: 29, min: 1, q1: 25, median: 50, q3: 75, max: 100 };
const smoker: DescribeColumn = {
  column: "smoker",
  dtype: "INTEGER",
  binary: true,
  count: 40,
  missing: 0,
  mean: 0.625,
  std: 0.49,
  min: 0,
  max: 1,
  positive_pct: 62.5,
  positive_count: 25,
  positive_label: "Yes",
  positive_ci_low: 47.04,
  positive_ci_high: 75.76,
  unique: 2,
  top: "1",
  top_freq: 25,
};
const weightedSmoker: DescribeColumn = { ...smoker, weighted_positive_pct: 58.25 };
const unweightableSmoker: DescribeColumn = { ...smoker, weighted_positive_pct: null };
const flag: DescribeColumn = { ...smoker, column: "consented", dtype: "BOOLEAN", positive_label: null, top: "true" };
const rating: DescribeColumn = { column: "satisfaction", dtype: "INTEGER", likely_ordinal: true, ordinal_caveat: "Ratings are steps, not distances.", count: 50, mean: 3.4, std: 1.1, min: 1, median: 4, max: 5 };
const income: DescribeColumn = { column: "income", dtype: "DOUBLE", count: 30, missing: 5, missing_pct: 14.3, mean: 10, weighted_mean: 12.5, std: 2, weighted_std: null, q1: 8, weighted_q1: 9, median: 10, weighted_median: 11, q3: 12, max: 20, min: 1 };
const visit: DescribeColumn = { column: "visit", dtype: "DATE", count: 10, date_range: { earliest: "2020-01-01", median: "2021-06-30", latest: "2023-12-31" } };
const region: DescribeColumn = { column: "region", dtype: "DOUBLE", count: 9, min: 1, q1: 2, median: 2, q3: 3, max: 4, mean: 2.4, std: 0.9, stat_labels: { min: "North", max: "West" } };
const city: DescribeColumn = { column: "city", dtype: "VARCHAR", count: 100, unique: 3, top: "Paris", top_freq: 40 };
const weightedCity: DescribeColumn = { ...city, weighted_top: "Lyon", weighted_top_pct: 41.24 };
const coded: DescribeColumn = { column: "sex", dtype: "VARCHAR", count: 9, likely_nominal_encoded: true, nominal_encoded_caveat: "These numbers are codes.", top: "Female", top_code: "2.0", top_freq: 5, unique: 2 };
const born: DescribeColumn = { column: "birth_year", dtype: "INTEGER", count: 3, mean: 1970.5, std: 10, min: 1950, q1: 1960, median: 1970, q3: 1980, max: 1990 };

const row = (c: DescribeColumn) => Array.from({ length: 12 }, (_, i) => cellText(c, i));

describe("summary grid rows", () => {
  it.each<[string, DescribeColumn, string[]]>([
    ["an identifier shows no statistic", id, ["Whole number", "100", "0", "-", "-", "-", "-", "-", "-", "-", "-", "-"]],
    [
      "a yes/no column shows its share across the statistics and no unique or most common",
      smoker,
      ["Whole number", "40", "0", "62.5% are Yes (25 of 40)", "95% range: 47.0% to 75.8%", "-", "-", "-", "-", "-", "-", "-"],
    ],
    [
      "a weighted share has no range",
      weightedSmoker,
      ["Whole number", "40", "0", "58.3% are Yes (weighted; 25 of 40 rows unweighted)", "No 95% range for a weighted share (design-based standard errors are not computed)", "-", "-", "-", "-", "-", "-", "-"],
    ],
    [
      "a boolean column lists unique and most common too",
      flag,
      ["Yes / No", "40", "0", "62.5% are 1 (25 of 40)", "95% range: 47.0% to 75.8%", "-", "-", "-", "-", "-", "2", "true (25)"],
    ],
    ["an ordinal mean is marked and its SD masked", rating, ["Whole number", "50", "0", "3.4 (ordinal)", "-", "1", "-", "4", "-", "5", "-", "-"]],
    ["weighted figures win where present", income, ["Decimal", "30", "5 (14.3%)", "12.5", "-", "1", "9", "11", "12", "20", "-", "-"]],
    ["a date column shows its range", visit, ["Date", "10", "0", "-", "-", "2020-01-01", "-", "2021-06-30", "-", "2023-12-31", "-", "-"]],
    ["labelled codes show their labels", region, ["Decimal", "9", "0", "2.4", "0.9", "North", "2", "2", "3", "West", "-", "-"]],
    ["a text column shows unique and most common only", city, ["Text", "100", "0", "-", "-", "-", "-", "-", "-", "-", "3", "Paris (40)"]],
    ["a nominal-coded column masks every statistic", coded, ["Text", "9", "0", "-", "-", "-", "-", "-", "-", "-", "2", "Female (5)"]],
    ["years stay ungrouped in a year column", born, ["Whole number", "3", "0", "1971", "10", "1950", "1960", "1970", "1980", "1990", "-", "-"]],
  ])("%s", (_name, column, cells) => {
    expect(row(column)).toEqual(cells);
  });

  it("says why a statistic is masked", () => {
    expect(maskTitle(id, "mean")).toBe("Not shown because identifier columns (like IDs) don't have a meaningful average or spread");
    expect(maskTitle(coded, "max")).toBe("These numbers are codes.");
    expect(maskTitle(smoker, "median")).toBe("Not applicable for a two-level (yes/no) indicator; only the percentage answering positively is meaningful here.");
    expect(maskTitle(rating, "std")).toBe("Ratings are steps, not distances.");
    expect([isMasked(smoker, "mean"), isMasked(smoker, "std"), isMasked(rating, "mean"), isMasked(income, "std")]).toEqual([false, false, false, false]);
  });

  it.each<[DescribeColumn, string | null]>([
    [smoker, "62.5% are Yes (25 of 40)"],
    [{ ...smoker, count: null }, "62.5% are Yes (25)"],
    [unweightableSmoker, "62.5% are Yes (unweighted; 25 of 40)"],
    [weightedSmoker, "58.3% are Yes (weighted; 25 of 40 rows unweighted)"],
    [{ ...smoker, positive_pct: null }, null],
  ])("positiveShareText %#", (column, text) => {
    expect(positiveShareText(column)).toBe(text);
  });

  it("gives a range only with both interval ends", () => {
    expect(positiveRangeText({ ...smoker, positive_ci_high: null })).toBeNull();
    expect(positiveRangeText(unweightableSmoker)).toBe("95% range: 47.0% to 75.8%");
  });

  it("writes the most common value, weighted or not, with its hover", () => {
    expect(mostCommonText({ column: "x" })).toBe("-");
    expect(mostCommonText(weightedCity)).toBe("Lyon (41.2% weighted)");
    expect(mostCommonText({ ...weightedCity, weighted_top: null })).toBe("Paris (41.2% weighted)");
    expect(mostCommonHover(weightedCity)).toBe("Weighted share shown here. Unweighted: 40 of 100 rows. The most common value unweighted is Paris.");
    expect(mostCommonHover({ ...weightedCity, weighted_top: "Paris" })).toBe("Weighted share shown here. Unweighted: 40 of 100 rows.");
    expect(mostCommonHover({ ...weightedCity, weighted_top: "Lyon", weighted_top_code: "3", top_code: "3" })).toBe("Weighted share shown here. Unweighted: 40 of 100 rows.");
    expect(mostCommonHover(coded)).toBe("Female (code 2)");
    expect(mostCommonHover(city)).toBeNull();
  });

  it.each<[DescribeColumn, string, string | null]>([
    [income, "q1", "Weighted first quartile shown here (weighted distribution; point estimate, not design-based). Unweighted first quartile: 8."],
    [income, "median", "Weighted median shown here (weighted distribution; point estimate, not design-based). Unweighted median: 10."],
    [income, "mean", "Weighted mean shown here. Unweighted mean: 10."],
    [income, "std", "A weighted SD needs 2 or more rows with a weight. Unweighted SD: 2."],
    [{ ...income, weighted_std: 2.5 }, "std", "Weighted SD shown here. Unweighted SD: 2."],
    [{ ...income, weighted_mean: null }, "std", null],
    [
      rating,
      "mean",
      "Average of an ordinal item (a rating scale): the steps between answers are not necessarily equal, so read it as an average rating. The median is the typical answer.",
    ],
    [
      { ...rating, weighted_mean: 3.6 },
      "mean",
      "Average of an ordinal item (a rating scale): the steps between answers are not necessarily equal, so read it as an average rating. The median is the typical answer. Weighted mean shown here. Unweighted mean: 3.4.",
    ],
    [region, "min", "North (code 1)"],
    [{ ...region, min: "1.0" }, "min", "North (code 1)"],
    [id, "mean", "Not shown because identifier columns (like IDs) don't have a meaningful average or spread"],
    [city, "mean", null],
  ])("statHover %#", (column, stat, text) => {
    expect(statHover(column, stat)).toBe(text);
  });

  it("reads the weighted SD only when a weighted mean exists", () => {
    expect(statValue({ ...income, weighted_mean: null }, "std")).toBe(2);
    expect(statValue(income, "std")).toBeNull();
    const { weighted_std: _dropped, ...noKey } = income;
    expect(statValue(noKey, "std")).toBe(2);
  });
});

describe("summary grid cells", () => {
  it("masks, formats and marks statistic cells", () => {
    render(
      <table>
        <tbody>
          <tr>
            <StatsNumberCell column={id} stat="mean" value={50.5} row={0} col={4} />
            <StatsNumberCell column={born} stat="min" value={1950} row={1} col={6} selected anchor />
            <StatsNumberCell column={rating} stat="mean" value={3.4} marker="ordinal" row={2} col={4} />
          </tr>
          <tr>
            <BinaryRowCell column={smoker} row={3} col={4} />
          </tr>
        </tbody>
      </table>,
    );
    const masked = screen.getByText("-");
    expect(masked).toHaveAttribute("title", maskTitle(id, "mean"));
    const year = screen.getByText("1950");
    expect(year).toHaveAttribute("aria-selected", "true");
    expect(year.className).toBe("stats-data-cell selected anchor");
    expect(screen.getByText("(ordinal)", { exact: false })).toHaveClass("muted");
    const share = screen.getByText("62.5% are Yes (25 of 40)", { exact: false });
    expect(share).toHaveAttribute("colspan", "7");
    expect(share).toHaveTextContent("95% range: 47.0% to 75.8%");
  });

  it("labels its warning hints and the ID badge", () => {
    render(
      <>
        <SuppressedValuesHint text="Groups under 10 are withheld." />
        <MissingCodesHint text="-99 is declared missing." />
        <StdOverflowHint text={null} />
        <LooksLikeIdBadge />
      </>,
    );
    expect(screen.getByRole("button", { name: "About suppressed values" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "About missing-value codes" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "About the standard deviation overflow" })).toBeNull();
    expect(screen.getByText("looks like an ID")).toHaveAttribute(
      "title",
      "Nearly every row has a different whole number here, so this looks like a record ID rather than a measurement.",
    );
  });
});

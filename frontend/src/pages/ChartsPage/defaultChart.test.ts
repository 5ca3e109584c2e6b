import { describe, expect, it } from "vitest";
import { defaultChart, repairChart, type ChartColumn } from "./defaultChart";

describe("default chart and chart repair", () => {
  const columns: ChartColumn[] = [
    { name: "respondent_id", kind: "number", unique: 500 },
    { name: "income", kind: "number", unique: 300 },
    { name: "region", kind: "text", unique: 4 },
  ];

  it("picks a histogram for one continuous column and a scatter for two", () => {
    expect(defaultChart(columns)).toEqual({ chart_type: "histogram", x: "income", y: "", agg: "" });
    expect(defaultChart([...columns, { name: "spend", kind: "number", unique: 200 }])).toMatchObject({ chart_type: "scatter", x: "income", y: "spend" });
    expect(defaultChart([{ name: "region", kind: "text", unique: 4 }])).toEqual({ chart_type: "bar", x: "region", y: "", agg: "count" });
    // Dates are not categories to count, however few their values.
    expect(defaultChart([{ name: "visit_day", kind: "date", unique: 3 }, { name: "region", kind: "text", unique: 4 }])).toMatchObject({ chart_type: "bar", x: "region" });
  });

  it("returns a valid chart untouched and replaces one whose column is gone", () => {
    const histogram = { chart_type: "histogram", x: "income" };
    expect(repairChart(histogram, columns)).toBe(histogram);
    const bar = { chart_type: "bar", x: "deleted", agg: "count", title: "Old" };
    expect(repairChart(bar, columns)).toEqual({ chart_type: "histogram", x: "income", y: "", agg: "", title: "Old" });
  });

  it("drops a text measure from a scatter", () => {
    expect(repairChart({ chart_type: "scatter", x: "income", y: "region" }, columns)).toMatchObject({ chart_type: "histogram", x: "income" });
  });
});

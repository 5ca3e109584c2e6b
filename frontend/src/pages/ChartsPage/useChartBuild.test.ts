import { describe, expect, it } from "vitest";
import { splitMeta, trendText } from "./useChartBuild";

describe("the trend line's equation", () => {
  it.each([
    ["with a fit", { slope: 2, intercept: 1, r_squared: 0.42, n: 40, p_value: 0.01 }, "y = 1.000 + 2.000x · R squared = 0.420 (n = 40)"],
    // A constant Y has no R squared; the equation is still shown rather than the page failing.
    ["with Y constant", { slope: 0, intercept: 5, r_squared: null, n: 12, p_value: 0 }, "y = 5.000 + 0.000x (n = 12)"],
  ])("%s", (_, trend, text) => {
    expect(trendText(trend)).toBe(text);
  });
});

describe("a built chart", () => {
  it("keeps the grammar apart from the notes", () => {
    const meta = { sampled: false, row_count: 3, total_rows: 3, warning: null };
    const built = splitMeta({ mark: "bar", encoding: {}, orven_meta: meta });
    expect(built.spec).toEqual({ mark: "bar", encoding: {} });
    expect(built.meta).toBe(meta);
  });
});

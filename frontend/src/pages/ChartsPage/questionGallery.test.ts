import { describe, expect, it } from "vitest";
import type { ChartColumn } from "../../shared/charts/chartConfig";
import { profileNote, shapeRecommendation } from "./QuestionGallery";

const columns: ChartColumn[] = [
  { name: "clinic", kind: "text", unique: 3 },
  { name: "zip", kind: "text", unique: 40 },
  { name: "wait", kind: "number", unique: 50 },
  { name: "day", kind: "datetime", unique: 30 },
];

describe("start from a question", () => {
  it.each([
    ["job_failed", "Profiling for this dataset failed, so this suggestion is based on incomplete information."],
    ["job_pending", "This dataset is still being profiled. This suggestion may improve once that finishes."],
    ["job_running", "This dataset is still being profiled. This suggestion may improve once that finishes."],
    ["not_profiled", "This dataset has not been profiled yet, so this suggestion is a rough guess."],
  ])("a suggestion without a profile (%s) says so", (status, note) => {
    expect(profileNote({ chart_type: "bar", cardinality_unknown: true, profile_status: status })).toBe(note);
  });

  it("adds no note when the profile's counts were used", () => {
    expect(profileNote({ chart_type: "bar", cardinality_unknown: false })).toBeNull();
  });

  it("refuses to compare a group column with more than 12 values", () => {
    expect(shapeRecommendation("groups", { chart_type: "scatter" }, ["zip", "wait"], columns).refusal).toBe(
      "zip has more than 12 values, too many to compare as groups. Pick a column with fewer values.",
    );
  });

  it.each([["heatmap"], ["scatter"]])("turns a %s for groups into a bar of means with 95%% CI", (type) => {
    expect(shapeRecommendation("groups", { chart_type: type }, ["clinic", "wait"], columns).config).toMatchObject({
      chart_type: "bar",
      x: "clinic",
      y: "wait",
      agg: "mean",
      title: "Mean wait by clinic",
      opts: { error_bars: true, error_extent: "ci" },
    });
  });

  it("turns anything but a line over time into a line of means without a trend line", () => {
    expect(shapeRecommendation("time", { chart_type: "scatter" }, ["day", "wait"], columns).config).toMatchObject({
      chart_type: "line",
      x: "day",
      y: "wait",
      agg: "mean",
      title: "Mean wait by day",
      opts: { trend_line: false },
    });
  });
});

import { describe, expect, it } from "vitest";
import { diffPair, disabledRuns, pickRun, questionsOf, type RunEntry } from "./runPicks";

// Newest first, as the backend lists them.
const runs: RunEntry[] = [
  { id: "a3", dataset_name: "A", answer_count: 2, created_at: "2026-03-03T00:00:00Z" },
  { id: "b1", dataset_name: "B", answer_count: 2, created_at: "2026-03-02T00:00:00Z" },
  { id: "a2", dataset_name: "A", answer_count: 2, created_at: "2026-02-02T00:00:00Z" },
  { id: "a1", dataset_name: "A", answer_count: 2, created_at: "2026-01-01T00:00:00Z" },
];

describe("the two-pick rule", () => {
  it.each([
    [[], "a1", ["a1"]],
    [["a1"], "a2", ["a1", "a2"]],
    [["a1", "a2"], "a3", ["a2", "a3"]],
    [["a1", "a2"], "b1", ["a1", "a2"]],
    [["a1"], "b1", ["a1"]],
    [["a1", "a2"], "a1", ["a2"]],
  ])("%j then %s gives %j", (picks, id, after) => {
    expect(pickRun(picks, id, runs)).toEqual(after);
  });

  it("disables runs on another dataset only while one pick is made", () => {
    expect([...disabledRuns(["a1"], runs)]).toEqual(["b1"]);
    expect(disabledRuns([], runs).size).toBe(0);
    expect(disabledRuns(["a1", "a2"], runs).size).toBe(0);
  });

  it("makes the earlier run the baseline whatever the pick order", () => {
    expect(diffPair(["a1", "a3"], runs)).toEqual({ run_a: "a1", run_b: "a3" });
    expect(diffPair(["a3", "a1"], runs)).toEqual({ run_a: "a1", run_b: "a3" });
    expect(diffPair(["a3"], runs)).toBeNull();
  });
});

it("a set made from '  a \\n\\n b ' has the questions a and b", () => {
  expect(questionsOf("  a \n\n b ")).toEqual(["a", "b"]);
});

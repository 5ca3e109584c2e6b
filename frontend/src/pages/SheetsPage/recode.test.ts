import { describe, expect, it } from "vitest";
import { typeWord, missingWord } from "./ColumnDialogs";
import { previewSentence } from "./FindReplacePanel";
import { recodeValues } from "./RecodeDialog";
import { flagButtonText } from "./flagWords";

describe("the recode list", () => {
  it("lists the 500 most frequent of 800 values, ties in sorted order, then sorts them", () => {
    const values: unknown[] = [];
    for (let i = 0; i < 800; i++) for (let k = 0; k < (i < 300 ? 2 : 1); k++) values.push(i);
    values.push(null, "");
    const { listed, distinct } = recodeValues(values);
    expect(distinct).toBe(800);
    expect(listed).toHaveLength(500);
    // 0..299 appear twice; the other 200 places go to 300..499 in sorted order.
    expect(listed[0]).toEqual({ value: "0", count: 2 });
    expect(listed[499]).toEqual({ value: "499", count: 1 });
  });

  it("sorts numbers numerically and text after them", () => {
    expect(recodeValues([10, 9, "b", "a", 100]).listed.map((v) => v.value)).toEqual(["9", "10", "100", "a", "b"]);
  });
});

describe("column words", () => {
  it.each([
    ["datetime", "Date or time"],
    ["likert_scale", "Likert Scale"],
    [null, "Not classified yet"],
  ])("%s reads %s", (c, want) => expect(typeWord(c)).toBe(want));

  it("words the missing share and the preview", () => {
    expect([missingWord(12.345), missingWord(null)]).toEqual(["12.3% of rows", "Not measured yet"]);
    expect([previewSentence(0, 0), previewSentence(1, 1), previewSentence(7, 2)]).toEqual([
      "No matching cells found.",
      "This will change 1 cell in 1 column.",
      "This will change 7 cells in 2 columns.",
    ]);
  });
});

describe("the flags summary line", () => {
  it.each([
    [1, [{ rule_id: "extreme_value" }], "Score: far-out value"],
    [3, [{ rule_id: "extreme_value" }, { rule_id: "extreme_value" }, { kind: "near_duplicate" }], "Score: far-out value (2), near duplicate"],
    [2, [{ rule_id: "extreme_value" }], "Score (2)"],
    [1, [{ kind: "data_health", reason: "Many empty cells" }], "Score: many empty values"],
    [1, [{ kind: "something_new" }], "Score (1)"],
  ])("%i flag(s) read %s", (n, flags, text) => expect(flagButtonText("Score", n, flags)).toBe(text));
});

import { describe, expect, it } from "vitest";
import { copyText, moveSelection, selectionAnnouncement, selectionRect, type Selection, type Span } from "./rangeSelection";

const at = (row: number, col: number) => ({ row, col });
const sel = (a: [number, number], f: [number, number]): Selection => ({ anchor: at(...a), focus: at(...f) });

describe("range selection", () => {
  it.each([
    ["nothing selected selects the first cell", null, "right", false, sel([0, 0], [0, 0])],
    ["an arrow moves both cells", sel([1, 1], [1, 1]), "down", false, sel([2, 1], [2, 1])],
    ["shift moves only the focus", sel([1, 1], [1, 1]), "right", true, sel([1, 1], [1, 2])],
    ["moves stop at the table's edge", sel([0, 0], [0, 0]), "up", false, sel([0, 0], [0, 0])],
    ["and at the last column", sel([0, 3], [0, 3]), "right", false, sel([0, 3], [0, 3])],
  ] as const)("%s", (_name, start, dir, extend, want) => {
    expect(moveSelection(start, dir, extend, 3, 4)).toEqual(want);
  });

  it("an empty table has no selection", () => {
    expect(moveSelection(null, "down", false, 0, 4)).toBeNull();
  });

  it("a rectangle that cuts a merged span grows to hold it, and horizontal moves jump over spans", () => {
    const spans: Span[] = [{ row: 1, col: 1, rows: 2, cols: 2 }];
    expect(selectionRect(sel([0, 0], [1, 1]), spans)).toEqual({ top: 0, left: 0, bottom: 2, right: 2 });
    expect(moveSelection(sel([1, 1], [1, 1]), "right", false, 4, 5, spans)).toEqual(sel([1, 3], [1, 3]));
    expect(moveSelection(sel([1, 2], [1, 2]), "left", false, 4, 5, spans)).toEqual(sel([1, 0], [1, 0]));
  });

  it("copies the rectangle as tab-separated lines with cells cleaned", () => {
    const data = [
      ["a", "b\tx", "c"],
      [null, "line\nbreak", 3],
    ];
    const rect = selectionRect(sel([1, 2], [0, 0]));
    expect(copyText(rect, (r, c) => data[r][c])).toBe("a\tb x\tc\n\tline break\t3");
  });

  it("announces the size in words", () => {
    expect(selectionAnnouncement(selectionRect(sel([0, 0], [0, 0])))).toBe("1 row by 1 column selected");
    expect(selectionAnnouncement(selectionRect(sel([0, 0], [2, 1])))).toBe("3 rows by 2 columns selected");
  });
});

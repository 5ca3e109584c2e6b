import { describe, expect, it } from "vitest";
import { eraseAllowed, leftoverText, sizeText } from "./dataCare";

describe("data tab texts", () => {
  it.each([
    [null, "—"],
    [-1, "—"],
    [512, "512 B"],
    [1536, "1.5 KB"],
    [5 * 1024 ** 2, "5.0 MB"],
    [3 * 1024 ** 3, "3.00 GB"],
  ])("size %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));

  it.each([
    [{ removed: 0, freed_bytes: 0, skipped_in_use: 0 }, "Nothing to clear."],
    [{ removed: 1, freed_bytes: 2048, skipped_in_use: 0 }, "Cleared 1 item (2.0 KB)."],
    [{ removed: 3, freed_bytes: 2048, skipped_in_use: 2 }, "Cleared 3 items (2.0 KB). 2 in use were left in place."],
  ])("leftovers %j", (r, text) => expect(leftoverText(r)).toBe(text));

  it.each([
    ["ERASE", null, true],
    ["erase", null, false],
    ["", "typed", false],
    ["", "oneclick", true],
  ])("erase with %j under %j", (typed, mode, allowed) => expect(eraseAllowed(typed, mode)).toBe(allowed));
});

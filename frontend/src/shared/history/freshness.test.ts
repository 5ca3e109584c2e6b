import { describe, expect, it } from "vitest";
import { changeWords, isStale } from "./freshness";

describe("isStale", () => {
  it.each([
    ["computed before the change", "2026-01-01T10:00:00Z", "2026-01-01T10:00:01Z", true],
    ["computed at the same time as the change", "2026-01-01T10:00:00Z", "2026-01-01T10:00:00.000Z", false],
    ["computed after the change", "2026-01-02T00:00:00Z", "2026-01-01T00:00:00Z", false],
    ["an unreadable time", "soon", "2026-01-01T00:00:00Z", false],
    ["no change recorded", "2026-01-01T00:00:00Z", null, false],
  ])("%s", (_n, computed, changed, expected) => {
    expect(isStale(computed, changed)).toBe(expected);
  });
});

describe("changeWords", () => {
  it.each([
    ["Removed 2 rows.", "Removed 2 rows"],
    ["Renamed 'a' to 'b'", "Renamed 'a' to 'b'"],
    ["", "The data changed"],
    [null, "The data changed"],
  ])("%j", (s, expected) => {
    expect(changeWords(s)).toBe(expected);
  });
});

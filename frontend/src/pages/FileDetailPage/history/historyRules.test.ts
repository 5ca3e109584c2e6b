import { describe, expect, it } from "vitest";
import { closestVersion, verificationBadge, type NamedVersion } from "./historyRules";
import type { HistoryEntry } from "./entrySentence";

const entries: HistoryEntry[] = ["base", "a", "b", "c", "d", "e", "f"].map((op_id) => ({ op_id, op: "x" }));
const v = (id: string, op_id: string): NamedVersion => ({ id, label: id, op_id, created_at: "", rows: 1, cols: 1 });

describe("closestVersion", () => {
  it.each([
    ["the nearer one after the point", [v("early", "a"), v("late", "e")], "d", "late"],
    ["the nearer one before the point", [v("early", "b"), v("late", "f")], "c", "early"],
    ["the earlier one on a tie", [v("early", "b"), v("late", "f")], "d", "early"],
    ["the first when the point is unknown", [v("one", "f"), v("two", "a")], "gone", "one"],
    ["the first when no version has a position", [v("one", "gone1"), v("two", "gone2")], "c", "one"],
  ])("%s", (_n, versions, failed, expected) => {
    expect(closestVersion(entries, versions, failed)?.id).toBe(expected);
  });

  it("offers nothing without versions", () => {
    expect(closestVersion(entries, [], "c")).toBeNull();
  });
});

describe("verificationBadge", () => {
  it.each([
    [{ verified: true, warnings: ["Replayed from a named version."] }, "Verified, with a note"],
    [{ verified: true, warnings: [] }, "Verified"],
    [{ verified: false, reason: null }, "Mismatch"],
    [{ verified: "unverifiable", reason: "a model filled it" }, "Not fully verifiable"],
  ])("%j", (v, label) => {
    expect(verificationBadge(v).label).toBe(label);
  });

  it("words the unreplayable reason and the known limit", () => {
    expect(verificationBadge({ verified: "x", reason: "a model filled it" }).text).toBe("A step in this dataset's history can't be replayed by design: a model filled it");
    expect(verificationBadge({ verified: null }).text).toMatch(/a known limit, not a mismatch\.$/);
    expect(verificationBadge({ verified: false }).text).toBe("Replaying the recorded steps did not reproduce the current data.");
  });
});

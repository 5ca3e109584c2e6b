import { describe, expect, it } from "vitest";
import type { ChatMessage } from "./answerRules";
import { groupSource, qualifies, readGroupSql } from "./groupSource";

describe("group source rows", () => {
  it.each<[string, string, ReturnType<typeof readGroupSql>]>([
    ['SELECT "clinic", avg("wait") AS "avg_wait", count(*) AS n FROM "p1a2b3c4d_visits" GROUP BY "clinic" ORDER BY "clinic"', "clinic", { column: "clinic", measure: "wait", fromTable: "p1a2b3c4d_visits" }],
    ["SELECT clinic, count(*) AS n FROM visits GROUP BY clinic;", "clinic", { column: "clinic", measure: null, fromTable: "visits" }],
    ["SELECT clinic, count(*) AS n FROM visits WHERE age > 3 GROUP BY clinic", "clinic", null],
    ["SELECT clinic, count(*) AS n FROM visits GROUP BY clinic LIMIT 5", "clinic", null],
    ["SELECT clinic, avg(wait), sum(age), count(*) FROM visits GROUP BY clinic", "clinic", null],
    ["SELECT clinic, round(avg(wait), 1), count(*) FROM visits GROUP BY clinic", "clinic", null],
    ["SELECT clinic, count(*) FROM (SELECT * FROM visits) GROUP BY clinic", "clinic", null],
    ["SELECT site, count(*) FROM visits GROUP BY site", "clinic", null],
    // A WHERE inside a string literal is only text.
    ["SELECT clinic, count(*) AS n FROM visits GROUP BY clinic ORDER BY 'where'", "clinic", { column: "clinic", measure: null, fromTable: "visits" }],
  ])("%s", (sql, first, expected) => {
    expect(readGroupSql(sql, first)).toEqual(expected);
  });

  const base = (fields: Partial<ChatMessage>): ChatMessage => ({
    id: "m",
    role: "assistant",
    content: "",
    tableData: { columns: ["clinic", "avg_wait", "n"], rows: [["east", 18, 3]] },
    routedTo: "group_comparison",
    ...fields,
  });

  it("a group comparison names its measure; a scope, suppression or a missing id offer nothing", () => {
    expect(groupSource(base({}), "d1")).toEqual({ column: "clinic", measure: "wait", fromTable: null });
    expect(groupSource(base({ scope: { description: "age < 40" } }), "d1")).toBeNull();
    expect(groupSource(base({ suppression: { applied: true, suppressed_count: 1 } }), "d1")).toBeNull();
    expect(groupSource(base({}), null)).toBeNull();
  });

  it.each<[unknown[], boolean, boolean]>([
    [["east", 18, 3], true, true],
    [[null, 18, 3], true, true],
    [[5, 18, 3], true, false],
    [["east", null, 3], true, false],
    [["east", null, 3], false, true],
    [["east", 18, 2.5], false, false],
  ])("row %o qualifies: %s", (row, comparison, ok) => {
    expect(qualifies(row, comparison)).toBe(ok);
  });
});

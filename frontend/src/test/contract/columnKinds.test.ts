import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { columnKind, kindOfType, typeGroup, type ColumnKind } from "../../shared/columns/dtypes";
import { runBackendPython } from "./backendRoutes";

const repo = join(process.cwd(), "..");

// Type names as DuckDB's DESCRIBE shows them and as files and stored descriptions spell
// them, each with the kind the backend gives it.
const TYPES: [string | null, ColumnKind][] = [
  ["TINYINT", "number"], ["SMALLINT", "number"], ["INTEGER", "number"], ["BIGINT", "number"],
  ["HUGEINT", "number"], ["UTINYINT", "number"], ["USMALLINT", "number"], ["UINTEGER", "number"],
  ["UBIGINT", "number"], ["UHUGEINT", "number"], ["INT8", "number"], ["REAL", "number"],
  ["FLOAT", "number"], ["DOUBLE", "number"], ["DECIMAL(10,2)", "number"], ["NUMERIC", "number"],
  ["DECIMAL(38,0)", "number"], [" decimal(5, 1) ", "number"], ["real", "number"], ["float4", "number"],
  ["BOOLEAN", "boolean"], ["BOOL", "boolean"],
  ["DATE", "date"],
  ["TIMESTAMP", "datetime"], ["DATETIME", "datetime"], ["TIMESTAMPTZ", "datetime"],
  ["TIMESTAMP WITH TIME ZONE", "datetime"], ["timestamp with time zone", "datetime"],
  ["TIMESTAMP_S", "datetime"], ["TIMESTAMP_MS", "datetime"], ["TIMESTAMP_NS", "datetime"],
  ["TIME", "time"], ["TIMETZ", "time"], ["TIME WITH TIME ZONE", "time"],
  ["VARCHAR", "text"], ["TEXT", "text"], ["CHAR(3)", "text"], ["UUID", "text"],
  ["ENUM('low', 'high')", "text"], ["JSON", "text"],
  // "INT" in a name does not make a number: an interval is a span of time, a list of
  // numbers is not a number.
  ["INTERVAL", "other"], ["BLOB", "other"], ["BIT", "other"], ["INTEGER[]", "other"],
  ["DOUBLE[3]", "other"], ["STRUCT(x INTEGER)", "other"], ["MAP(VARCHAR, INTEGER)", "other"],
  ["UNION(n INTEGER, s VARCHAR)", "other"], ["VARINT", "other"], ["BIGNUM", "other"],
  ["", "other"], [null, "other"],
];

describe("column kinds", () => {
  it.each(TYPES)("%j is %s", (type, kind) => {
    expect(kindOfType(type)).toBe(kind);
  });

  it("the backend's classifier gives every type name the same kind", async () => {
    const script = "import json, sys; from orven_backend.dtypes import kind; print(json.dumps([kind(t) for t in json.loads(sys.argv[1])]))";
    const names = TYPES.map(([t]) => t);
    const backend = await runBackendPython<string[]>(repo, ["-c", script, JSON.stringify(names)], "column kinds", (k) => Array.isArray(k) && k.length === names.length);
    const disagree = names.map((t, i) => [t, kindOfType(t), backend[i]]).filter(([, page, theirs]) => page !== theirs);
    expect(disagree).toEqual([]);
  });

  it("a reply's own kind wins over the type name, and an unknown one is read from the type", () => {
    expect(columnKind({ kind: "text", dtype: "INTEGER" })).toBe("text");
    expect(columnKind({ kind: "someday", dtype: "INTEGER" })).toBe("number");
    expect(columnKind({ type: "DATE" })).toBe("date");
  });

  it.each([
    ["BIGINT", "numeric"], ["BOOLEAN", "bool"], ["DATE", "date"], ["TIMESTAMP", "date"],
    ["TIME", "date"], ["VARCHAR", "text"], ["INTERVAL", "text"], ["INTEGER[]", "text"],
  ])("the column list files %s under %s", (type, group) => {
    expect(typeGroup(type)).toBe(group);
  });
});

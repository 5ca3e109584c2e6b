import { describe, expect, it } from "vitest";
import { classifyColumns } from "./classifyColumns";
import { isCategoryLike, isDemographicLike, isIdentifierLike, isTimeLike, isYearLike, nameTokens, rankColumns, type ColumnSummary } from "./columnRules";
import { visibleColumns } from "./datasetColumns";
import { compareNames, filterAndSortColumns, typeGroup } from "./dtypes";
import { rowNumberNotice } from "./notices";

describe("type groups and sorting", () => {
  it.each([
    ["BIGINT", "numeric"],
    ["uinteger", "numeric"],
    ["BOOLEAN", "bool"],
    ["TIMESTAMP", "date"],
    ["DATE", "date"],
    ["VARCHAR", "text"],
  ])("%s is %s", (t, g) => {
    expect(typeGroup(t)).toBe(g);
  });

  it("orders names naturally", () => {
    expect(["col10", "col2", "Col1"].sort(compareNames)).toEqual(["Col1", "col2", "col10"]);
  });

  const cols = [
    { name: "q10", type: "VARCHAR", role: "collected", missing_pct: 5 },
    { name: "q2", type: "DOUBLE", role: "outcome", missing_pct: 0 },
    { name: "id", type: "BIGINT", role: null, missing_pct: 0, hidden: true },
    { name: "when", type: "DATE", role: "collected", missing_pct: 20 },
  ];
  it.each([
    [{ search: "Q" }, ["q10", "q2"]],
    [{ classFilter: "unclassified", showHidden: true }, ["id"]],
    [{ typeFilter: "missing" }, ["q10", "when"]],
    [{ typeFilter: "numeric", showHidden: true }, ["q2", "id"]],
    [{ sort: "name" as const }, ["q2", "q10", "when"]],
    [{ sort: "missing" as const }, ["when", "q10", "q2"]],
    [{ sort: "class" as const }, ["q10", "when", "q2"]],
  ])("%j", (filter, names) => {
    expect(filterAndSortColumns(cols, filter).map((c) => c.name)).toEqual(names);
  });

  it("leaves generated twins out unless told otherwise", () => {
    const r = visibleColumns([{ name: "city" }, { name: "city_encoded" }, { name: "lone_encoded" }, { name: "x", derived: true }]);
    expect(r).toEqual({ visible: [{ name: "city" }, { name: "lone_encoded" }], count: 2, derivedCount: 2 });
  });
});

describe("column rules", () => {
  it.each([
    ["patientID", ["patient", "id"]],
    ["Blood_Pressure2", ["blood", "pressure2"]],
  ])("tokens of %s", (name, tokens) => {
    expect(nameTokens(name)).toEqual(tokens);
  });

  it.each([
    ["StudentNumber", true],
    ["number_of_visits", false],
    ["customer_uuid", true],
    ["zip_code", true],
    ["score", false],
  ])("%s identifier-like: %s", (name, yes) => {
    expect(isIdentifierLike(name)).toBe(yes);
  });

  it("counts role and near-unique facts as identifiers too", () => {
    expect(isIdentifierLike({ name: "x", classification: "Identifier" })).toBe(true);
    expect(isIdentifierLike("x", { distinctRatio: 0.99 })).toBe(true);
  });

  it.each([
    ["survey_year", true],
    ["yearly_income", false],
    ["age_group", false],
  ])("%s time-like: %s", (name, yes) => {
    expect(isTimeLike(name)).toBe(yes);
  });

  it.each([
    ["age_group", true],
    ["Gender", true],
    ["age_at_diagnosis", false],
  ])("%s demographic-like: %s", (name, yes) => {
    expect(isDemographicLike(name)).toBe(yes);
  });

  it("ranks identifiers and, on request, time columns last", () => {
    expect(rankColumns(["id", "year", "score", "age"], 3, { avoidTime: true })).toEqual(["score", "age", "id"]);
  });

  it.each<[ColumnSummary, boolean]>([
    [{ kind: "number", min: 2001, max: 2020, unique: 20 }, true],
    [{ kind: "number", min: 2001.5, max: 2020, unique: 20 }, false],
    [{ kind: "number", min: 1, max: 5, unique: 5 }, false],
  ])("year-like %j", (s, yes) => {
    expect(isYearLike(s)).toBe(yes);
  });

  it("treats numbers with few values as categories", () => {
    expect([isCategoryLike({ kind: "number", unique: 5 }), isCategoryLike({ kind: "number", unique: 50 })]).toEqual([true, false]);
  });

  it("words the row-number notice by count", () => {
    expect(rowNumberNotice(["Row"])).toMatch(/^1 column left out of this chart because it looks like a plain row number \(Row\)\./);
    expect(rowNumberNotice([])).toBeNull();
  });
});

describe("classified columns", () => {
  const schema = { columns: { score: "DOUBLE", age: "BIGINT", city: "VARCHAR", city_encoded: "DOUBLE", grade: "VARCHAR", grade_encoded: "DOUBLE", visit: "DATE" } };

  it("reports a text outcome with a stale encoding as pending", () => {
    const r = classifyColumns(
      schema,
      [
        { column_name: "grade", classification: "outcome" },
        { column_name: "age", classification: "collected" },
        { column_name: "city", classification: "collected" },
        { column_name: "visit", classification: "collected" },
      ],
      [{ column_name: "grade", is_stale: true }, { column_name: "city", is_stale: false }],
    );
    expect(r.pendingOutcomeCols).toEqual(["grade"]);
    expect(r.outcomeCols).toEqual([]);
    expect(r.collectedCols).toEqual(["age", "city_encoded"]);
    expect(r.excludedDateCols).toEqual(["visit"]);
  });

  it("lists every date column that is not an identifier or an outcome, classified or not", () => {
    const r = classifyColumns(
      { columns: { y: "DOUBLE", seen: "DATE", born: "TIMESTAMP", id_date: "DATE", due: "DATE" } },
      [
        { column_name: "y", classification: "outcome" },
        { column_name: "born", classification: "collected" },
        { column_name: "id_date", classification: "identifier" },
        { column_name: "due", classification: "outcome" },
      ],
      [],
    );
    expect(r.dateCols).toEqual(["seen", "born"]);
  });

  it("counts every usable column as an outcome when none is declared", () => {
    const r = classifyColumns({ columns: { a: "DOUBLE", b: "BOOLEAN", c: "VARCHAR" } }, [], []);
    expect(r.outcomeCols).toEqual(["a", "b"]);
    expect(r.collectedCols).toEqual([]);
  });
});

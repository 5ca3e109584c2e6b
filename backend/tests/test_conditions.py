"""The condition compiler: every operator against a small table, checked by a plain
Python filter of the same rows, and the inputs that must never change the SQL."""

from __future__ import annotations

import math
from datetime import date

import duckdb
import pytest

from orven_backend.core.conditions import OPS, compile_conditions, escape_like
from orven_backend.core.errors import Invalid
from orven_backend.sql import quote_ident

ODD = 'we"ird; DROP TABLE t; --'
NAN = float("nan")
COLUMNS = ["id", "age", "score", "city", "note", "ok", "day", "text_day", ODD]
ROWS = [
    (1, 34, 1.5, "North", "50% off", True, date(2024, 1, 5), "2024-01-05", "a"),
    (2, 51, 2.5, "south", "half_price", False, date(2024, 2, 1), "05.02.2024", "b"),
    (3, None, NAN, "East", "50 percent", True, date(2023, 12, 31), "03/15/2024", "x' OR 1=1 --"),
    (4, 29, None, "", "A_B", None, None, "not a date", "a"),
    (5, 42, 3.0, None, "ab", False, date(2024, 3, 15), None, None),
    (6, 38, -1.0, "North", "50%", True, date(2024, 1, 31), "", "c"),
    (7, 45, 0.25, "  ", "x' OR 1=1 --", False, date(2024, 2, 29), "2024-02-29", "b"),
]
# The dates a reader of the text column should find, written out by hand.
TEXT_DATES = {"2024-01-05": date(2024, 1, 5), "05.02.2024": date(2024, 2, 5),
              "03/15/2024": date(2024, 3, 15), "2024-02-29": date(2024, 2, 29)}


@pytest.fixture(scope="module")
def conn():
    c = duckdb.connect()
    c.execute(f"CREATE TABLE t (id INTEGER, age BIGINT, score DOUBLE, city VARCHAR, note VARCHAR, "
              f"ok BOOLEAN, day DATE, text_day VARCHAR, {quote_ident(ODD)} VARCHAR)")
    c.executemany("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", ROWS)
    yield c
    c.close()


@pytest.fixture(scope="module")
def columns(conn):
    return {name: dtype for name, dtype, *_ in conn.execute("DESCRIBE t").fetchall()}


def matching_ids(conn, columns, conditions):
    where, params = compile_conditions(conditions, columns)
    return sorted(r[0] for r in conn.execute(f"SELECT id FROM t WHERE {where}", params).fetchall())


def blank(v):
    return v is None or (isinstance(v, float) and math.isnan(v)) or (isinstance(v, str) and not v.strip())


def r(row):
    return dict(zip(COLUMNS, row, strict=True))


CASES = [
    ("eq", "age", 34, lambda x: x["age"] == 34),
    ("eq", "age", "34", lambda x: x["age"] == 34),
    ("neq", "age", 34, lambda x: not blank(x["age"]) and x["age"] != 34),
    ("eq", "city", "North", lambda x: x["city"] == "North"),
    ("eq", "city", "north", lambda x: x["city"] == "north"),
    ("neq", "city", "North", lambda x: not blank(x["city"]) and x["city"] != "North"),
    ("eq", "ok", True, lambda x: x["ok"] is True),
    ("neq", "ok", "true", lambda x: x["ok"] is False),
    ("eq", "day", "2024-01-05", lambda x: x["day"] == date(2024, 1, 5)),
    ("gt", "score", 1.5, lambda x: not blank(x["score"]) and x["score"] > 1.5),
    ("gte", "score", 1.5, lambda x: not blank(x["score"]) and x["score"] >= 1.5),
    ("lt", "score", 1.5, lambda x: not blank(x["score"]) and x["score"] < 1.5),
    ("lte", "age", 38, lambda x: not blank(x["age"]) and x["age"] <= 38),
    ("gte", "day", "2024-02-01", lambda x: x["day"] is not None and x["day"] >= date(2024, 2, 1)),
    ("lt", "city", "North", lambda x: not blank(x["city"]) and x["city"] < "North"),
    ("between", "age", [34, 45], lambda x: not blank(x["age"]) and 34 <= x["age"] <= 45),
    ("between", "score", [-1, 1.5], lambda x: not blank(x["score"]) and -1 <= x["score"] <= 1.5),
    ("between", "age", [38, 38], lambda x: x["age"] == 38),
    ("date_between", "day", ["2024-01-01", "2024-02-01"],
     lambda x: x["day"] is not None and date(2024, 1, 1) <= x["day"] <= date(2024, 2, 1)),
    ("date_between", "text_day", ["2024-02-01", "2024-12-31"],
     lambda x: x["text_day"] in TEXT_DATES
     and date(2024, 2, 1) <= TEXT_DATES[x["text_day"]] <= date(2024, 12, 31)),
    ("in", "city", ["North", "East"], lambda x: x["city"] in ("North", "East")),
    ("in", "city", ["East", None], lambda x: x["city"] == "East" or blank(x["city"])),
    ("in", "city", [], lambda x: False),
    ("in", "age", [34, 51.0, "42"], lambda x: x["age"] in (34, 51, 42)),
    ("in", "ok", [False], lambda x: x["ok"] is False),
    ("not_in", "city", ["North"], lambda x: not blank(x["city"]) and x["city"] != "North"),
    ("not_in", "city", [], lambda x: True),
    ("not_in", "ok", [True], lambda x: x["ok"] is False),
    ("contains", "note", "50%", lambda x: "50%" in (x["note"] or "")),
    ("contains", "note", "_", lambda x: "_" in (x["note"] or "")),
    ("contains", "note", "a_b", lambda x: "a_b" in (x["note"] or "").lower()),
    ("contains", "note", "OFF", lambda x: "off" in (x["note"] or "").lower()),
    ("contains", "note", "\\", lambda x: "\\" in (x["note"] or "")),
    ("is_null", "city", None, lambda x: blank(x["city"])),
    ("not_null", "city", None, lambda x: not blank(x["city"])),
    ("is_null", "score", None, lambda x: blank(x["score"])),
    ("not_null", "score", None, lambda x: not blank(x["score"])),
    ("is_null", "age", None, lambda x: x["age"] is None),
]


@pytest.mark.parametrize("op, column, value, keep", CASES,
                         ids=[f"{c[0]}-{c[1]}-{c[2]!r}" for c in CASES])
def test_each_operator_matches_a_python_filter_of_the_same_rows(conn, columns, op, column,
                                                                 value, keep):
    expected = sorted(row[0] for row in ROWS if keep(r(row)))
    assert matching_ids(conn, columns, [{"column": column, "op": op, "value": value}]) == expected


def test_every_operator_is_covered_and_conditions_combine_with_and(conn, columns):
    assert {c[0] for c in CASES} == set(OPS)
    both = [{"column": "city", "op": "eq", "value": "North"},
            {"column": "age", "op": "gt", "value": 35}]
    assert matching_ids(conn, columns, both) == [6]
    assert matching_ids(conn, columns, []) == [row[0] for row in ROWS]


INJECTION = [
    # A value that would end the string and widen the filter if it were pasted in.
    ({"column": "city", "op": "eq", "value": "x' OR 1=1 --"}, []),
    ({"column": "note", "op": "eq", "value": "x' OR 1=1 --"}, [7]),
    ({"column": "note", "op": "in", "value": ["x' OR 1=1 --", "'); DROP TABLE t; --"]}, [7]),
    ({"column": "note", "op": "contains", "value": "' OR '%'='"}, []),
    # A column whose name carries a quote and a semicolon is just a column.
    ({"column": ODD, "op": "eq", "value": "a"}, [1, 4]),
    ({"column": ODD, "op": "contains", "value": "1=1"}, [3]),
    # LIKE's wildcards are literal characters.
    ({"column": "note", "op": "contains", "value": "%"}, [1, 6]),
    ({"column": "note", "op": "contains", "value": "o_f"}, []),
]


@pytest.mark.parametrize("condition, expected", INJECTION)
def test_outside_input_cannot_change_what_the_sql_does(conn, columns, condition, expected):
    assert matching_ids(conn, columns, [condition]) == expected
    assert conn.execute("SELECT count(*) FROM t").fetchone()[0] == len(ROWS)


SAME_SQL = [
    ("eq", "city", "North", "x' OR 1=1 --"),
    ("gt", "age", 1, 99),
    ("between", "score", [0, 1], [-5, 1e9]),
    ("date_between", "day", ["2024-01-01", "2024-01-02"], ["1999-01-01", "2030-12-31"]),
    ("in", "city", ["a"], ["b", "c", "'); DROP TABLE t; --", "d"]),
    ("contains", "note", "abc", "%_\\'"),
]


@pytest.mark.parametrize("op, column, one, other", SAME_SQL)
def test_values_never_reach_the_sql_text(columns, op, column, one, other):
    first, _ = compile_conditions([{"column": column, "op": op, "value": one}], columns)
    second, _ = compile_conditions([{"column": column, "op": op, "value": other}], columns)
    assert first == second


REFUSED = [
    ({"column": "nope", "op": "eq", "value": 1}, "nope"),
    ({"column": "bad\"; DROP TABLE t; --", "op": "eq", "value": 1}, "bad\"; DROP TABLE t; --"),
    ({"column": "age", "op": "eq; DROP TABLE t", "value": 1}, "unknown operator"),
    ({"column": "age", "op": "like", "value": "%"}, "unknown operator"),
    ({"column": "age", "op": "gt", "value": "abc"}, "a number"),
    ({"column": "age", "op": "between", "value": [40, 30]}, "lower bound"),
    ({"column": "age", "op": "between", "value": [1, float("inf")]}, "finite"),
    ({"column": "age", "op": "between", "value": 5}, "two bounds"),
    ({"column": "day", "op": "between", "value": [1, 2]}, "date range"),
    ({"column": "day", "op": "date_between", "value": ["2024/01/01", "2024-02-01"]}, "YYYY-MM-DD"),
    ({"column": "day", "op": "date_between", "value": ["2024-02-30", "2024-03-01"]}, "real dates"),
    ({"column": "day", "op": "date_between", "value": ["2024-03-01", "2024-02-01"]}, "ends before"),
    ({"column": "age", "op": "date_between", "value": ["2024-01-01", "2024-02-01"]}, "date column"),
    ({"column": "city", "op": "in", "value": "North"}, "list"),
    ({"column": "note", "op": "contains", "value": "  "}, "text"),
    ({"column": "city", "op": "eq", "value": None}, "a value"),
    ({"column": "ok", "op": "gt", "value": True}, "yes/no"),
    ({"column": "ok", "op": "eq", "value": "maybe"}, "true or false"),
    ("age > 1", "object"),
    ({"op": "eq", "value": 1}, "no column"),
]


@pytest.mark.parametrize("condition, words", REFUSED)
def test_bad_conditions_are_refused_with_a_clear_text(columns, condition, words):
    with pytest.raises(Invalid) as caught:
        compile_conditions([condition], columns)
    assert caught.value.status == 422
    assert words in caught.value.message


def test_escape_like_makes_wildcards_literal():
    assert escape_like("50%_a\\b") == "50\\%\\_a\\\\b"


def test_text_read_as_a_date_only_where_a_format_reads_it(conn):
    """Cells without a digit skip the parse; every cell reads as the bare parse with the
    whole list of formats reads it."""
    from orven_backend.core.conditions import DATE_FORMATS, read_as_date_sql
    cells = ["2024-01-05", "05.02.2024", "3 Mar 2021", "March 3, 2021", "15-Jan-2022",
             "2024-02-29 13:45", " Jan , ", "March", "north", "", "   ", "-/.", "a1",
             "12", "31/12/1999", "13/13/2013", "1.1.2020", "2024-02-30", None]
    formats = list(DATE_FORMATS)
    got = conn.execute(f"SELECT x, {read_as_date_sql('x', '$f')}, try_strptime(x, $f) "
                       "FROM unnest($cells) u(x)", {"f": formats, "cells": cells}).fetchall()
    assert [g for _, g, _ in got] == [bare for _, _, bare in got]
    assert sum(g is not None for _, g, _ in got) >= 8

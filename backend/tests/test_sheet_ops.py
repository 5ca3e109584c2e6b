"""Changes sent from the spreadsheet grid: each op checked against values worked out
another way (pandas or plain Python over the same rows), on a table of more rows than
the grid holds, and each one undone through the history.
"""

from __future__ import annotations

import functools
import math
import uuid
from decimal import ROUND_HALF_UP, Decimal

import duckdb
import numpy as np
import pandas as pd
import pytest
from kit.upload import upload as upload_rows

from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import history

N = 60_000


@functools.cache
def _big_rows():
    con = duckdb.connect()
    return con.sql(f"""
        SELECT CAST(i AS INTEGER) AS n,
               CASE WHEN i % 97 = 0 THEN NULL ELSE ((i * 7919) % 1000) / 8.0 - 40 END AS x,
               CAST((i * 31) % 17 AS DOUBLE) AS y,
               CASE i % 5 WHEN 0 THEN 'alpha' WHEN 1 THEN 'Alpha beta' WHEN 2 THEN 'gamma'
                          WHEN 3 THEN '  spaced   out ' ELSE NULL END AS word,
               i % 3 = 0 AS ok,
               DATE '2024-01-01' + CAST(i % 400 AS INTEGER) AS day
        FROM range({N}) AS t(i)""").fetch_arrow_table()


def _big_dataset(store, project):
    return upload_rows(store, project["id"], _big_rows(), "big")


# Each test changes the big table: each starts on a copy of a database it was imported
# into once.
pytestmark = pytest.mark.seeded(big=_big_dataset)


@pytest.fixture(scope="module")
def big_rows():
    return _big_rows()


@pytest.fixture
def big(once, store, ready_project):
    return once("big", lambda: _big_dataset(store, ready_project))


def table_frame(store, ds) -> pd.DataFrame:
    """The whole test table (a fixture of our own) in key order, to check against."""
    sql = (f"SELECT * EXCLUDE ({quote_ident(ROW_KEY)}) FROM {quote_ident(ds['table_name'])} "
           f"ORDER BY {quote_ident(ROW_KEY)}")
    return store.cursor().execute(sql).df()


def send(client, ds, ops, **extra):
    return client.post(f"/sheets/{ds['id']}/ops", json={"ops": ops, **extra})


def version(store, ds) -> int:
    return history.data_version(store, ds["id"])


def cell(store, ds, column, key):
    return store.cursor().execute(
        f"SELECT {quote_ident(column)} FROM {quote_ident(ds['table_name'])} "
        f"WHERE {quote_ident(ROW_KEY)} = ?", [key]).fetchone()[0]


# -- edit_cells -------------------------------------------------------------------------

@pytest.mark.parametrize("col, old, new, status, stored", [
    ("x", -40.0 + (7919 * 5 % 1000) / 8.0, "12.5", 200, 12.5),
    ("x", -40.0 + (7919 * 5 % 1000) / 8.0, "", 200, None),
    ("n", 5, "77", 200, 77),
    ("ok", False, "yes", 200, True),
    ("ok", "FALSE", "No", 200, False),
    ("word", None, "hello", 200, "hello"),          # row 4 has no word
    ("x", 99.0, "1", 409, None),                      # stale old value
    ("x", -40.0 + (7919 * 5 % 1000) / 8.0, "abc", 422, None),
    ("ok", False, "maybe", 422, None),
    ("n", 5, "1.5e400", 422, None),
    ("day", "2024-01-06", "not a date", 422, None),
])
def test_edit_cells(client, store, big, col, old, new, status, stored):
    key = 5 if col != "word" else 4            # row 4 has no word
    before = cell(store, big, col, key)
    v0 = version(store, big)
    reply = send(client, big, [{"op": "edit_cells",
                                "cells": [{"row_key": key, "col": col, "old": old, "new": new}]}])
    assert reply.status_code == status, reply.text
    if status != 200:
        assert cell(store, big, col, key) == before and version(store, big) == v0
        body = reply.json()
        if status == 409:
            assert body["detail"]["error"] == "edit_cells_stale"
            assert body["detail"]["stale_cells"] == [{"row_key": key, "col": col}]
        else:
            assert f"row {key + 1}" in body["error"] and col in body["error"]
        return
    assert cell(store, big, col, key) == stored
    assert reply.json()["data"]["data_version"] == v0 + 1 == version(store, big)
    history.undo(store, big["id"])
    assert cell(store, big, col, key) == before


def test_a_batch_is_all_or_nothing_and_a_repeated_batch_id_applies_once(client, store, big):
    x5 = cell(store, big, "x", 5)
    bad = [{"op": "edit_cells", "cells": [{"row_key": 1, "col": "n", "old": 1, "new": 100}]},
           {"op": "edit_cells", "cells": [{"row_key": 5, "col": "x", "old": 0.0, "new": 1}]}]
    assert send(client, big, bad).status_code == 409
    assert cell(store, big, "n", 1) == 1

    batch = str(uuid.uuid4())
    ops = [{"op": "edit_cells", "cells": [{"row_key": 1, "col": "n", "old": 1, "new": 100}]},
           {"op": "edit_cells", "cells": [{"row_key": 5, "col": "x", "old": x5, "new": 2}]}]
    first = send(client, big, ops, batch_id=batch)
    assert first.status_code == 200, first.text
    v1 = version(store, big)
    again = send(client, big, ops, batch_id=batch)
    assert again.status_code == 200 and again.json()["data"] == first.json()["data"]
    assert version(store, big) == v1 and cell(store, big, "n", 1) == 100
    # The batch is one change: one undo takes back both cells.
    history.undo(store, big["id"])
    assert (cell(store, big, "n", 1), cell(store, big, "x", 5)) == (1, x5)


def test_helper_column_cells_are_dropped_and_reported(client, store, big):
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET orven_written = true WHERE dataset_id = ? "
                    "AND column_name = 'y'", [big["id"]])
    y3 = cell(store, big, "y", 3)
    reply = send(client, big, [{"op": "edit_cells", "cells": [
        {"row_key": 3, "col": "y", "old": y3, "new": 1},
        {"row_key": 3, "col": "n", "old": 3, "new": 30}]}])
    assert reply.status_code == 200, reply.text
    dropped = reply.json()["data"]["dropped_helper_cells"]
    assert dropped["cells"] == [{"row_key": 3, "col": "y"}] and dropped["message"]
    assert (cell(store, big, "y", 3), cell(store, big, "n", 3)) == (y3, 30)
    rows = client.get("/janitor/rows", params={"dataset_name": "big", "limit": 10}).json()["data"]
    assert rows["helper_columns"] == ["y"]


# -- data version -----------------------------------------------------------------------

@pytest.mark.parametrize("op", [
    {"op": "add_computed_column", "name": "z", "formula": "=A2*2",
     "columns": ["n", "x", "y", "word", "ok", "day"], "values": []},
    {"op": "paste_block", "anchor": {"row_key": 0, "col": "n"}, "rows": [["1"]], "columns": ["n"]},
    {"op": "fill_down", "col": "n", "from_row": 0, "to_row": 3, "mode": "copy"},
])
@pytest.mark.parametrize("seen", ["missing", "old"])
def test_positional_ops_need_the_current_data_version(client, store, big, op, seen):
    v0 = version(store, big)
    sent = dict(op) if seen == "missing" else {**op, "data_version": v0 - 1}
    reply = send(client, big, [sent])
    assert reply.status_code == 409, reply.text
    text = reply.json()["error"]
    assert "changed since it was loaded" in text and "refusing to overwrite it" in text
    assert version(store, big) == v0
    assert send(client, big, [{**op, "data_version": v0}]).status_code == 200


# -- computed columns -------------------------------------------------------------------

def _round_half_up(v: float, digits: int) -> float:
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return math.nan
    return float(Decimal(repr(v)).quantize(Decimal(1).scaleb(-digits), rounding=ROUND_HALF_UP))


def _num_text(v: float) -> str:
    if pd.isna(v):
        return ""
    return str(int(v)) if float(v).is_integer() else repr(float(v))


# Columns A..F = n, x, y, word, ok, day
FORMULAS = [
    ("=B2*2+C2", lambda f: f.x * 2 + f.y),
    ("=B2/C2", lambda f: (f.x / f.y.replace(0, np.nan))),
    ("=ROUND(B2/3, 2)", lambda f: (f.x / 3).map(lambda v: _round_half_up(v, 2))),
    ("=-B2^2", lambda f: (-f.x) ** 2),
    ("=SUM(A2:C2)", lambda f: f[["n", "x", "y"]].sum(axis=1, min_count=0)),
    ("=AVERAGE(B2:C2, 10)", lambda f: pd.concat([f.x, f.y, pd.Series(10.0, index=f.index)],
                                                axis=1).mean(axis=1)),
    ("=MAX(B2,C2)-MIN(B2,C2)", lambda f: pd.concat([f.x, f.y], axis=1).max(axis=1)
                                         - pd.concat([f.x, f.y], axis=1).min(axis=1)),
    ("=SQRT(ABS(B2))+LN(C2+1)+EXP(0)", lambda f: np.sqrt(f.x.abs()) + np.log(f.y + 1) + 1),
    ("=SQRT(B2)", lambda f: np.sqrt(f.x.where(f.x >= 0))),
    ('=IF(B2>20,"high",IF(B2>0,"mid","low"))',
     lambda f: np.where(f.x.isna(), None, np.where(f.x > 20, "high",
                                                   np.where(f.x > 0, "mid", "low")))),
    ('=A2&"-"&D2', lambda f: f.n.astype(str) + "-" + f.word.fillna("")),
    ("=LEN(TRIM(D2))", lambda f: f.word.map(lambda w: None if pd.isna(w) else
                                            len(" ".join(p for p in w.split(" ") if p)))),
    ("=UPPER(D2)&LOWER(D2)", lambda f: f.word.fillna("").str.upper() + f.word.fillna("").str.lower()),
    ("=LOWER(D2)", lambda f: f.word.str.lower()),
    ("=AND(C2>5,NOT(E2))", lambda f: (f.y > 5) & ~f.ok),
    ('=OR(D2="ALPHA",C2=0)', lambda f: (f.word.str.lower() == "alpha").fillna(False) | (f.y == 0)),
]


@pytest.mark.parametrize("formula, expected", FORMULAS, ids=[f for f, _ in FORMULAS])
def test_computed_column_matches_pandas_on_every_row(client, store, big, formula, expected):
    columns = ["n", "x", "y", "word", "ok", "day"]
    reply = send(client, big, [{"op": "add_computed_column", "name": "calc", "formula": formula,
                                "columns": columns, "values": [None] * 10,
                                "data_version": version(store, big)}])
    assert reply.status_code == 200, reply.text
    frame = table_frame(store, big)
    assert len(frame) == N
    got, want = frame["calc"], pd.Series(expected(frame), index=frame.index)
    if not (pd.api.types.is_numeric_dtype(got) and pd.api.types.is_numeric_dtype(want)):
        assert [None if pd.isna(v) else v for v in got] == [None if pd.isna(v) else v for v in want]
    else:
        np.testing.assert_allclose(got.astype(float), want.astype(float), rtol=1e-12, equal_nan=True)
    history.undo(store, big["id"])
    assert "calc" not in table_frame(store, big).columns


@pytest.mark.parametrize("formula, values, rows, status", [
    ("=B3*2", [None] * 4, 4, 200),                 # another row: the grid's values are kept
    ("=VLOOKUP(A2,B2:C2,2)", [1, 2, 3, 4], 4, 200),
    ("=B3*2", [None] * 3, 4, 422),                  # the grid did not hold every row
    ("=B2*", [1, 2, 3, 4], 4, 200),
    ("=FOO(A2)", None, 4, 422),
])
def test_untranslatable_formula_uses_the_grid_values_only_when_they_cover_every_row(
        client, store, upload, formula, values, rows, status):
    ds = upload(pd.DataFrame({"a": [1.0, 2.0, 3.0, 4.0][:rows], "b": [5.0, 6.0, 7.0, 8.0][:rows]}),
                "small")
    op = {"op": "add_computed_column", "name": "c", "formula": formula, "columns": ["a", "b"],
          "values": values, "data_version": version(store, ds)}
    reply = send(client, ds, [op])
    assert reply.status_code == status, reply.text
    frame = table_frame(store, ds)
    if status == 200:
        assert frame["c"].tolist() == [None if v is None else float(v) for v in values] or \
            frame["c"].isna().all()
    else:
        assert "c" not in frame.columns
        assert "formula" in reply.json()["error"]


def test_computed_column_name_must_be_new(client, store, big):
    reply = send(client, big, [{"op": "add_computed_column", "name": "x", "formula": "=A2",
                                "columns": ["n"], "data_version": version(store, big)}])
    assert reply.status_code == 422 and "already exists" in reply.json()["error"]


# -- find and replace ------------------------------------------------------------------

def _py_replace(v, find, replace, match_case, whole):
    if v is None:
        return None
    if whole:
        hit = v == find if match_case else v.lower() == find.lower()
        new = replace if hit else v
    elif match_case:
        new = v.replace(find, replace)
    else:
        import re
        new = re.sub(re.escape(find), lambda _m: replace, v, flags=re.IGNORECASE)
    return new or None


@pytest.mark.parametrize("col, find, replace, match_case, whole", [
    ("word", "alpha", "A", True, True),
    ("word", "ALPHA", "A", False, True),
    ("word", "alpha", "omega", True, False),
    ("word", "ALPHA", "x.*$\\1", False, False),     # pattern characters are plain text
    (None, "a", "", True, False),
    ("word", "gamma", "", True, True),               # emptied cells become missing
    ("word", "zzz", "y", True, False),               # nothing matches
])
def test_find_replace_counts_and_result_match_plain_python(client, store, big, col, find, replace,
                                                           match_case, whole):
    before = [None if pd.isna(v) else v for v in table_frame(store, big)["word"].tolist()]
    expected = [_py_replace(v, find, replace, match_case, whole) for v in before]
    changed = sum(1 for a, b in zip(before, expected, strict=True) if a != b)
    body = {"col": col, "find": find, "replace": replace, "match_case": match_case,
            "whole_cell": whole}
    preview = client.post(f"/sheets/{big['id']}/find-replace-preview", json=body)
    assert preview.status_code == 200, preview.text
    assert preview.json()["data"]["count"] == changed
    assert preview.json()["data"]["columns"] == (["word"] if changed else [])
    reply = send(client, big, [{"op": "find_replace", **body}])
    assert reply.status_code == 200, reply.text
    assert reply.json()["data"]["nothing_to_do"] is (changed == 0)
    assert [None if pd.isna(v) else v for v in table_frame(store, big)["word"]] == expected


def test_find_replace_refuses_a_blank_find_and_a_number_column(client, big):
    for body in ({"col": "word", "find": ""}, {"col": "x", "find": "1"}):
        assert send(client, big, [{"op": "find_replace", **body}]).status_code == 422


# -- recode ------------------------------------------------------------------------------

@pytest.mark.parametrize("col, mapping, unmatched", [
    ("word", {"alpha": "A", "gamma": "G"}, "keep"),
    ("word", {"alpha": "A", "gamma": ""}, "missing"),
    ("y", {"0": "100", "3": "300"}, "keep"),
    ("y", {"16": "-1"}, "missing"),
])
def test_recode_matches_a_python_mapping(client, store, big, col, mapping, unmatched):
    before = table_frame(store, big)[col].tolist()
    typed = {(float(k) if col == "y" else k): (None if v == "" else float(v) if col == "y" else v)
             for k, v in mapping.items()}

    def expect(v):
        if v is None or (isinstance(v, float) and math.isnan(v)):
            return None
        if v in typed:
            return typed[v]
        return v if unmatched == "keep" else None

    reply = send(client, big, [{"op": "recode", "col": col, "mapping": mapping,
                                "unmatched": unmatched}])
    assert reply.status_code == 200, reply.text
    got = [None if isinstance(v, float) and math.isnan(v) else v
           for v in table_frame(store, big)[col].tolist()]
    assert got == [expect(v) for v in before]


def test_recode_refuses_a_new_value_the_column_cannot_hold(client, store, big):
    v0 = version(store, big)
    reply = send(client, big, [{"op": "recode", "col": "y", "mapping": {"1": "one"}}])
    assert reply.status_code == 422 and "numbers" in reply.json()["error"]
    assert version(store, big) == v0


# -- fill down and paste -----------------------------------------------------------------

@pytest.mark.parametrize("col, start, source_from, end, mode, expected", [
    ("y", 10, 9, 14, "series", lambda f: [f.y[10] + (f.y[10] - f.y[9]) * k for k in range(1, 5)]),
    ("y", 10, None, 14, "series", lambda f: [f.y[10] + k for k in range(1, 5)]),
    ("y", 10, None, 14, "copy", lambda f: [f.y[10]] * 4),
    ("n", 10, 8, 12, "series", lambda f: [11, 12]),
    ("word", 10, None, 12, "series", lambda f: [f.word[10]] * 2),
    ("day", 10, None, 13, "series", lambda f: [f.day[10] + pd.Timedelta(days=k) for k in (1, 2, 3)]),
])
def test_fill_down(client, store, big, col, start, source_from, end, mode, expected):
    frame = table_frame(store, big)
    want = expected(frame)
    reply = send(client, big, [{"op": "fill_down", "col": col, "from_row": start, "to_row": end,
                                "source_from_row": source_from, "mode": mode,
                                "data_version": version(store, big)}])
    assert reply.status_code == 200, reply.text
    after = table_frame(store, big)
    assert after[col][start + 1:end + 1].tolist() == want
    assert after[col][end + 1:].tolist() == frame[col][end + 1:].tolist()


def test_fill_down_needs_rows_below(client, store, big):
    reply = send(client, big, [{"op": "fill_down", "col": "y", "from_row": 5, "to_row": 5,
                                "mode": "copy", "data_version": version(store, big)}])
    assert reply.status_code == 422 and "below" in reply.json()["error"]


@pytest.mark.parametrize("anchor, columns, rows, status, message", [
    (100, ["x", "word"], [["1.5", "p"], ["", "q"], ["-3", ""]], 200, None),
    (100, ["ok"], [["yes"], ["0"]], 200, None),
    (100, ["x", "word"], [["1.5", "p"], ["abc", "q"]], 422, "row 102"),
    (N - 1, ["x"], [["1"], ["2"]], 422, "last row"),
    (100, ["x"], [["1", "2"]], 422, "last column"),
    (100, ["day"], [["2025-02-30"]], 422, "2025-02-30"),
])
def test_paste_block(client, store, big, anchor, columns, rows, status, message):
    before = table_frame(store, big)
    reply = send(client, big, [{"op": "paste_block", "anchor": {"row_key": anchor, "col": columns[0]},
                                "rows": rows, "columns": columns,
                                "data_version": version(store, big)}])
    assert reply.status_code == status, reply.text
    after = table_frame(store, big)
    if status != 200:
        assert message in reply.json()["error"]
        pd.testing.assert_frame_equal(before, after)
        return
    for i, row in enumerate(rows):
        for j, text in enumerate(row):
            got = after[columns[j]][anchor + i]
            if text == "":
                assert got is None or (isinstance(got, float) and math.isnan(got))
            elif columns[j] == "x":
                assert got == float(text)
            elif columns[j] == "ok":
                assert bool(got) is (text in ("yes", "1"))
            else:
                assert got == text
    history.undo(store, big["id"])
    pd.testing.assert_frame_equal(before, table_frame(store, big))


# -- reads -----------------------------------------------------------------------------

def test_rows_come_in_row_order_with_their_types(client, big):
    reply = client.get("/janitor/rows", params={"dataset_name": "big", "limit": 50_000,
                                                "offset": 59_990})
    assert reply.status_code == 200, reply.text
    data = reply.json()["data"]
    assert data["total_rows"] == N and len(data["rows"]) == 10
    assert [r[0] for r in data["rows"]] == list(range(59_990, N))
    assert data["dtypes"] == {"n": "INTEGER", "x": "DOUBLE", "y": "DOUBLE", "word": "VARCHAR",
                              "ok": "BOOLEAN", "day": "DATE"}
    assert data["helper_columns"] == [] and data["boolean_labels"] == {}
    assert client.get("/janitor/rows", params={"dataset_name": "big", "limit": 50_001}).status_code == 422


def test_the_autosave_setting_is_saved_and_a_bad_one_changes_nothing(client):
    for sent, status, kept in [
        ({"autosave_cadence": "every_5m"}, 200, "every_5m"),
        ({"autosave_cadence": "hourly"}, 422, "every_5m"),
        ({"autosave_cadence": "manual", "other": 1}, 422, "every_5m"),
        ({}, 422, "every_5m"),
        ({"autosave_cadence": "manual"}, 200, "manual"),
    ]:
        reply = client.post("/settings/sheets", json=sent)
        assert reply.status_code == status, (sent, reply.text)
        if status == 200:
            assert reply.json()["data"]["autosave_cadence"] == kept
        assert client.get("/settings/sheets").json()["data"]["autosave_cadence"] == kept, sent


def test_settings_version_and_unmapped(client, store, big):
    assert client.get("/settings/sheets").json()["data"]["autosave_cadence"] == "pause_2s"
    assert client.get(f"/sheets/{big['id']}/data_version").json()["data"]["data_version"] == \
        version(store, big)
    with store.transaction() as cur:
        cur.execute("INSERT INTO encodings VALUES (?, 'word', ?, false, false, now())",
                    [big["id"], '{"alpha": 1, "gamma": 2}'])
    reply = client.get("/encodings/unmapped", params={"dataset_name": "big"})
    # 'Alpha beta' and '  spaced   out ' have no code.
    assert reply.json()["data"]["unmapped"] == {"word": 2}


def test_writes_wait_for_the_terms(client, store, project, big_rows):
    from kit.upload import upload as upload_rows
    ds = upload_rows(store, project["id"], big_rows.slice(0, 5), "few")
    reply = send(client, ds, [{"op": "edit_cells",
                               "cells": [{"row_key": 0, "col": "n", "old": 0, "new": 1}]}])
    assert reply.status_code == 402 and reply.json()["error_code"] == "terms_required"
    assert cell(store, ds, "n", 0) == 0

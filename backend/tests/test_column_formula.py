"""Calculate a column: the formula language through POST /janitor/derive-column,
each result checked against the same figure computed another way (scipy, pandas, or
the worked examples of the tool's help text)."""

from __future__ import annotations

import datetime as dt

import numpy as np
import pandas as pd
import pytest
from scipy import stats

from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history

FRAME = pd.DataFrame({
    "score": [3.0, 1.0, 4.0, 1.0, 5.0, None, 9.0, 2.0],
    "weight": [70.0, 80.0, 0.0, 60.0, 90.0, 50.0, 65.0, 75.0],
    "class": ["a", "b", "a", "b", "a", "b", "a", "b"],
    "Age at Visit": [30, 41, 25, 60, 33, 45, 50, 22],
    "plot": ["  North  field ", "south", None, "east ", " west", "x", "y", "z"],
    "born": pd.to_datetime(["1960-02-29", "1970-09-01", "1984-09-02", None, "1990-01-31",
                            "2000-03-01", "1985-09-01", "1985-10-01"]).date,
})


# The previews and refusals change nothing and each written column is taken back at
# once: the module's tests share one application and its dataset, but for those that
# keep what they wrote, bring datasets of their own or need the Terms unaccepted or a
# model engine of their own.
pytestmark = pytest.mark.shared_app


@pytest.fixture
def ds(once, upload):
    return once("formulas", lambda: upload(FRAME, "formulas"))


def derive(client, ds, formula, name="new", preview=True, status=200):
    reply = client.post("/janitor/derive-column", json={
        "dataset_id": ds["id"], "new_col_name": name, "user_prompt": formula,
        "preview": preview})
    assert reply.status_code == status, reply.text
    return reply.json()


def column(store, ds, name):
    d = datasets.get(store, ds["id"])
    return [r[0] for r in store.cursor().execute(
        f"SELECT {quote_ident(name)} FROM {quote_ident(d['table_name'])} "
        f"ORDER BY {quote_ident(ROW_KEY)}").fetchall()]


def whole_column(client, store, ds, formula):
    data = derive(client, ds, formula, preview=False)["data"]
    values = column(store, ds, "new")
    history.undo(store, ds["id"])
    return data, values


def same(got, want):
    assert len(got) == len(want)
    for a, b in zip(got, want, strict=True):
        if b is None or (isinstance(b, float) and np.isnan(b)):
            assert a is None
        else:
            assert a == pytest.approx(b)


def test_arithmetic_preview_writes_nothing_and_write_matches_pandas(client, store, ds):
    before = datasets.get(store, ds["id"])["data_version"]
    data = derive(client, ds, "6 - score")["data"]
    assert data["source"] == "typed_formula" and data["expression"] == "6 - score"
    assert data["input_columns"] == ["score"] and data["total_rows"] == 8
    assert [r["output"] for r in data["sample_rows"]][:2] == [3.0, 5.0]
    assert datasets.get(store, ds["id"])["data_version"] == before
    assert "new" not in [r[0] for r in store.cursor().execute(
        f"DESCRIBE {quote_ident(ds['table_name'])}").fetchall()]
    counts = {c["value"]: c["count"] for c in data["value_counts"]}
    assert counts["5.0"] == 2 and counts[None] == 1
    written, values = whole_column(client, store, ds, "6 - score")
    same(values, list(6 - FRAME["score"]))


@pytest.mark.parametrize("formula, expected", [
    ("score / weight", lambda f: (f.score / f.weight).replace(np.inf, np.nan)),
    ("LOG(weight) - LN(weight)", lambda f: np.where(f.weight > 0, 0.0, np.nan)),
    ("`Age at Visit` ^ 2 / 100", lambda f: f["Age at Visit"] ** 2 / 100),
    ("-2 ^ 2 + score * 0", lambda f: -4 + f.score * 0),
    ("IF(score > 3, 1, 0) + ROUND(2.5)", lambda f: np.where(f.score.isna(), np.nan,
                                                            (f.score > 3) * 1 + 3)),
])
def test_arithmetic_against_pandas(client, store, ds, formula, expected):
    _data, values = whole_column(client, store, ds, formula)
    same(values, list(expected(FRAME)))


def test_non_finite_rows_are_counted_and_left_missing(client, ds):
    data = derive(client, ds, "score / weight")["data"]
    # weight 0 with a score present is one row; the missing score is not "non-finite".
    assert data["non_finite_rows"] == 1


def test_ranks_and_zscores_against_scipy(client, store, ds):
    score = FRAME["score"]
    present = score.notna()
    _d, rank = whole_column(client, store, ds, "RANK(score)")
    want = pd.Series(np.nan, index=score.index)
    want[present] = stats.rankdata(score[present])
    same(rank, list(want))

    _d, pct = whole_column(client, store, ds, "PERCENTRANK(score)")
    n = present.sum()
    want[present] = (stats.rankdata(score[present], method="min") - 1) / (n - 1) * 100
    same(pct, list(want))

    _d, z = whole_column(client, store, ds, "ZSCORE(weight, class)")
    want_z = FRAME.groupby("class")["weight"].transform(lambda s: stats.zscore(s, ddof=1))
    same(z, list(want_z))


def test_dates_follow_the_help_texts_examples(client, store, ds):
    _d, age = whole_column(client, store, ds, 'DATEDIF(born, DATE(1985, 9, 1), "Y")')
    # 29 Feb 1960 is 25 on 1 Sep 1985; 1 Sep 1970 is exactly 15; a later birth is negative.
    assert age[:4] == [25.0, 15.0, 0.0, None]
    assert age[6] == 0.0 and age[7] == 0.0 and age[5] == -14.0

    _d, weekday = whole_column(client, store, ds, "WEEKDAY(born)")
    want = [None if pd.isna(d) else float((d.isoweekday() % 7) + 1) for d in FRAME["born"]]
    assert weekday == want


@pytest.mark.parametrize("start, end, unit, expected", [
    ("2020-02-29", "2021-02-28", "Y", 0), ("2020-02-29", "2021-03-01", "Y", 1),
    ("2021-01-31", "2021-02-28", "M", 0), ("2021-01-31", "2021-03-31", "M", 2),
    ("2021-03-31", "2021-01-31", "M", -2), ("2021-03-01", "2021-02-01", "D", -28),
    ("2000-06-15", "2010-06-14", "Y", 9),
])
@pytest.mark.shared_app(False)
def test_datedif_complete_years_months_and_days(upload, client, store, start, end, unit,
                                                expected):
    ds = upload(pd.DataFrame({"s": [dt.date.fromisoformat(start)],
                              "e": [dt.datetime.fromisoformat(end + "T23:30:00")]}), "dd")
    data = derive(client, ds, f'DATEDIF(s, e, "{unit}")')["data"]
    assert data["sample_values"] == [float(expected)]


def test_text_functions_trim_only_the_ends(client, store, ds):
    _d, values = whole_column(client, store, ds, "UPPER(TRIM(plot))")
    assert values[:3] == ["NORTH  FIELD", "SOUTH", None]


def test_a_constant_result_is_reported(client, ds):
    data = derive(client, ds, "1 + 1")["data"]
    assert data["constant_value"] == "2.0"


@pytest.mark.parametrize("formula, code", [
    ("6 - liveblocks", "formula_unknown_column"),
    ("Age at Visit + 1", "formula_unknown_column"),
    ("DROPTABLE(score)", "formula_unknown_function"),
    ("score; DROP TABLE x", "formula_syntax"),
    ("score) OR 1=1 --", "formula_syntax"),
    ("UPPER(plot) + 1", "formula_type"),
    ("YEAR(plot)", "formula_type"),
    ('score + "1\'); DROP TABLE datasets; --"', "formula_type"),
    ("ROUND()", "formula_arguments"),
    ('DATEDIF(born, born, "W")', "formula_arguments"),
])
def test_refused_formulas_change_nothing(client, store, ds, formula, code):
    before = datasets.get(store, ds["id"])["data_version"]
    body = derive(client, ds, formula, preview=False, status=422)
    assert body["error_code"] == code
    assert datasets.get(store, ds["id"])["data_version"] == before


def test_text_literal_is_bound_not_pasted(client, store, ds):
    data = derive(client, ds, 'IF(plot = "x\'); DROP TABLE t; --", "hit", "miss")')["data"]
    assert set(data["sample_values"]) <= {"hit", "miss", None}


@pytest.mark.shared_app(False)
def test_write_is_a_replayable_step(client, store, ds):
    derive(client, ds, "score * 2", name="double", preview=False)
    step = history.timeline(store, ds["id"])[-1]
    assert step["op"] == "derive_column" and step["params"]["expression"] == "score * 2"
    history.undo(store, ds["id"])
    history.redo(store, ds["id"])
    same(column(store, ds, "double"), list(FRAME["score"] * 2))


@pytest.mark.shared_app(False)
def test_words_without_an_engine_say_so(client, ds, no_engine):
    body = derive(client, ds, "weight in kilograms divided by score squared", status=503)
    assert "not available" in body["error"]


@pytest.mark.shared_app(False)
def test_writes_wait_for_the_terms(client, store, project, dataset):
    reply = client.post("/janitor/derive-column", json={
        "dataset_id": dataset["id"], "new_col_name": "x", "user_prompt": "1"})
    assert reply.status_code == 402


@pytest.mark.shared_app(False)
@pytest.mark.parametrize("answer, status, code", [
    ("weight / score ^ 2", 200, None),
    ("`weight` / `score`; DROP TABLE datasets", 422, "refused_expression"),
    ("weight divided by nothing", 422, "formula_not_understood"),
])
def test_words_become_a_formula_the_parser_checks(client, store, ds, engine, answer, status,
                                                  code):
    from standin_engine import Script
    engine.script("/api/generate", Script(lines=[{"response": answer, "done": True}]))
    before = datasets.get(store, ds["id"])["data_version"]
    body = derive(client, ds, "weight in kilograms divided by score squared", status=status)
    if code is None:
        assert body["data"]["source"] == "plain_english"
        assert body["data"]["expression"] == "weight / score ^ 2"
    else:
        assert body["error_code"] == code
    assert datasets.get(store, ds["id"])["data_version"] == before

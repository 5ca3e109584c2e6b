"""Reshaping into new datasets through /shape, each result compared with pandas
melt, pivot and groupby on the same rows; the source dataset never changes."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

from orven_backend.core.errors import DomainError
from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history
from orven_backend.store.datasets import entries

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

WIDE = pd.DataFrame({
    "student": ["s1", "s2", "s3", "s4"],
    "school": ["A", "A", "B", None],
    "score_2021": [1.0, None, 3.0, 4.0],
    "score_2022": [5.0, 6.0, None, 8.0],
    "hours_2021": [10, 11, 12, 13],
    "hours_2022": [20, 21, 22, 23],
})

LONG = pd.DataFrame({
    "pot": ["p1", "p1", "p2", "p2", "p1", "p3", "", None],
    "day": ["d1", "d2", "d1", "d2", "d1", "d2", "d1", "d1"],
    "height": [1.0, 2.0, 3.0, None, 5.0, 6.0, 7.0, 8.0],
    "note": ["a", "b", "c", "d", "e", "f", "g", "h"],
})


def table(store, dataset_id) -> pd.DataFrame:
    d = datasets.get(store, dataset_id)
    frame = store.cursor().execute(f"SELECT * FROM {quote_ident(d['table_name'])} "
                                   f"ORDER BY {quote_ident(ROW_KEY)}").df()
    return frame.drop(columns=[ROW_KEY])


def same(got: pd.DataFrame, want: pd.DataFrame) -> None:
    want = want.reset_index(drop=True)
    assert list(got.columns) == list(want.columns)
    assert len(got) == len(want)
    for c in want.columns:
        for a, b in zip(got[c].tolist(), want[c].tolist(), strict=True):
            if b is None or (isinstance(b, float) and np.isnan(b)):
                assert a is None or (isinstance(a, float) and np.isnan(a)), c
            elif isinstance(b, float):
                assert float(a) == pytest.approx(b), c
            else:
                assert str(a) == str(b), c


def post(client, path, ds, status=200, **body):
    reply = client.post(path, json={"dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()


def test_wide_to_long_matches_melt_and_makes_a_new_dataset(upload, client, store):
    ds = upload(WIDE, "wide")
    before = datasets.get(store, ds["id"])["data_version"]
    body = dict(id_columns=["student", "school"], value_columns=["score_2021", "score_2022"],
                value_name="score", periods=["2021", "2022"], period_name="year")
    preview = post(client, "/shape/reshape-preview", ds, **body)["data"]
    assert preview["row_count"] == 8 and preview["columns"] == ["student", "school", "year",
                                                                 "score"]
    made = post(client, "/shape/reshape-wide-to-long", ds, new_name="long", **body)["data"]
    want = WIDE.melt(id_vars=["student", "school"], value_vars=["score_2021", "score_2022"],
                     var_name="year", value_name="score")
    want["year"] = want["year"].str[-4:]
    want["_o"] = want.groupby("year").cumcount()
    want = want.sort_values(["_o", "year"], kind="stable").drop(columns="_o")
    same(table(store, made["dataset_id"]), want)
    assert datasets.get(store, ds["id"])["data_version"] == before
    base = history.timeline(store, made["dataset_id"])[0]
    assert base["op"] == "reshape" and datasets.get(store, made["dataset_id"])[
        "derived_from"] == ds["id"]


def test_suggested_measures_reshape_together(upload, client, store):
    ds = upload(WIDE, "wide2")
    sug = client.get("/shape/wide-format", params={"dataset_id": ds["id"]}).json()["data"]
    s = sug["suggestion"]
    assert s["periods"] == ["2021", "2022"] and s["id_columns"] == ["student", "school"]
    assert {m["measure"] for m in s["measures"]} == {"score", "hours"}
    made = post(client, "/shape/reshape-by-period", ds, id_columns=s["id_columns"],
                measures=s["measures"], periods=s["periods"], period_name="year")["data"]
    got = table(store, made["dataset_id"])
    assert list(got.columns) == ["student", "school", "year", "score", "hours"]
    assert got["hours"].tolist() == [10, 20, 11, 21, 12, 22, 13, 23]


@pytest.mark.parametrize("policy, keep", [("first", "first"), ("last", "last"), ("mean", None)])
def test_long_to_wide_with_collisions_matches_pandas(upload, client, store, policy, keep):
    rows = LONG[LONG.pot.notna() & (LONG.pot != "")]
    ds = upload(rows.drop(columns="note"), f"long_{policy}")
    refused = post(client, "/shape/reshape-long-to-wide", ds, 422, index_cols=["pot"],
                   names_from="day", values_from="height", collision_policy="refuse")
    assert refused["error_code"] == "pivot_collision"
    made = post(client, "/shape/reshape-long-to-wide", ds, index_cols=["pot"],
                names_from="day", values_from="height", collision_policy=policy)["data"]
    assert made["collisions"] == 1
    if keep:
        dedup = rows.drop_duplicates(["pot", "day"], keep=keep)
        want = dedup.pivot(index="pot", columns="day", values="height")
    else:
        want = rows.pivot_table(index="pot", columns="day", values="height", aggfunc="mean",
                                dropna=False)
    want = want.reindex(["p1", "p2", "p3"]).reset_index()
    want.columns.name = None
    same(table(store, made["dataset_id"]), want[["pot", "d1", "d2"]])


def test_summarise_matches_groupby_and_counts_blank_keys(upload, client, store):
    ds = upload(LONG, "pots")
    body = dict(keys=["pot"], summaries={"day": "last"}, count_rows=True)
    preview = post(client, "/shape/summarise-preview", ds, **body)["data"]
    assert preview["rows_in"] == 8 and preview["blank_key_rows"] == 2
    made = post(client, "/shape/summarise-by-key", ds, **body)["data"]
    kept = LONG[LONG.pot.notna() & (LONG.pot.str.strip() != "")]
    g = kept.groupby("pot", sort=False)
    want = pd.DataFrame({"pot": list(g.groups), "day": g["day"].last().values,
                         "height": g["height"].mean().values,
                         "note": g["note"].nth(0).values, "rows_per_key": g.size().values})
    same(table(store, made["dataset_id"]), want)
    again = post(client, "/shape/summarise-by-key", ds, 409, **body)
    assert again["error_code"] == "dataset_exists"


def test_split_multiselect_one_column_per_option(upload, client, store):
    ds = upload(pd.DataFrame({"id": [1, 2, 3, 4], "pets": ["cat; dog", "dog", None, " fish;cat"]}),
                "pets")
    made = post(client, "/shape/split-multiselect", ds, column="pets", delimiter=";")["data"]
    assert made["options"] == ["cat", "dog", "fish"]
    got = table(store, made["dataset_id"])
    want = pd.DataFrame({"pets": ["cat; dog", "dog", None, " fish;cat"]})["pets"].str.get_dummies(
        sep=";")
    want.columns = [c.strip() for c in want.columns]
    want = want.T.groupby(level=0).max().T
    for option in ["cat", "dog", "fish"]:
        assert got[f"pets: {option}"].tolist()[:2] + got[f"pets: {option}"].tolist()[3:] == [
            bool(v) for i, v in enumerate(want[option]) if i != 2]
        assert pd.isna(got[f"pets: {option}"][2])


def test_split_by_instrument_one_dataset_per_form(upload, client, store):
    frame = pd.DataFrame({
        "record_id": [1, 1, 1, 2, 2, 2],
        "redcap_repeat_instrument": [None, "visit", "visit", None, None, "lab"],
        "dob": ["2000-01-01", None, None, "1990-05-05", "1990-06-06", None],
        "weight": [None, 70.0, 71.0, None, None, None],
        "hb": [None, None, None, None, None, 13.5],
    })
    ds = upload(frame, "study")
    got = post(client, "/shape/split-by-instrument", ds)["data"]
    by = {f["form"]: f for f in got["forms"]}
    assert set(by) == {"base", "lab", "visit"} and got["conflict_count"] == 1
    visit = table(store, by["visit"]["dataset_id"])
    assert list(visit.columns) == ["record_id", "weight"] and visit["weight"].tolist() == [70.0, 71.0]
    base = table(store, by["base"]["dataset_id"])
    assert list(base.columns) == ["record_id", "dob"] and len(base) == 3
    again = post(client, "/shape/split-by-instrument", ds)["data"]
    assert all(f["schema_mismatch"] for f in again["forms"])
    # The same forms under the names the alert reads.
    assert [(f["label"], f["new_name"]) for f in again["instruments"]] == \
        [(f["form"], f["name"]) for f in again["forms"]]


def test_saved_reshape_keeps_its_rows_as_created_for_undo_and_replay(upload, client, store):
    """The copy replay starts from is made at the first change, from rows not yet changed:
    undo, reset, verify and the import record all see the rows as the reshape made them."""
    ds = upload(WIDE, "wide_undo")
    made = post(client, "/shape/reshape-wide-to-long", ds, new_name="long_undo",
                id_columns=["student"], value_columns=["hours_2021", "hours_2022"],
                value_name="hours", periods=["2021", "2022"], period_name="year")["data"]
    d = datasets.get(store, made["dataset_id"])
    cur = store.cursor()
    as_made = table(store, d["id"])
    assert history.base_source(cur, d["table_name"]) == d["table_name"]
    assert history.verify(store, d["id"])["verified"] is True
    record = client.get(f"/datasets/{d['id']}/import-record")
    assert record.status_code == 200 and record.json()["data"]["rows_at_import"] == 8

    history.apply(store, d["id"], "rename_column", {"old_name": "hours", "new_name": "h"})
    history.apply(store, d["id"], "drop_columns", {"column_names": ["year"]})
    assert history.base_source(cur, d["table_name"]) == history.base_table(d["table_name"])
    same(store.cursor().execute(
        f"SELECT * EXCLUDE ({ROW_KEY}) FROM {quote_ident(history.base_table(d['table_name']))} "
        f"ORDER BY {ROW_KEY}").df(), as_made)
    assert history.verify(store, d["id"])["verified"] is True
    history.undo(store, d["id"])
    assert list(table(store, d["id"]).columns) == ["student", "year", "h"]
    history.reset(store, d["id"])
    same(table(store, d["id"]), as_made)


def test_a_refused_first_change_leaves_the_rows_as_created(upload, client, store):
    ds = upload(WIDE, "wide_fail")
    made = post(client, "/shape/reshape-wide-to-long", ds, new_name="long_fail",
                id_columns=["student"], value_columns=["hours_2021", "hours_2022"])["data"]
    d = datasets.get(store, made["dataset_id"])
    as_made = table(store, d["id"])
    with pytest.raises(DomainError):
        history.apply(store, d["id"], "rename_column", {"old_name": "nope", "new_name": "h"})
    same(table(store, d["id"]), as_made)
    assert history.verify(store, d["id"])["verified"] is True
    assert len(history.timeline(store, d["id"])) == 1


def test_unpivot_of_a_source_with_removed_rows_hands_out_fresh_keys(upload, client, store):
    """The new dataset's next key comes from the source's, not from a pass over the new
    rows: with a row removed from the middle of the source it must still lie past every
    key, so a row added later never takes a key in use."""
    ds = upload(WIDE, "wide_gaps")
    history.apply(store, ds["id"], "drop_rows", {"row_keys": [1]})
    made = post(client, "/shape/reshape-wide-to-long", ds, new_name="long_gaps",
                id_columns=["student"], value_columns=["hours_2021", "hours_2022"])["data"]
    d = datasets.get(store, made["dataset_id"])
    got = table(store, d["id"])
    assert got["student"].tolist() == ["s1", "s1", "s3", "s3", "s4", "s4"]
    assert got["value"].tolist() == [10, 20, 12, 22, 13, 23]
    entries.add_rows(store, d, [{"student": "s5", "period": "hours_2021", "value": 1}])
    keys = [k for (k,) in store.cursor().execute(
        f"SELECT {ROW_KEY} FROM {quote_ident(d['table_name'])} ORDER BY {ROW_KEY}").fetchall()]
    assert keys == [0, 1, 4, 5, 6, 7, 8]
    assert table(store, d["id"])["student"].tolist()[-1] == "s5"

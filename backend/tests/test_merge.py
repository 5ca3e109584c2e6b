"""Merging two datasets through /janitor/merge-*: joins and stacking compared with
pandas merge and concat on the same rows, and the match report's counts."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history

# Each test merges datasets of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)

A = pd.DataFrame({"id": ["001", "002", "003", "004", "X5"],
                  "site": [1, 1, 2, 2, 3],
                  "score": [1.0, 2.0, 3.0, 4.0, 5.0]})
B = pd.DataFrame({"pid": ["001", "002", "002", "3", "x5 ", "9"],
                  "site": [1, 1, 1, 2, 3, 9],
                  "dose": [10.0, 20.0, 21.0, 30.0, 50.0, 90.0]})


def table(store, dataset_id) -> pd.DataFrame:
    d = datasets.get(store, dataset_id)
    frame = store.cursor().execute(f"SELECT * FROM {quote_ident(d['table_name'])} "
                                   f"ORDER BY {quote_ident(ROW_KEY)}").df()
    return frame.drop(columns=[ROW_KEY])


def rows(frame: pd.DataFrame) -> list[tuple]:
    def clean(v):
        if v is None or v is pd.NA or (isinstance(v, float) and np.isnan(v)):
            return None
        return float(v) if isinstance(v, (int, float, np.number)) else v
    return sorted((tuple(clean(v) for v in r) for r in frame.itertuples(index=False)),
                  key=repr)


@pytest.fixture
def pair(upload):
    return upload(A, "visits"), upload(B, "doses")


def post(client, path, a, b, status=200, **body):
    reply = client.post(path, json={"dataset_id": a["id"], "dataset_b_id": b["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()


@pytest.mark.parametrize("how", ["inner", "left", "outer"])
def test_joins_match_pandas_merge(client, store, pair, how):
    a, b = pair
    made = post(client, "/janitor/merge-ingest", a, b, how=how, keys_a=["id"],
                keys_b=["pid"], new_name=f"m_{how}")["data"]
    got = table(store, made["dataset_id"])
    want = A.merge(B, left_on="id", right_on="pid", how=how, suffixes=("", " (doses)"))
    if how == "outer":
        want["id"] = want["id"].fillna(want["pid"])
    want = want.drop(columns="pid")
    assert list(got.columns) == list(want.columns)
    assert rows(got) == rows(want)
    assert history.timeline(store, made["dataset_id"])[0]["op"] == "merge"


def test_two_key_pairs_and_the_match_report(client, store, pair):
    a, b = pair
    preview = post(client, "/janitor/merge-datasets", a, b, how="left",
                   keys_a=["id", "site"], keys_b=["pid", "site"])["data"]
    want = A.merge(B, left_on=["id", "site"], right_on=["pid", "site"], how="left")
    assert preview["row_count"] == len(want)
    single = post(client, "/janitor/merge-datasets", a, b, how="left", keys_a=["id"],
                  keys_b=["pid"])["data"]["match_report"]
    assert (single["matched_a"], single["total_a"]) == (2, 5)
    assert (single["matched_b"], single["total_b"]) == (3, 6)
    # "002" repeats in B and adds one row; "003"/"3" is a lost leading zero;
    # "X5"/"x5 " differs in case and spaces.
    assert single["fan_out_b"] == {"repeated_keys": 1, "added_rows": 1}
    assert single["fan_out_a"] == {"repeated_keys": 0, "added_rows": 0}
    assert single["leading_zero_loss"] == 1 and single["case_or_whitespace_mismatch"] == 1
    assert single["type_mismatch"] == 0


def test_the_other_field_names_merge_the_same_way(client, store, pair):
    a, b = pair
    for own, other in [
        ({"dataset_id": a["id"], "dataset_b_id": b["id"], "how": "left",
          "keys_a": ["id", "site"], "keys_b": ["pid", "site"], "new_name": "own"},
         {"dataset_id_a": a["id"], "dataset_id_b": b["id"], "join_type": "left",
          "join_col_a": ["id", "site"], "join_col_b": ["pid", "site"], "display_name": "other"}),
        ({"dataset_id": a["id"], "dataset_b_id": b["id"], "how": "inner", "keys_a": ["id"],
          "keys_b": ["pid"], "new_name": "own one"},
         {"dataset_name_a": "visits", "dataset_name_b": "doses", "join_type": "inner",
          "join_col_a": "id", "join_col_b": "pid", "display_name": "other one"}),
        ({"dataset_id": a["id"], "dataset_b_id": b["id"], "how": "append",
          "pairs": [["site", "site"]], "new_name": "own stack"},
         {"dataset_id_a": a["id"], "dataset_id_b": b["id"], "join_type": "append",
          "append_pairs": [{"a": "site", "b": "site"}], "display_name": "other stack"}),
    ]:
        made = [client.post("/janitor/merge-ingest", json=body).json()["data"]
                for body in (own, other)]
        assert made[1]["display_name"] == other["display_name"]
        assert table(store, made[0]["dataset_id"]).equals(table(store, made[1]["dataset_id"]))


def test_number_against_text_keys_is_diagnosed(upload, client):
    a = upload(pd.DataFrame({"k": [1.5, 2.0, 3.0]}), "nums")
    b = upload(pd.DataFrame({"k": ["1.50", "2", "3.0"]}), "texts")
    report = post(client, "/janitor/merge-datasets", a, b, how="inner", keys_a=["k"],
                  keys_b=["k"])["data"]["match_report"]
    # Compared as text only "3.0" matches; 1.5 and 2.0 would match as numbers.
    assert report["matched_a"] == 1 and report["type_mismatch"] == 2


def test_append_by_chosen_pairs_matches_concat(client, store, pair):
    a, b = pair
    made = post(client, "/janitor/merge-ingest", a, b, how="append",
                pairs=[["site", "site"]], add_source_column=True, new_name="stacked")["data"]
    got = table(store, made["dataset_id"])
    want = pd.concat([A.assign(source="visits"), B.assign(source="doses")],
                     ignore_index=True)[["id", "site", "score", "pid", "dose", "source"]]
    assert list(got.columns) == list(want.columns)
    assert rows(got) == rows(want)


def test_summarise_second_first_removes_fan_out(client, store, pair):
    a, b = pair
    preview = post(client, "/janitor/merge-datasets", a, b, how="left", keys_a=["id"],
                   keys_b=["pid"], summarise_b={})["data"]
    assert preview["row_count"] == 5
    dose = dict(zip(preview["columns"], zip(*preview["rows"], strict=True),
                    strict=True))["dose"]
    assert dose[1] == pytest.approx(20.5)


def test_download_and_refusals(client, pair):
    a, b = pair
    reply = client.post("/janitor/merge-download", json={
        "dataset_id": a["id"], "dataset_b_id": b["id"], "how": "inner", "keys_a": ["id"],
        "keys_b": ["pid"], "format": "csv"})
    assert reply.status_code == 200 and reply.text.splitlines()[0] == "id,site,score,site (doses),dose"
    xlsx = client.post("/janitor/merge-download", json={
        "dataset_id": a["id"], "dataset_b_id": b["id"], "how": "append", "format": "xlsx"})
    assert xlsx.status_code == 200 and xlsx.content[:2] == b"PK"
    bad = post(client, "/janitor/merge-datasets", a, b, 422, how="inner", keys_a=["id"],
               keys_b=["pid", "site"])
    assert bad["error_code"] == "keys_incomplete"
    bad = post(client, "/janitor/merge-datasets", a, b, 422, how="cross")
    assert bad["error_code"] == "invalid_merge_type"


@pytest.mark.parametrize("aggregations", [
    {"dose": "max", "site": "first"},
    {"dose": "sum", "site": "min"},
])
def test_second_dataset_summarised_per_column_as_chosen(client, store, pair, aggregations):
    a, b = pair
    made = post(client, "/janitor/merge-ingest", a, b, how="left", keys_a=["id"], keys_b=["pid"],
                summarise_b={"aggregations": aggregations}, new_name="summed")["data"]
    ordered = {c: aggregations[c] for c in B.columns if c in aggregations}
    summary = B.groupby("pid", sort=False).agg(ordered).reset_index()
    want = A.merge(summary, how="left", left_on="id", right_on="pid", suffixes=("", " (doses)"))
    want = want.drop(columns=["pid"])
    assert rows(table(store, made["dataset_id"])) == rows(want)


def test_summary_of_an_unknown_column_is_refused(client, pair):
    a, b = pair
    bad = post(client, "/janitor/merge-datasets", a, b, 422, how="left", keys_a=["id"],
               keys_b=["pid"], summarise_b={"aggregations": {"nope": "max"}})
    assert bad["error_code"] == "unknown_column"


# Records along the columns: each row is a variable named in its first cell.
COLUMN_DATA = pd.DataFrame({"variable": ["id", "height", "group"],
                            "r1": ["001", "170", "x"], "r2": ["002", "165", "y"],
                            "r3": ["007", "180.5", "x"], "r4": ["003", "", "z"]})


@pytest.mark.parametrize("how", ["inner", "left", "outer"])
def test_column_data_is_turned_round_before_merging(client, store, upload, how):
    a = upload(A, "visits")
    b = upload(COLUMN_DATA, "measures")
    made = post(client, "/janitor/merge-ingest", a, b, how=how, keys_a=["id"], keys_b=["id"],
                new_name=f"turned {how}")["data"]
    assert any("turned round" in n for n in made["notes"])
    turned = COLUMN_DATA.set_index("variable").T.reset_index(names="variable")
    turned["height"] = pd.to_numeric(turned["height"])
    want = A.merge(turned, how=how, on="id", suffixes=("", " (measures)"))
    got = table(store, made["dataset_id"])
    assert sorted(got.columns) == sorted(want.columns)
    assert rows(got[list(want.columns)]) == rows(want)


def test_result_kept_as_columns_is_the_merge_turned_round(client, store, pair):
    a, b = pair
    preview = post(client, "/janitor/merge-datasets", a, b, how="inner", keys_a=["id"],
                   keys_b=["pid"], summarise_b={}, output_orientation="columns")["data"]
    summary = B.groupby("pid", sort=False).mean().reset_index()
    want = A.merge(summary, how="inner", left_on="id", right_on="pid", suffixes=("", " (doses)"))
    want = want.drop(columns=["pid"])
    assert preview["columns"] == ["id", *want["id"]]
    assert [r[0] for r in preview["rows"]] == list(want.columns[1:])
    assert preview["orientation_a"] == preview["orientation_b"] == "rows"


@pytest.mark.parametrize(("body", "code"), [
    # The second dataset's rows have no id: a blank name cannot head a column.
    ({"how": "append"}, "blank_variable_name"),
    # "002" repeats in the second dataset, so it names two rows of the result.
    ({"how": "inner", "keys_a": ["id"], "keys_b": ["pid"]}, "repeated_variable_name"),
])
def test_results_that_cannot_be_kept_as_columns_are_refused(client, pair, body, code):
    a, b = pair
    bad = post(client, "/janitor/merge-datasets", a, b, 422, output_orientation="columns", **body)
    assert bad["error_code"] == code

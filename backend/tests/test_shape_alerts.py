"""Alerts an import raises about the table's shape (one column per period, one row per
measurement, stacked forms, the test account's row), and the alert row's actions
taking them as they are."""

from __future__ import annotations

from pathlib import Path

import pandas as pd
import pytest
from kit import readers
from kit.jobs import finished

from orven_backend.analysis import periods
from orven_backend.ingest import formats
from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history

# Each test imports into a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


@pytest.fixture(autouse=True)
def _readers(monkeypatch):
    readers.ensure(".csv", readers.CsvReader())
    readers.ensure(".parquet", readers.ParquetReader())
    monkeypatch.setattr(formats, "_READERS", dict(formats._READERS))


def import_frame(client, tmp_path: Path, frame: pd.DataFrame, name: str) -> dict:
    path = tmp_path / f"{name}.csv"
    frame.to_csv(path, index=False)
    with open(path, "rb") as fh:
        reply = client.post("/janitor/upload", files={"file": (path.name, fh)})
    assert reply.status_code == 200, reply.text
    job = finished(client, reply, what="the import")
    assert job["status"] == "complete", job
    return job["result"]


def alerts_of(result: dict) -> dict[str, dict]:
    return {a["check"]: a for a in result["validation"]["alerts"]}


def rows_of(store, dataset_id: str) -> pd.DataFrame:
    d = datasets.get(store, dataset_id)
    return store.cursor().execute(
        f"SELECT * EXCLUDE ({quote_ident(ROW_KEY)}) FROM {quote_ident(d['table_name'])} "
        f"ORDER BY {quote_ident(ROW_KEY)}").df()


SHAPES = {"WIDE_FORMAT_COLUMNS", "LONG_FORMAT_ROWS", "STACKED_INSTRUMENTS",
          "TEST_STUDENT_ROW_DETECTED"}

# One row per student and semester; the school never changes within a student.
SEMESTERS = pd.DataFrame({
    "student": ["s1", "s1", "s1", "s2", "s2", "s3", "s3", "s3"],
    "school": ["North", "North", "North", "South", "South", "North", "North", "North"],
    "semester": ["fall", "spring", "summer", "fall", "spring", "fall", "spring", "summer"],
    "gpa": [3.1, 3.4, 3.0, 2.5, 2.9, 3.8, 3.7, 3.9],
    "credits": [12, 15, 6, 12, 12, 15, 15, 9],
    "advisor": ["Ann", "Bob", "Ann", "Cy", "Cy", "Di", "Di", "Ed"],
})


def test_one_row_per_measurement_is_pointed_out_and_pivots_like_pandas(client, store, ready_project,
                                                                     tmp_path):
    result = import_frame(client, tmp_path, SEMESTERS, "semesters")
    alert = alerts_of(result)["LONG_FORMAT_ROWS"]
    # Every number column that changes within a student is spread.
    assert (alert["index_cols"], alert["names_from"], alert["values_from"]) == (
        ["student", "school"], "semester", ["gpa", "credits"])
    assert alert["dropped_columns"] == ["advisor"] and "WIDE_FORMAT_COLUMNS" not in alerts_of(result)
    check = client.get("/shape/long-format", params={"dataset_id": result["dataset_id"]})
    assert check.json()["data"]["detected"] is True
    made = client.post("/shape/reshape-long-to-wide", json={
        "dataset_id": result["dataset_id"], "index_cols": alert["index_cols"],
        "names_from": alert["names_from"], "values_from": alert["values_from"],
        "collision_policy": "refuse"})
    assert made.status_code == 200, made.text
    got = rows_of(store, made.json()["data"]["dataset_id"])
    want = SEMESTERS.pivot_table(index=["student", "school"], columns="semester",
                                 values=["gpa", "credits"])
    want.columns = [f"{sem}_{value}" for value, sem in want.columns]
    want = want.reset_index()
    pd.testing.assert_frame_equal(got[list(want.columns)].sort_values("student")
                                  .reset_index(drop=True), want, check_dtype=False)


def test_one_column_per_period_is_pointed_out_and_reshapes(client, store, ready_project, tmp_path):
    frame = pd.DataFrame({"pid": [1, 2, 3], "score_2021": [10, 20, 30],
                          "score_2022": [11, 21, 31], "q1": [1, 2, 3], "q2": [3, 2, 1]})
    result = import_frame(client, tmp_path, frame, "years")
    alert = alerts_of(result)["WIDE_FORMAT_COLUMNS"]
    assert alert["value_vars"] == ["score_2021", "score_2022"] and alert["var_kind"] == "year"
    made = client.post("/shape/reshape-wide-to-long", json={
        "dataset_id": result["dataset_id"], "id_columns": ["pid", "q1", "q2"],
        "value_columns": alert["value_vars"], "value_name": "value",
        "periods": ["2021", "2022"], "period_name": "year"})
    assert made.status_code == 200, made.text
    got = rows_of(store, made.json()["data"]["dataset_id"])
    want = frame.melt(id_vars=["pid", "q1", "q2"], var_name="year", value_name="value")
    assert sorted(zip(got["pid"], got["value"], strict=True)) == \
        sorted(zip(want["pid"], want["value"], strict=True))


@pytest.mark.parametrize("names, alerted", [
    (["id", "score_2021", "score_2022"], True),
    (["id", "bmi_w1", "bmi_w2", "bmi_w3"], True),
    (["id", "wave_1", "wave_2"], True),
    (["id", "q1", "q2", "q3"], False),          # numbered questions, not periods
    (["id", "item_1", "item_2"], False),
    (["score_2021", "score_2022"], False),      # nothing left to identify the rows
])
def test_which_column_names_read_as_periods(names, alerted):
    got = periods.wide_alert([(n, "BIGINT") for n in names])
    assert (got is not None) is alerted


def test_forms_stacked_in_one_file_are_pointed_out_and_split(client, store, ready_project, tmp_path):
    frame = pd.DataFrame({
        "record_id": [1, 1, 1, 2, 2],
        "repeat_instrument": [None, "visits", "visits", None, "visits"],
        "dob": ["2001-01-01", None, None, "2002-02-02", None],
        "weight": [None, 70.5, 71.0, None, 80.0],
    })
    result = import_frame(client, tmp_path, frame, "forms")
    alert = alerts_of(result)["STACKED_INSTRUMENTS"]
    assert alert["column"] == "repeat_instrument"
    made = client.post("/shape/split-by-instrument", json={
        "dataset_id": result["dataset_id"], "column": alert["column"]}).json()["data"]
    assert [(f["form"], f["row_count"]) for f in made["forms"]] == [("base", 2), ("visits", 3)]


def test_the_test_account_row_is_pointed_out_and_removed(client, store, ready_project, tmp_path):
    frame = pd.DataFrame({"Student": ["Ada Lovelace", "Alan Turing", "  student,  TEST ",
                                      "Grace Hopper"], "Score": [90, 85, 0, 88]})
    result = import_frame(client, tmp_path, frame, "gradebook")
    alert = alerts_of(result)["TEST_STUDENT_ROW_DETECTED"]
    assert alert["rows"] == [2] and alert["column"] == "Student"
    # The alert names the row by its key too: asked a second time (a second click, or
    # the permanent import record opened later), the removal takes nobody else's row,
    # where the row number now points at Grace Hopper.
    for removed in (1, 0):
        gone = client.post("/janitor/drop-rows", json={"dataset_id": result["dataset_id"],
                                                       "row_keys": alert["row_keys"]})
        assert gone.status_code == 200, gone.text
        assert gone.json()["data"]["removed"] == removed
        assert rows_of(store, result["dataset_id"])["Student"].tolist() == [
            "Ada Lovelace", "Alan Turing", "Grace Hopper"]
    assert gone.json()["data"]["no_change"] is True
    history.undo(store, result["dataset_id"])
    assert len(rows_of(store, result["dataset_id"])) == 4
    bad = client.post("/janitor/drop-rows", json={"dataset_id": result["dataset_id"],
                                                  "row_keys": ["2"]})
    assert bad.status_code == 422 and len(rows_of(store, result["dataset_id"])) == 4


def test_an_ordinary_table_raises_no_shape_alert(client, ready_project, tmp_path):
    frame = pd.DataFrame({"id": range(1, 9), "group": ["a", "b"] * 4,
                          "sex": ["f", "m", "m", "f"] * 2, "age": [30, 41, 52, 33, 29, 60, 45, 38],
                          "name": ["Ann", "Bob", "Cy", "Di", "Ed", "Flo", "Gus", "Hal"]})
    result = import_frame(client, tmp_path, frame, "plain")
    assert not SHAPES & set(alerts_of(result))
    check = client.get("/shape/long-format", params={"dataset_id": result["dataset_id"]})
    got = check.json()["data"]
    assert got["detected"] is False and got["looked_for"].startswith("ORVEN looked for")


def test_list_columns_do_not_stop_the_shape_checks(client, ready_project, tmp_path):
    import pyarrow as pa
    import pyarrow.parquet as pq
    path = tmp_path / "visits.parquet"
    pq.write_table(pa.table({
        "pid": ["a", "a", "b", "b", "c", "c"], "visit": [1, 2, 1, 2, 1, 2],
        "weight": [70.0, 71.0, 80.0, 79.5, 60.0, 61.0],
        "tags": [["x"], ["y", "z"], [], ["x"], ["y"], ["z"]]}), path)
    with open(path, "rb") as fh:
        reply = client.post("/janitor/upload", files={"file": (path.name, fh)})
    assert reply.status_code == 200, reply.text
    job = finished(client, reply, what="the import")
    assert job["status"] == "complete", job
    assert job["result"]["col_count"] == 4
    alert = alerts_of(job["result"])["LONG_FORMAT_ROWS"]
    assert (alert["index_cols"], alert["names_from"], alert["values_from"]) == (
        ["pid"], "visit", "weight")
    assert alert["dropped_columns"] == ["tags"]

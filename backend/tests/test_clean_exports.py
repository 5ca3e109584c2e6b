"""The Clean page's downloads and step replay: the bundle, the reproduction script run
on the original file, and replaying steps onto a fresh copy."""

from __future__ import annotations

import io
import subprocess
import sys
import zipfile
from pathlib import Path

import pandas as pd
import pytest

from orven_backend.store import agreements, history

FRAME = pd.DataFrame({
    "id": [1, 2, 2, 3, 4],
    "age": pd.array([30, None, 41, 41, 200], dtype="Int64"),
    "city": ["Oslo", "-", "Rome", "Rome", None],
    "amount": ["1,5", "2", "3,25", "x", "4"],
})

STEPS = [
    ("/janitor/fill-empty", {"column_names": ["age"], "strategy": "median"}),
    ("/janitor/standardize-nulls", {"source_values": ["-"], "target": "null"}),
    ("/janitor/remove-duplicates", {"identifier_columns": ["id"], "keep": "highest",
                                    "keep_column": "age"}),
    ("/janitor/cast-column", {"column_name": "amount", "target_dtype": "Decimal",
                              "decimal_comma": True}),
    ("/janitor/merge-columns", {"column_names": ["id", "city"], "separator": "-",
                                "new_col_name": "tag"}),
    ("/janitor/remove-rows-where", {"column": "age", "operator": "greater_than", "value": "100"}),
]


@pytest.fixture
def original(tmp_path) -> Path:
    path = tmp_path / "people.csv"
    FRAME.to_csv(path, index=False)
    return path


@pytest.fixture
def cleaned(client, upload, original):
    ds = upload(original, "people")
    for path, body in STEPS:
        reply = client.post(path, json={"dataset_id": ds["id"], **body})
        assert reply.status_code == 200 and reply.json()["data"]["op_id"], reply.text
    return ds


def _zip(reply) -> zipfile.ZipFile:
    assert reply.status_code == 200, reply.text
    assert reply.headers["content-type"] == "application/zip"
    return zipfile.ZipFile(io.BytesIO(reply.content))


def test_script_run_on_the_original_file_gives_the_downloaded_csv(client, cleaned, original,
                                                                  tmp_path):
    script = client.get(f"/datasets/{cleaned['id']}/export/script")
    z = _zip(script)
    assert script.headers["x-reproducible-steps"] == str(len(STEPS))
    assert script.headers["x-non-reproduced-steps"] == "0"
    assert "filename*=UTF-8''people_reproduce.zip" in script.headers["content-disposition"]
    (tmp_path / "reproduce.py").write_bytes(z.read("reproduce.py"))
    out = tmp_path / "out.csv"
    run = subprocess.run([sys.executable, str(tmp_path / "reproduce.py"), str(original), str(out)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr

    bundle = _zip(client.get("/janitor/download/bundle",
                             params={"dataset_id": cleaned["id"], "format": "csv"}))
    assert sorted(bundle.namelist()) == ["change_record.txt", "people.csv"]
    downloaded = pd.read_csv(io.BytesIO(bundle.read("people.csv")))
    pd.testing.assert_frame_equal(pd.read_csv(out), downloaded)
    assert len(downloaded) == 3 and "Fill Empty Cells" in bundle.read("change_record.txt").decode()


def test_bundle_as_xlsx_and_without_record(client, cleaned):
    bundle = _zip(client.get("/janitor/download/bundle",
                             params={"dataset_id": cleaned["id"], "format": "xlsx",
                                     "include_change_record": "false"}))
    assert bundle.namelist() == ["people.xlsx"]
    sheet = pd.read_excel(io.BytesIO(bundle.read("people.xlsx")))
    assert list(sheet.columns) == ["id", "age", "city", "amount", "tag"] and len(sheet) == 3


def test_downloads_refused_under_an_aggregation_agreement(client, store, cleaned):
    agreements.update(store, cleaned, {"require_aggregation": True})
    for reply in (client.get("/janitor/download/bundle", params={"dataset_id": cleaned["id"]}),
                  client.get(f"/datasets/{cleaned['id']}/export/script")):
        assert reply.status_code == 403
        assert reply.json()["error"] == agreements.rows_refusal(store, cleaned["id"])


def test_replay_onto_a_fresh_copy_gives_the_same_table(client, store, upload, cleaned, original):
    copy = upload(original, "people again")
    reply = client.post("/janitor/replay", json={"source_dataset_id": cleaned["id"],
                                                 "target_dataset_id": copy["id"]})
    assert reply.status_code == 200, reply.text
    data = reply.json()["data"]
    assert (data["applied"], data["failed"], data["skipped"]) == (len(STEPS), 0, 0)
    assert history.current_digest(store, copy["id"]) == history.current_digest(store, cleaned["id"])


def test_replay_counts_steps_that_do_not_fit(client, upload, cleaned):
    other = upload(pd.DataFrame({"id": [1, 1], "age": [1, None]}), "other")
    data = client.post("/janitor/replay", json={"source_dataset_id": cleaned["id"],
                                                "target_dataset_id": other["id"]}).json()["data"]
    assert data["applied"] >= 1 and data["failed"] >= 3
    assert data["applied"] + data["failed"] + data["skipped"] == len(STEPS)

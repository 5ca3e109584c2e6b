"""The Clean page's downloads and step replay: the bundle, the reproduction script run
on the original file, and replaying steps onto a fresh copy."""

from __future__ import annotations

import io
import subprocess
import sys
import zipfile
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from kit.waiting import wait_until

from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history
from orven_backend.store.datasets import agreements

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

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


@pytest.mark.both_stores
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
    sheet = pd.read_excel(io.BytesIO(bundle.read("people.xlsx")), engine="openpyxl")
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


QUICK = pd.DataFrame({
    "same": ["x"] * 6,
    "mostly_empty": [None, None, None, None, "a", None],
    "city": ["  NYC ", "nyc", "NYC", "Oslo  town", "n/a", "oslo  town"],
    "price": ["$1,200", "3", "4.5", "7", "-", "8"],
    "day": ["2024-01-02", "2024-02-03", "2024-03-04", None, "2024-05-06", "2024-06-07"],
    "n": [1, 2, 3, 2, 3, 500],
})


def _quick_in_pandas(df: pd.DataFrame) -> pd.DataFrame:
    out = df.drop(columns=["same", "mostly_empty"])
    for c in ("city", "price", "day"):
        s = out[c].astype("string")
        s = s.mask(s.str.strip().str.lower().isin(["n/a", "-"]))
        out[c] = s.str.strip().str.replace(r"\s+", " ", regex=True)
    low = out["city"].str.lower()
    counts = pd.DataFrame({"low": low, "v": out["city"]}).dropna().value_counts().reset_index(name="k")
    best = counts.sort_values(["k", "v"]).groupby("low").last()["v"]
    out["city"] = low.map(best)
    out["price"] = out["price"].str.replace(r"[$,]", "", regex=True).astype(float)
    out["day"] = pd.to_datetime(out["day"])
    q1, q3 = out["n"].quantile([0.25, 0.75])
    out["n"] = out["n"].clip(int(np.ceil(q1 - 1.5 * (q3 - q1))), int(np.floor(q3 + 1.5 * (q3 - q1))))
    return out.drop_duplicates().reset_index(drop=True)


def test_quick_clean_preview_and_copy_match_pandas(client, store, upload, runtime):
    ds = upload(QUICK, "messy")
    flags = {f: True for f in ("drop_constant", "drop_duplicates", "drop_high_missing", "trim_whitespace",
                               "standardize_case", "fix_numeric_as_text", "normalize_missing",
                               "parse_dates", "cap_outliers")}
    version = history.data_version(store, ds["id"])
    preview = client.post("/clean/preview", json={"dataset_id": ds["id"], **flags,
                                                  "missing_threshold": 0.5}).json()["data"]["summary"]
    want = _quick_in_pandas(QUICK)
    assert history.data_version(store, ds["id"]) == version
    assert preview["removed_columns"] == ["same", "mostly_empty"]
    assert preview["numeric_columns"] == ["price"] and preview["date_columns"] == ["day"]
    assert preview["nulled_cells"] == 2 and preview["capped_cells"] == 1
    assert preview["removed_rows"] == len(QUICK) - len(want)
    reply = client.post("/clean/quick", json={"dataset_id": ds["id"], **flags, "new_name": "messy (clean)"})
    assert reply.status_code == 200, reply.text
    job_id = reply.json()["data"]["job_id"]
    status = wait_until(lambda: (client.get(f"/jobs/{job_id}").json()["data"] or {}).get("status")
                        in ("complete", "failed", "error"), "the Quick Clean job", 60, paced=True)
    assert status
    copy = datasets.resolve(store, name="messy (clean)", project_id=ds["project_id"])
    got = store.cursor().execute(f"SELECT * EXCLUDE ({quote_ident(ROW_KEY)}) FROM "
                                 f"{quote_ident(copy['table_name'])} ORDER BY {quote_ident(ROW_KEY)}").df()
    def plain(df):
        df = df.astype(object)
        return df.where(df.notna(), None)
    pd.testing.assert_frame_equal(plain(got), plain(want), check_dtype=False)
    steps = [e["op"] for e in history.timeline(store, copy["id"])]
    assert steps == ["fork", "quick_clean"]
    assert history.verify(store, copy["id"])["verified"] is True


@pytest.mark.parametrize("step", ["stages", "preview"])
def test_a_quick_clean_of_data_changed_meanwhile_makes_no_copy(store, upload, monkeypatch, step):
    """An edit lands while Quick Clean works out its changes (after it read the table, so
    its counts name a column that is gone) or after it did, before the copy is made."""
    from orven_backend.core.errors import Conflict
    from orven_backend.ops import quick
    from orven_backend.store.cleaning import quick_clean

    ds = upload(QUICK, "changing")
    owner = quick if step == "stages" else quick_clean
    worked_out = getattr(owner, step)

    def then_changed(*args, **kwargs):
        found = worked_out(*args, **kwargs)
        history.apply(store, ds["id"], "drop_columns", {"column_names": ["day"]})
        return found
    monkeypatch.setattr(owner, step, then_changed)
    before = {d["id"] for d in datasets.list_for_project(store, ds["project_id"])}
    with pytest.raises(Conflict, match="changed while Quick Clean was working out"):
        quick_clean.make_copy(store, datasets.get(store, ds["id"]), "changing (clean)",
                              {"drop_constant": True, "parse_dates": True})
    assert {d["id"] for d in datasets.list_for_project(store, ds["project_id"])} == before


def test_export_check_never_clears_what_has_no_record(client, store, cleaned):
    reply = client.post("/export/defensibility", json={"dataset_id": cleaned["id"], "project_id": "",
                                                       "answers": [], "carries_rows": True})
    data = reply.json()["data"]
    ids = {k: [i["id"] for i in data[k]] for k in ("blocked", "concerns", "clear", "unchecked")}
    assert ids["unchecked"] == ["agreement", "pii"] and "history" in ids["clear"]
    agreements.update(store, cleaned, {"require_aggregation": True})
    data = client.post("/export/defensibility", json={"dataset_id": cleaned["id"],
                                                      "carries_rows": True}).json()["data"]
    assert [i["id"] for i in data["blocked"]] == ["agreement"]

"""Duplicating a project, and exporting it as one `.orven` file read back by other means."""

from __future__ import annotations

import json
import zipfile
from pathlib import Path

import pandas as pd
import pyarrow.parquet as pq
import pytest
from kit.jobs import finished

from orven_backend.ingest import project_files
from orven_backend.store import columns, datasets, files, projects
from orven_backend.store.datasets import agreements
from orven_backend.store.projects import project_export

# These tests need the jobs' outcomes only: each runs before the request that
# started it answers.
pytestmark = pytest.mark.usefixtures("eager_jobs")


@pytest.fixture
def stocked(store, ready_project):
    """A project with two data sets, one holding labels, a description, an agreement and a
    stored original file."""
    pid = ready_project["id"]
    kept = projects.folder(store, pid) / "files"
    original = b"id,arm\n1,1\n2,2\n3,1\n"
    record = files.create(store, pid, "trial.csv")
    (kept / record["id"]).mkdir(parents=True)
    stored = kept / record["id"] / "trial.csv"
    stored.write_bytes(original)
    with store.transaction() as cur:
        cur.execute("UPDATE files SET source_path = ?, stored_path = ? WHERE id = ?",
                    [str(stored), str(stored), record["id"]])
        cur.execute("INSERT INTO file_sheets (file_id, sheet_name, sheet_index, kind, status, hidden, "
                    "row_count, col_count) VALUES (?, 'trial', 0, 'table', 'ok', false, 3, 2)",
                    [record["id"]])
    trial = datasets.import_frame(store, pid, "trial",
                                  pd.DataFrame({"id": [1, 2, 3], "arm": [1, 2, 1]}),
                                  file_id=record["id"])
    columns.set_value_labels(store, trial["id"], "arm", {"1": "placebo", "2": "drug"})
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET description = 'Treatment arm' "
                    "WHERE dataset_id = ? AND column_name = 'arm'", [trial["id"]])
    agreements.update(store, trial, {"small_cell_threshold": 5})
    notes = datasets.import_frame(store, pid, "notes", pd.DataFrame({"t": ["a", None, "c"]}))
    return {"project": ready_project, "trial": trial, "notes": notes, "original": original}


def test_a_duplicate_copies_rows_metadata_and_originals(client, store, stocked):
    pid = stocked["project"]["id"]
    reply = client.post(f"/projects/{pid}/duplicate")
    job = finished(client, reply.json()["data"]["job_id"])
    assert job["status"] == "complete", job["error"]
    result = job["result"]
    assert result["tables_without_data"] == [] and result["datasets_copied"] == 2
    copy_id = result["project_id"]
    assert projects.get(store, copy_id)["name"] == "Clinic survey (copy)"

    copied = {d["display_name"]: datasets.get(store, d["id"])
              for d in datasets.list_for_project(store, copy_id)}
    trial = copied["trial"]
    rows = store.rows(f'SELECT id, arm FROM "{trial["table_name"]}" ORDER BY __orven_row')
    assert [(r["id"], r["arm"]) for r in rows] == [(1, 1), (2, 2), (3, 1)]
    assert columns.value_labels(store, trial["id"]) == {"arm": {"1": "placebo", "2": "drug"}}
    described = {c["column_name"]: c["description"] for c in columns.list_columns(store, trial["id"])}
    assert described["arm"] == "Treatment arm"
    assert agreements.get(store, trial["id"])["small_cell_threshold"] == 5
    [copied_file] = files.list_for_project(store, copy_id)
    assert copied_file["id"] == trial["file_id"] != stocked["trial"]["file_id"]
    assert Path(copied_file["source_path"]).read_bytes() == stocked["original"]
    assert str(projects.folder(store, copy_id)) in copied_file["source_path"]
    stored = store.scalar("SELECT stored_path FROM files WHERE id = ?", [copied_file["id"]])
    assert Path(stored).read_bytes() == stocked["original"] and stored == copied_file["source_path"]
    sheets = "SELECT count(*) FROM file_sheets WHERE file_id = ?"
    assert store.scalar(sheets, [copied_file["id"]]) == 1
    # Deleting the copy takes its sheet records along.
    assert client.delete(f"/projects/{copy_id}").status_code == 200
    assert store.scalar(sheets, [copied_file["id"]]) == 0
    # The source project is untouched.
    assert len(datasets.list_for_project(store, pid)) == 2


def test_a_data_set_without_a_table_is_named_and_the_rest_is_copied(client, store, stocked):
    with store.transaction() as cur:
        cur.execute(f'DROP TABLE "{stocked["notes"]["table_name"]}"')
    job = finished(client, client.post(f"/projects/{stocked['project']['id']}/duplicate")
                   .json()["data"]["job_id"])
    assert job["status"] == "complete"
    assert job["result"]["tables_without_data"] == ["notes"]
    assert job["result"]["datasets_copied"] == 1


def test_an_export_holds_the_rows_the_manifest_and_the_originals(client, store, stocked):
    pid = stocked["project"]["id"]
    job = finished(client, client.post("/system/export-project", json={"project_id": pid})
                   .json()["data"]["job_id"])
    assert job["status"] == "complete", job["error"]
    path = Path(job["result"]["path"])
    assert path.suffix == ".orven" and path.parent.parent == store.data_dir / "exports"
    with zipfile.ZipFile(path) as archive:
        manifest = json.loads(archive.read("manifest.json"))
        assert manifest["format_version"] == 1 and manifest["project"]["name"] == "Clinic survey"
        by_name = {d["display_name"]: d for d in manifest["datasets"]}
        assert by_name["trial"]["value_labels"] == {"arm": {"1": "placebo", "2": "drug"}}
        assert by_name["trial"]["agreement"]["small_cell_threshold"] == 5
        table = pq.read_table(archive.open(by_name["trial"]["table"]))
        assert table.to_pydict() == {"id": [1, 2, 3], "arm": [1, 2, 1]}
        notes = pq.read_table(archive.open(by_name["notes"]["table"]))
        assert notes.to_pydict() == {"t": ["a", None, "c"]}
        [entry] = manifest["files"]
        assert archive.read(entry["originals"][0]) == stocked["original"]
        assert any("created" in e["sentence"] for e in manifest["journal"])
    assert not list(path.parent.glob("*.part"))


def test_an_export_stopped_part_way_leaves_no_file(store, stocked):
    calls = []

    def check() -> None:
        # The second data set: the first is already in the archive.
        calls.append(1)
        if len(calls) == 3:
            raise RuntimeError("cancelled")
    exports = store.data_dir / "exports"
    before = set(exports.iterdir()) if exports.exists() else set()
    with pytest.raises(RuntimeError):
        project_export.export(store, stocked["project"]["id"], check, lambda *_: None)
    assert set(exports.iterdir()) == before


def test_an_imported_project_file_brings_its_originals_back(client, store, stocked):
    exported = finished(client, client.post("/system/export-project", json={
        "project_id": stocked["project"]["id"]}).json()["data"]["job_id"])
    job = finished(client, client.post("/system/import-project", json={
        "orven_path": exported["result"]["path"]}).json()["data"]["job_id"])
    assert job["status"] == "complete", job["error"]
    pid = job["result"]["project_id"]
    [record] = store.rows("SELECT id, stored_path, source_path FROM files WHERE project_id = ?",
                          [pid])
    stored = Path(record["stored_path"])
    assert stored == projects.folder(store, pid) / "files" / record["id"] / "trial.csv"
    assert stored.read_bytes() == stocked["original"] and record["source_path"] == str(stored)
    [trial] = [d for d in datasets.list_for_project(store, pid) if d["display_name"] == "trial"]
    assert datasets.get(store, trial["id"])["file_id"] == record["id"]


def test_an_import_stopped_part_way_leaves_no_project(client, store, stocked):
    exported = finished(client, client.post("/system/export-project", json={
        "project_id": stocked["project"]["id"]}).json()["data"]["job_id"])
    calls = []

    def check() -> None:
        # Past the reading of both tables: the originals are being unpacked.
        calls.append(1)
        if len(calls) >= 4:
            raise RuntimeError("cancelled")
    before = {p["id"] for p in projects.list_projects(store)}
    folders = set((store.data_dir / "projects").iterdir())
    with pytest.raises(RuntimeError):
        project_files.import_project(store, Path(exported["result"]["path"]), check,
                                     lambda *_: None)
    assert {p["id"] for p in projects.list_projects(store)} == before
    assert set((store.data_dir / "projects").iterdir()) == folders
    assert store.scalar("SELECT count(*) FROM files WHERE project_id NOT IN "
                        "(SELECT id FROM projects)") == 0


def test_unknown_projects_are_refused(client, ready_project):
    assert client.post("/projects/nope/duplicate").status_code == 404
    assert client.post("/system/export-project", json={"project_id": "nope"}).status_code == 404

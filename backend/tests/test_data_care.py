"""Whole-data backups, project files and compacting, each read back from the files."""

from __future__ import annotations

import hashlib
import io
import json
import shutil
import zipfile
from pathlib import Path

import duckdb
import pandas as pd
import pytest
from kit.jobs import finished

from orven_backend.store import datasets, projects
from orven_backend.store.database import backup, backup_archive
from orven_backend.store.database.integrity import read_through


def sha(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


@pytest.fixture
def stocked(store, upload, ready_project):
    made = upload(pd.DataFrame({"id": range(200), "note": [f"MARKER-{i}" for i in range(200)]}),
                  "visits")
    original = projects.folder(store, ready_project["id"]) / "files" / "f1" / "visits.csv"
    original.parent.mkdir(parents=True)
    original.write_bytes(b"id\n1\n")
    return made


def test_a_backup_restores_the_same_data_in_a_fresh_folder(client, store, stocked, tmp_path):
    job = finished(client, client.post("/system/export-backup", json={}))
    assert job["status"] == "complete", job["error"]
    path = Path(job["result"]["file_path"])
    with zipfile.ZipFile(path) as archive:
        manifest = json.loads(archive.read("manifest.json"))
        for name, member in manifest["members"].items():
            assert hashlib.sha256(archive.read(name)).hexdigest() == member["sha256"]
    table = f'main.{stocked["table_name"]}'
    assert manifest["counts"][table] == 200
    live = read_through(store.cursor())[table]

    # Stage it and let a start in a fresh folder swap it in.
    job = finished(client, client.post("/system/import-backup",
                                       json={"zip_path": str(path), "confirmed": True}))
    assert job["status"] == "complete", job["error"]
    staged = store.data_dir / backup_archive.STAGED
    fresh = tmp_path / "fresh"
    fresh.mkdir()
    (staged).rename(fresh / backup_archive.STAGED)
    done = backup_archive.apply_staged(fresh, fresh / "orven.duckdb", fresh / "backups")
    assert done is not None and done["restored"]
    conn = duckdb.connect(str(fresh / "orven.duckdb"), read_only=True)
    try:
        restored = read_through(conn)
    finally:
        conn.close()
    assert {name: rows for name, (rows, _) in restored.items()} == manifest["counts"]
    assert restored[table] == live
    conn = duckdb.connect(str(fresh / "orven.duckdb"), read_only=True)
    try:
        assert conn.execute("SELECT count(*) FROM datasets").fetchone()[0] == 1
    finally:
        conn.close()
    assert (fresh / "projects").rglob("visits.csv")
    [copy] = list((fresh / "projects").rglob("visits.csv"))
    assert copy.read_bytes() == b"id\n1\n"
    # The data in use before the restore was kept.
    assert client.get("/system/backups").json()["data"]["backups"]


def test_a_backup_does_not_wait_for_a_write_in_progress(client, store, stocked):
    # A background analysis holding an open write transaction neither blocks the backup
    # nor has its unfinished rows copied.
    table = f'main.{stocked["table_name"]}'
    writer = store.cursor()
    writer.execute("BEGIN TRANSACTION")
    writer.execute(f"INSERT INTO {table} SELECT * FROM {table} LIMIT 5")
    try:
        job = finished(client, client.post("/system/export-backup", json={}))
    finally:
        writer.execute("COMMIT")
    assert job["status"] == "complete", job["error"]
    with zipfile.ZipFile(job["result"]["file_path"]) as archive:
        assert json.loads(archive.read("manifest.json"))["counts"][table] == 200
    assert read_through(store.cursor())[table][0] == 205


def _zip(tmp_path: Path, members: dict[str, bytes], name: str = "bad.zip") -> Path:
    path = tmp_path / name
    with zipfile.ZipFile(path, "w") as archive:
        for member, data in members.items():
            archive.writestr(member, data)
    return path


def _good(client) -> Path:
    job = finished(client, client.post("/system/export-backup", json={}))
    return Path(job["result"]["file_path"])


@pytest.mark.parametrize("spoil", ["not_zip", "truncated", "dotdot", "absolute", "checksum",
                                   "extra_member", "unconfirmed"])
def test_bad_backups_change_nothing(client, store, stocked, tmp_path, spoil):
    good = _good(client)
    raw = good.read_bytes()
    with zipfile.ZipFile(good) as archive:
        members = {n: archive.read(n) for n in archive.namelist()}
    confirmed = True
    if spoil == "not_zip":
        bad = tmp_path / "bad.zip"
        bad.write_bytes(b"just some text")
    elif spoil == "truncated":
        bad = tmp_path / "bad.zip"
        bad.write_bytes(raw[: len(raw) // 2])
    elif spoil == "dotdot":
        bad = _zip(tmp_path, {**members, "../escape.txt": b"x"})
    elif spoil == "absolute":
        bad = _zip(tmp_path, {**members, "/tmp/escape.txt": b"x"})
    elif spoil == "checksum":
        db = bytearray(members[backup_archive.DB_MEMBER])
        db[len(db) // 2] ^= 0xFF
        bad = _zip(tmp_path, {**members, backup_archive.DB_MEMBER: bytes(db)})
    elif spoil == "extra_member":
        bad = _zip(tmp_path, {**members, "projects/x/extra.txt": b"x"})
    else:
        bad, confirmed = good, False
    before = read_through(store.cursor())[f'main.{stocked["table_name"]}']
    kept = client.get("/system/backups").json()["data"]["backups"]
    reply = client.post("/system/import-backup", json={"zip_path": str(bad),
                                                       "confirmed": confirmed})
    if reply.status_code == 200:
        job = finished(client, reply)
        assert job["status"] == "error"
        assert "Nothing was changed" in job["error"] or "not restored" in job["error"]
    else:
        assert reply.status_code == 422
    assert read_through(store.cursor())[f'main.{stocked["table_name"]}'] == before
    assert client.get("/system/backups").json()["data"]["backups"] == kept
    assert not (store.data_dir / backup_archive.STAGED).exists()
    assert not list((tmp_path).rglob("escape.txt"))
    assert not (store.data_dir.parent / "escape.txt").exists()


def _with_database_changed(good: Path, target: Path, statements: list[str]) -> Path:
    """The backup at `good` with its database changed by `statements`, and its manifest
    made to agree (sizes, checksums, row counts), as a crafted file would be."""
    work = target.parent / f"{target.stem}-db"
    work.mkdir()
    with zipfile.ZipFile(good) as archive:
        members = {n: archive.read(n) for n in archive.namelist()}
    db = work / "orven.duckdb"
    db.write_bytes(members[backup_archive.DB_MEMBER])
    conn = duckdb.connect(str(db))
    try:
        for statement in statements:
            conn.execute(statement)
        conn.execute("CHECKPOINT")
        counts = {name: rows for name, (rows, _) in read_through(conn).items()}
    finally:
        conn.close()
    data = db.read_bytes()
    manifest = json.loads(members["manifest.json"])
    manifest["counts"] = counts
    manifest["members"][backup_archive.DB_MEMBER] = {
        "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
    members.update({backup_archive.DB_MEMBER: data, "manifest.json": json.dumps(manifest).encode()})
    return _zip(target.parent, members, target.name)


@pytest.mark.parametrize("statements", [
    ["CREATE MACRO lower(x) AS 'not what lower gives'"],
    ["DROP TABLE settings"],
    ["ALTER TABLE projects ALTER COLUMN archived SET DATA TYPE VARCHAR"],
    ["CREATE VIEW dataset_index AS SELECT * FROM projects"],
    ["CREATE SCHEMA shadow", "CREATE TABLE shadow.datasets (id INTEGER)"],
    ["DELETE FROM schema_version"],
], ids=["macro shadowing a function", "table missing", "column of another type",
        "view of its own", "schema of its own", "no schema version"])
def test_a_backup_whose_database_this_release_cannot_use_is_refused(
        client, store, stocked, tmp_path, statements):
    bad = _with_database_changed(_good(client), tmp_path / "crafted.zip", statements)
    reply = client.post("/system/import-backup", json={"zip_path": str(bad), "confirmed": True})
    job = finished(client, reply)
    assert job["status"] == "error" and "Nothing was changed" in job["error"]
    assert (job["error_code"], job["error_status"]) == ("backup_schema_mismatch", 422)
    assert not (store.data_dir / backup_archive.STAGED).exists()
    assert client.get("/system/backups").json()["data"]["backups"] == []


def test_a_backup_holding_the_views_earlier_releases_left_is_restored(client, store, stocked,
                                                                        tmp_path):
    # Earlier releases left a view named after the relation each query ran over.
    older = _with_database_changed(_good(client), tmp_path / "older.zip", [
        *(f'CREATE VIEW {name} AS SELECT * FROM "{stocked["table_name"]}"'
          for name in ("box_rows", "rows_in", "__orven_rows")),
        f"CREATE VIEW work_rows_{'0' * 32}_source AS SELECT 1 AS x"])
    job = finished(client, client.post("/system/import-backup",
                                       json={"zip_path": str(older), "confirmed": True}))
    assert job["status"] == "complete", job["error"]


def test_a_restore_that_cannot_finish_puts_the_data_back(tmp_path, monkeypatch):
    data = tmp_path / "data"
    (data / backup_archive.STAGED / "database").mkdir(parents=True)
    (data / backup_archive.STAGED / "database" / "orven.duckdb").write_bytes(b"new")
    (data / "orven.duckdb").write_bytes(b"old")
    (data / "projects").mkdir()
    (data / "projects" / "kept.txt").write_bytes(b"source")

    def refuse(src, dst):
        raise OSError("disk gone")
    monkeypatch.setattr(backup_archive.os, "replace", refuse)
    with pytest.raises(OSError):
        backup_archive.apply_staged(data, data / "orven.duckdb", data / "backups")
    assert (data / "orven.duckdb").read_bytes() == b"old"
    assert (data / "projects" / "kept.txt").read_bytes() == b"source"


def test_a_project_file_comes_back_as_a_new_project(client, store, stocked, ready_project):
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET description = 'visit number' "
                    "WHERE dataset_id = ? AND column_name = 'id'", [stocked["id"]])
    job = finished(client, client.post("/system/export-project",
                                       json={"project_id": ready_project["id"]}))
    assert job["status"] == "complete", job["error"]
    job = finished(client, client.post("/system/import-project",
                                       json={"orven_path": job["result"]["path"]}))
    assert job["status"] == "complete", job["error"]
    result = job["result"]
    assert result["project_id"] != ready_project["id"] and result["datasets_failed"] == []
    [made] = result["datasets"]
    assert made["dataset_id"] != stocked["id"] and made["row_count"] == 200
    copy = datasets.get(store, made["dataset_id"])
    rows = store.rows(f'SELECT id, note FROM "{copy["table_name"]}" ORDER BY id')
    assert rows == store.rows(f'SELECT id, note FROM "{stocked["table_name"]}" ORDER BY id')
    assert store.scalar("SELECT description FROM column_meta WHERE dataset_id = ? AND "
                        "column_name = 'id'", [made["dataset_id"]]) == "visit number"


def _rewrite(path: Path, target: Path, change) -> None:
    """Copies the ZIP at `path` to `target`, each member passed through change(name, data)."""
    with zipfile.ZipFile(path) as src, zipfile.ZipFile(target, "w") as out:
        for info in src.infolist():
            out.writestr(info.filename, change(info.filename, src.read(info.filename)))


@pytest.mark.parametrize("spoil", ["not parquet", "crc"])
def test_a_project_file_member_that_fails_keeps_only_that_datasets_details(
        client, store, stocked, upload, ready_project, tmp_path, spoil):
    second = upload(pd.DataFrame({"score": [1.5, 2.5], "when": pd.to_datetime(["2024-01-01"] * 2)}),
                    "scores")
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET description = 'test score', unit = 'points' "
                    "WHERE dataset_id = ? AND column_name = 'score'", [second["id"]])
    from orven_backend.store import columns
    columns.set_value_labels(store, second["id"], "score", {"1.5": "low"})
    job = finished(client, client.post("/system/export-project",
                                       json={"project_id": ready_project["id"]}))
    spoiled = tmp_path / "spoiled.orven"
    member = f"tables/{second['id']}.parquet"
    if spoil == "not parquet":
        _rewrite(Path(job["result"]["path"]), spoiled,
                 lambda name, data: b"PAR1 not a table" if name == member else data)
    else:
        # A stored member whose bytes changed after its checksum was written.
        raw = bytearray(Path(job["result"]["path"]).read_bytes())
        with zipfile.ZipFile(job["result"]["path"]) as archive:
            info = archive.getinfo(member)
        start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
        raw[start + 8] ^= 0xFF
        spoiled.write_bytes(bytes(raw))

    job = finished(client, client.post("/system/import-project", json={"orven_path": str(spoiled)}))
    assert job["status"] == "complete", job["error"]
    result = job["result"]
    assert result["tables_without_data"] == ["scores"] and result["datasets_imported"] == 1
    [kept] = [d for d in datasets.list_for_project(store, result["project_id"])
              if d["display_name"] == "scores"]
    details = datasets.get(store, kept["id"])
    assert details["row_count"] == 0
    assert store.scalar(f'SELECT count(*) FROM "{details["table_name"]}"') == 0
    cols = {c["column_name"]: c for c in columns.list_columns(store, kept["id"])}
    assert cols["score"]["description"] == "test score" and cols["score"]["unit"] == "points"
    assert cols["score"]["dtype"] == "DOUBLE" and cols["when"]["dtype"].startswith("TIMESTAMP")
    assert columns.value_labels(store, kept["id"]) == {"score": {"1.5": "low"}}
    # The other data set came back whole.
    [visits] = [d for d in result["datasets"] if d["display_name"] == "visits"]
    assert visits["row_count"] == 200


_PROJECT = {"format": "orven-project", "project": {"name": "p"}}


# Each is refused and adds nothing: the next takes the application it leaves unchanged.
@pytest.mark.seeded(reused=True)
@pytest.mark.parametrize("members, early, said", [
    ({"manifest.json": b"{not json"}, True, "Nothing was added"),
    ({"manifest.json": json.dumps({**_PROJECT, "datasets": [
        {"display_name": "d", "table": "tables/d.parquet"}]}).encode()}, True, "Nothing was added"),
    ({"manifest.json": json.dumps({**_PROJECT, "datasets": [
        {"display_name": "d", "table": "tables/d.parquet"}]}).encode(),
      "tables/d.parquet": b"PAR1 broken"}, False, "Nothing was added"),
    ({"manifest.json": b"{}", "../../evil.txt": b"x"}, True, "unsafe name"),
    # A few kilobytes naming ten thousand data sets, or one table twice.
    ({"manifest.json": json.dumps({**_PROJECT, "datasets": [
        {"display_name": f"d{i}", "table": "tables/d.parquet"} for i in range(10_000)]}).encode(),
      "tables/d.parquet": b"PAR1"}, True, "ORVEN imports up to 1,000 data sets"),
    ({"manifest.json": json.dumps({**_PROJECT, "datasets": [
        {"display_name": f"d{i}", "table": "tables/d.parquet"} for i in range(2)]}).encode(),
      "tables/d.parquet": b"PAR1"}, True, "name the same table"),
])
def test_a_broken_project_file_adds_nothing(client, store, ready_project, tmp_path, members, early,
                                            said):
    path = _zip(tmp_path, members, "broken.orven")
    before = len(projects.list_projects(store))
    reply = client.post("/system/import-project", json={"orven_path": str(path)})
    if early:
        # Refused before any work starts.
        assert reply.status_code == 422, reply.text
        error = reply.json()["error"]
    else:
        job = finished(client, reply)
        assert job["status"] == "error"
        error = job["error"]
    assert said in error
    assert len(projects.list_projects(store)) == before


def test_compacting_keeps_every_row_and_gives_back_space(client, store, upload):
    big = upload(pd.DataFrame({"x": range(300_000), "t": ["padding text"] * 300_000}), "big")
    kept = upload(pd.DataFrame({"x": [1, 2, 3]}), "kept")
    datasets.delete(store, big["id"])
    table = f'main.{kept["table_name"]}'
    expected = read_through(store.cursor())[table]
    reply = client.post("/system/vacuum")
    assert reply.status_code == 200, reply.text
    data = reply.json()["data"]
    assert data["size_after_bytes"] < data["size_before_bytes"] and data["saved_mb"] > 0
    assert read_through(store.cursor())[table] == expected
    # The store takes writes again on the new file.
    assert upload(pd.DataFrame({"x": [9]}), "after")["row_count"] == 1
    assert datasets.get(store, kept["id"])["row_count"] == 3


def test_uploads_and_temporary_files(client, store, ready_project):
    reply = client.post("/system/upload-temp?name=../../a b.csv", content=io.BytesIO(b"a,b\n1,2\n"))
    assert reply.status_code == 200, reply.text
    path = Path(reply.json()["data"]["path"])
    assert path.read_bytes() == b"a,b\n1,2\n" and path.is_relative_to(store.data_dir / "temp")
    assert client.get("/system/temp-size").json()["data"]["bytes"] >= 8
    cleared = client.post("/system/clear-temp").json()["data"]
    # Just written: it may belong to work under way.
    assert cleared["skipped_in_use"] >= 1 and path.exists()


def test_an_erase_leaves_no_research_data_in_the_data_folder(client, store, ready_project,
                                                             tmp_path):
    from kit import readers
    from test_upload import import_file

    from orven_backend.ingest import spool
    from orven_backend.store.chat import chat_turns
    from orven_backend.store.database import backup, encryption
    from orven_backend.store.datasets import dataset_notes
    from orven_backend.store.settings import kv, legal
    marker = "ZQXERASEMARKER"
    canary = marker.encode()
    data = store.data_dir
    # A text column of mostly numbers makes the import checks look at it by name.
    readers.ensure(".csv", readers.CsvReader())
    source = tmp_path / "outside" / f"{marker} set.csv"
    source.parent.mkdir()
    pd.DataFrame({f"{marker} score": [str(i) for i in range(49)] + [f"{marker}"],
                  "t": [f"{marker}-{i}" for i in range(50)]}).to_csv(source, index=False)
    made = datasets.get(store, import_file(client, source)["dataset_id"])
    dataset_notes.put(store, made, f"note {marker}")
    chat_turns.record(store, made, f"what about {marker}?", {"answer": marker})
    # Every other place data can live: a whole-data backup and a snapshot the app made,
    # the plain copy kept when the database was encrypted, a parked upload, an export, a
    # spill file, a log set aside on a start, and the logs.
    job = finished(client, client.post("/system/export-backup", json={}))
    assert job["status"] == "complete", job["error"]
    backup.take(store, data / "backups")
    store.checkpoint()
    encryption._keep_plain(store.path)
    # Written after the checkpoint: it waits in the database's log.
    chat_turns.record(store, made, f"and now {marker}?", {"answer": marker})
    with open(data / "notes.csv", "wb") as fh:
        fh.write(b"a\n" + canary + b"\n")
    with open(data / "notes.csv", "rb") as fh:
        parked = spool.spool(data, fh, "parked.csv")
    (data / "notes.csv").unlink()
    reply = client.get(f"/datasets/{made['id']}/export")
    assert reply.status_code == 200
    planted = {data / "exports" / "left" / "x.csv": canary,
               data / "orven.duckdb.tmp" / "duckdb_temp_storage-0.tmp": canary,
               data / "orven.duckdb.wal.unreadable-20240101T000000Z": canary,
               data / "logs" / "debug.log": canary, data / "backend.log": canary,
               data / "backend.1.log": canary, data / "backend.prev.log": canary}
    for path, content in planted.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"line " + content + b"\n")

    def holding() -> list[Path]:
        found = [p for p in data.rglob("*") if p.is_file() and canary in p.read_bytes()]
        return sorted(p.relative_to(data) for p in found)
    held = holding()
    wal = store.path.with_name(store.path.name + ".wal")
    for place in (store.path, wal, parked.path, encryption.bak_path(store.path), *planted):
        assert place.relative_to(data) in held, place
    # A view an earlier release left behind, which still names a dataset's columns.
    with store.transaction() as cur:
        cur.execute(f'CREATE OR REPLACE VIEW kept_text_source AS SELECT 1 AS "{marker} score"')
    plan = client.get("/data-erase/plan").json()["data"]
    assert plan["datasets"] == 1 and plan["chat_turns"] == 2
    assert client.post("/data-erase/execute", json={"confirm": "erase"}).status_code == 422
    reply = client.post("/data-erase/execute", json={"confirm": "ERASE"})
    assert reply.status_code == 200, reply.text
    receipt = reply.json()["data"]
    assert receipt["complete"], receipt["receipt"]
    assert receipt["failed"] == [] and "INCOMPLETE ITEMS" not in receipt["receipt"]
    assert holding() == []
    assert store.scalar("SELECT count(*) FROM duckdb_views() WHERE NOT internal") == 0
    # Settings and the Terms acceptance stay; the app goes on working.
    assert kv.get(store, "legal.accepted_version") == legal.CURRENT_TERMS_VERSION
    assert client.get("/projects").status_code == 200
    assert client.get("/data-erase/plan").json()["data"]["datasets"] == 0


def test_an_erase_names_each_file_it_could_not_remove(client, store, accepted, monkeypatch):
    stuck = store.data_dir / "exports" / "held" / "kept.csv"
    stuck.parent.mkdir(parents=True)
    stuck.write_bytes(b"x\n")
    real = Path.unlink

    def refuse(path, *args, **kwargs):
        if path == stuck:
            raise PermissionError(13, "Permission denied", str(path))
        return real(path, *args, **kwargs)
    monkeypatch.setattr(Path, "unlink", refuse)
    reply = client.post("/data-erase/execute", json={"confirm": "ERASE"})
    assert reply.status_code == 200, reply.text
    receipt = reply.json()["data"]
    assert receipt["complete"] is False
    assert [f["item"] for f in receipt["failed"]] == ["file exports/held/kept.csv"]
    assert "Permission denied" in receipt["failed"][0]["error"]
    assert "exports/held/kept.csv" in receipt["receipt"]
    assert stuck.exists()


def test_a_snapshot_refused_for_want_of_disk_space_says_why_and_lists_nothing(client, stocked, monkeypatch):
    full = shutil._ntuple_diskusage(1 << 40, 1 << 40, 0)
    monkeypatch.setattr(backup.shutil, "disk_usage", lambda _path: full)
    made = client.post("/system/backups/create").json()["data"]
    assert made["created"] is False
    assert "not enough free disk space" in made["reason"]
    assert client.get("/system/backups").json()["data"]["backups"] == []


def test_a_database_snapshot_is_made_listed_and_staged_keeping_the_source_copies(
        client, store, stocked, tmp_path):
    made = client.post("/system/backups/create").json()["data"]
    assert made["created"] is True
    assert [b["name"] for b in client.get("/system/backups").json()["data"]["backups"]] == [made["name"]]
    for name, status in [("orven-nope.duckdb", 404), ("../orven.duckdb", 422)]:
        assert client.post("/system/backups/restore", json={"name": name}).status_code == status
    assert not (store.data_dir / backup_archive.STAGED).exists()
    reply = client.post("/system/backups/restore", json={"name": made["name"]}).json()["data"]
    assert reply["staged"] is True

    # The next start in a folder whose source copies differ swaps only the database in.
    fresh = tmp_path / "fresh"
    (fresh / "projects" / "p").mkdir(parents=True)
    (fresh / "projects" / "p" / "kept.csv").write_bytes(b"a\n1\n")
    (fresh / "orven.duckdb").write_bytes(b"the database in use")
    (store.data_dir / backup_archive.STAGED).rename(fresh / backup_archive.STAGED)
    done = backup_archive.apply_staged(fresh, fresh / "orven.duckdb", fresh / "backups")
    assert done is not None and done["restored"]
    assert (fresh / "projects" / "p" / "kept.csv").read_bytes() == b"a\n1\n"
    assert (fresh / "backups" / done["kept"] / "orven.duckdb").read_bytes() == b"the database in use"
    conn = duckdb.connect(str(fresh / "orven.duckdb"), read_only=True)
    try:
        assert conn.execute(f'SELECT count(*) FROM "{stocked["table_name"]}"').fetchone()[0] == 200
    finally:
        conn.close()

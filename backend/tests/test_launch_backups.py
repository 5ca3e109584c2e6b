"""The daily launch snapshot of the database and the pruning of the copies that
restores set aside."""

from __future__ import annotations

import dataclasses
import os
import threading
import time
from datetime import datetime, timedelta, timezone
from pathlib import Path

import pytest
from fastapi.testclient import TestClient

from orven_backend.main import create_app
from orven_backend.runtime import boot
from orven_backend.store.database import backup
from tests.kit.waiting import wait_until

NOW = datetime(2026, 6, 30, 12, 0, tzinfo=timezone.utc)


def _stamp(at: datetime) -> str:
    return at.strftime("%Y%m%dT%H%M%S%fZ")


def test_a_launch_takes_a_snapshot_once_a_day_keeping_three(settings):
    quick = dataclasses.replace(settings, launch_backup_after_s=0.0)
    folder = quick.backups_dir

    def start_once() -> None:
        app = create_app(quick)
        with TestClient(app, base_url="http://127.0.0.1:8000"):
            rt = app.state.runtime
            wait_until(lambda: rt.launch_backup is not None and not rt.launch_backup._thread.is_alive(),
                       "the launch backup to finish", timeout_s=30)

    start_once()
    [first] = backup.snapshots(folder)
    # The snapshot is a whole database that reads through.
    assert backup.check_snapshot(folder / first["name"]) is None

    start_once()
    assert [s["name"] for s in backup.snapshots(folder)] == [first["name"]]

    # Older snapshots (named by the time they were taken) make a new one due; the
    # newest three are kept.
    for name in [s["name"] for s in backup.snapshots(folder)]:
        (folder / name).unlink()
    for days in (4, 3, 2):
        (folder / f"orven-{_stamp(datetime.now(timezone.utc) - timedelta(days=days))}.duckdb"
         ).write_bytes(b"old")
    start_once()
    names = [s["name"] for s in backup.snapshots(folder)]
    assert len(names) == 3
    assert (folder / names[0]).read_bytes() != b"old"
    assert all(f"{_stamp(datetime.now(timezone.utc) - timedelta(days=4))[:8]}" not in n for n in names)


def test_the_launch_snapshot_waits_for_a_job_of_the_users_to_end(settings, monkeypatch):
    """Its checkpoint and copy hold the store's write lock, which the job's own writes
    need (a large import's numbering and commit waited for the copy): it is taken once
    the job has ended."""
    monkeypatch.setattr(boot, "LAUNCH_BACKUP_RETRY_S", 0.05)
    quick = dataclasses.replace(settings, launch_backup_after_s=1.0)
    folder = quick.backups_dir
    release = threading.Event()
    app = create_app(quick)
    rt = app.state.runtime
    job = rt.jobs.start("upload", "importing a file", lambda ctx: release.wait(30))
    try:
        with TestClient(app, base_url="http://127.0.0.1:8000"):
            time.sleep(2.0)
            assert backup.snapshots(folder) == []
            release.set()
            wait_until(lambda: rt.launch_backup is not None and not rt.launch_backup._thread.is_alive(),
                       "the launch backup to finish", timeout_s=30)
            assert job.status == "complete"
            assert len(backup.snapshots(folder)) == 1
    finally:
        release.set()


@pytest.mark.parametrize("newest_age, due", [
    (None, True),
    (timedelta(hours=2), False),
    (timedelta(hours=19, minutes=59), False),
    (timedelta(hours=20), True),
    (timedelta(days=5), True),
])
def test_a_launch_snapshot_is_due_about_once_a_day(tmp_path, newest_age, due):
    if newest_age is not None:
        (tmp_path / f"orven-{_stamp(NOW - newest_age)}.duckdb").write_bytes(b"x")
    # A copy set aside by a restore is not a snapshot and does not count.
    (tmp_path / f"pre-restore-{_stamp(NOW)}-orven.duckdb").write_bytes(b"x")
    assert backup.launch_due(tmp_path, NOW) is due


def _aside(folder: Path, age: timedelta, whole_folder: bool) -> list[str]:
    stamp = _stamp(NOW - age)
    if whole_folder:
        (folder / f"pre-restore-{stamp}").mkdir()
        (folder / f"pre-restore-{stamp}" / "orven.duckdb").write_bytes(b"db")
        return [f"pre-restore-{stamp}"]
    names = [f"pre-restore-{stamp}-orven.duckdb", f"pre-restore-{stamp}-orven.duckdb.wal"]
    for name in names:
        (folder / name).write_bytes(b"db")
    return names


def test_copies_set_aside_by_restores_are_pruned_after_thirty_days_keeping_the_newest(tmp_path):
    old_file = _aside(tmp_path, timedelta(days=45), whole_folder=False)
    old_folder = _aside(tmp_path, timedelta(days=31), whole_folder=True)
    recent = _aside(tmp_path, timedelta(days=29, hours=23), whole_folder=True)
    snapshot = f"orven-{_stamp(NOW - timedelta(days=90))}.duckdb"
    (tmp_path / snapshot).write_bytes(b"s")
    (tmp_path / "notes.txt").write_bytes(b"not ours")

    assert backup.prune_pre_restore(tmp_path, NOW) == sorted(old_file + old_folder)
    assert sorted(os.listdir(tmp_path)) == sorted(recent + [snapshot, "notes.txt"])


def test_the_newest_copy_set_aside_is_kept_however_old(tmp_path):
    older = _aside(tmp_path, timedelta(days=400), whole_folder=True)
    newest = _aside(tmp_path, timedelta(days=100), whole_folder=False)
    assert backup.prune_pre_restore(tmp_path, NOW) == older
    assert sorted(os.listdir(tmp_path)) == sorted(newest)
    assert backup.prune_pre_restore(tmp_path, NOW) == []


def test_a_start_prunes_old_copies_set_aside(settings):
    settings.backups_dir.mkdir(parents=True)
    now = datetime.now(timezone.utc)
    stale = f"pre-restore-{_stamp(now - timedelta(days=60))}"
    kept = f"pre-restore-{_stamp(now - timedelta(days=40))}"
    for name in (stale, kept):
        (settings.backups_dir / name).mkdir()
    with TestClient(create_app(settings), base_url="http://127.0.0.1:8000"):
        assert sorted(os.listdir(settings.backups_dir)) == [kept]


@pytest.mark.slow
def test_a_snapshot_asked_for_during_an_erase_leaves_no_research_data_behind(
        client, store, upload, runtime, monkeypatch):
    """A launch snapshot that comes due while the erase runs (its tables emptied, the
    database not yet rewritten, the backups folder already gone) waits for the erase
    to end; taken at that moment it would copy the erased rows, still in the file's
    freed blocks, into a new backups folder."""
    import threading

    import pandas as pd

    from orven_backend.store.database import erase
    from orven_backend.store.datasets import dataset_notes

    marker = "ZQXSNAPSHOTMARKER"
    made = upload(pd.DataFrame({"t": [f"{marker}-{i}" for i in range(50)]}), f"{marker} set")
    dataset_notes.put(store, made, f"note {marker}")
    store.checkpoint()
    # The database stores the marker plainly, so a copy of it would be found.
    assert marker.encode() in store.path.read_bytes()
    real_compact = erase.compact.compact
    snapshot = threading.Thread(target=backup.take_at_launch,
                                args=(store, runtime.settings.backups_dir))

    def snapshot_first(s):
        snapshot.start()
        snapshot.join(3)
        return real_compact(s)
    monkeypatch.setattr(erase.compact, "compact", snapshot_first)
    reply = client.post("/data-erase/execute", json={"confirm": "ERASE"}).json()["data"]
    assert reply["complete"], reply["receipt"]
    snapshot.join(30)
    store.checkpoint()
    assert [p for p in store.data_dir.rglob("*")
            if p.is_file() and marker.encode() in p.read_bytes()] == []

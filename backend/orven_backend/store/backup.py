"""Verified copies of the database, taken before an update replaces the program."""

from __future__ import annotations

import shutil
from datetime import datetime, timezone
from pathlib import Path
from typing import Any

import duckdb

from . import Store

KEEP = 3
_CORE = ("projects", "datasets", "files", "settings")


class BackupFailed(Exception):
    pass


def _counts(conn: duckdb.DuckDBPyConnection) -> dict[str, int]:
    return {t: int(conn.execute(f"SELECT count(*) FROM {t}").fetchone()[0]) for t in _CORE}


def take(store: Store, folder: Path) -> dict[str, Any]:
    """Checkpoints, copies the database file while no write can happen, then opens
    the copy and checks that it holds the same records. Keeps the newest few."""
    folder.mkdir(parents=True, exist_ok=True, mode=0o700)
    stamp = datetime.now(timezone.utc).strftime("%Y%m%dT%H%M%S%fZ")
    target = folder / f"orven-{stamp}.duckdb"
    with store.transaction_lock():
        store.cursor().execute("CHECKPOINT")
        size = store.path.stat().st_size
        free = shutil.disk_usage(folder).free
        if free < size * 1.1 + (64 << 20):
            raise BackupFailed(
                f"Update stopped: there is not enough free disk space to back up your data "
                f"first ({size >> 20} MB needed). Free up some space and try again.")
        expected = _counts(store.cursor())
        shutil.copyfile(store.path, target)
    try:
        copy = duckdb.connect(str(target), read_only=True)
        try:
            found = _counts(copy)
        finally:
            copy.close()
    except duckdb.Error as exc:
        target.unlink(missing_ok=True)
        raise BackupFailed(f"Update stopped: the backup of your data could not be read back "
                           f"({exc}). Nothing has changed and your data is untouched.") from exc
    if found != expected:
        target.unlink(missing_ok=True)
        raise BackupFailed("Update stopped: the backup of your data did not match the original. "
                           "Nothing has changed and your data is untouched.")
    for old in sorted(folder.glob("orven-*.duckdb"))[:-KEEP]:
        old.unlink(missing_ok=True)
    return {"name": target.name, "size_bytes": target.stat().st_size,
            "created_at": datetime.now(timezone.utc).isoformat()}

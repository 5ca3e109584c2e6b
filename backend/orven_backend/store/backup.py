"""Verified copies of the database, taken before an update replaces the program."""

from __future__ import annotations

import shutil
from datetime import datetime, timezone
from pathlib import Path
from typing import Any

import duckdb

from . import Store
from .integrity import read_through

KEEP = 3


class BackupFailed(Exception):
    pass


def take(store: Store, folder: Path) -> dict[str, Any]:
    """Checkpoints, copies the database file while no write can happen, then reads the
    copy through (every block, checksums included) and checks that it holds the same
    rows as the original. Keeps the newest few."""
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
        try:
            expected = read_through(store.cursor())
        except duckdb.Error as exc:
            store.note_error(exc)
            raise BackupFailed(f"Update stopped: your database could not be read in full ({exc}). "
                               "Nothing has changed; restore your data from an earlier backup "
                               "before updating.") from exc
        shutil.copyfile(store.path, target)
    try:
        copy = duckdb.connect(str(target), read_only=True)
        try:
            found = read_through(copy)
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

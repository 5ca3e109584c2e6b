"""Coming back from a full disk without a restart.

When a write fails for lack of space the store refuses writes, and when the engine
gave up on the database altogether every query fails. This watch looks at the free
space every few seconds; once there is room again it takes writes again, or opens the
database anew (the engine replays its log of committed work) when the engine gave up on
it or a commit failed half-way. A database that cannot
be opened again for another reason ends the process with its own exit code, so that
the shell starts a fresh backend rather than keep one that answers nothing.

At start-up `open_database` opens the database and folds its log into the file. When
that cannot be done it says why (another program holds the file, the log cannot be
folded in, the file is damaged) and the backend serves in safe mode: the page shows
its recovery screen, and nothing touches the data until it opens again.
"""

from __future__ import annotations

import contextlib
import logging
import os
import shutil
from collections.abc import Callable
from dataclasses import dataclass, field
from datetime import datetime, timezone
from pathlib import Path
from typing import Any

from ...core.faults import is_damage, is_disk_full
from ...core.ticker import Ticker
from .. import DatabaseBusy, Store, dbfile

log = logging.getLogger("orven.recovery")

# Room a write needs before the store tries again: the engine writes its log in
# blocks and a checkpoint may copy a few of them.
MIN_FREE_BYTES = 16 << 20
MAX_FAILED_REOPENS = 3


class Recovery:
    def __init__(self, store: Store, on_lost: Callable[[str], None], poll_s: float = 2.0,
                 min_free: int = MIN_FREE_BYTES) -> None:
        self.store = store
        self.on_lost = on_lost
        self.min_free = min_free
        self._failures = 0
        self._ticker = Ticker("orven-recovery", self._tick, poll_s)

    def start(self) -> None:
        self._ticker.start()

    def _tick(self) -> bool:
        return self.store.fault is not None and not self.store.closed and self.step()

    def step(self) -> bool:
        """One attempt; True when the backend has given up and asked to end."""
        try:
            free = shutil.disk_usage(self.store.path.parent).free
        except OSError:
            return False
        if free < self.min_free:
            return False
        if not self.store.invalidated and not self.store.reopen_needed:
            self.store.clear_fault()
            log.info("there is room on the disk again; writes are taken again")
            return False
        try:
            self.store.reopen()
        except DatabaseBusy:
            # Work under way did not end in time: asked again at the next tick.
            return False
        except Exception as exc:
            if is_disk_full(exc):
                return False
            self._failures += 1
            log.error("opening the database again failed (%d of %d): %s", self._failures,
                      MAX_FAILED_REOPENS, exc)
            if self._failures >= MAX_FAILED_REOPENS:
                self.on_lost(str(exc).splitlines()[0] if str(exc) else type(exc).__name__)
                return True
            return False
        self._failures = 0
        log.info("the database was opened again and takes requests")
        return False

    def close(self) -> None:
        self._ticker.close()


# -- opening the database, or saying plainly why it cannot be opened ---------------

# Why the database could not be opened; the page's recovery screen reads these words.
REGISTRY_LOCKED = "registry_locked"
WAL_MERGE_STUCK = "wal_merge_stuck"
WAL_REPAIR_KEPT = "wal_merge_stuck_repair_kept"
DATABASE_DAMAGED = "database_damaged"
# The file opens, but its catalog is not one this release can work on.
DATABASE_UNUSABLE = "database_unusable"
OPEN_FAILED = "open_failed"
ENCRYPTION_KEY_MISSING = "encryption_key_missing"
ENCRYPTION_KEY_WRONG = "encryption_key_wrong"


@dataclass
class Opening:
    """The outcome of opening the database: a store, or the reason there is none (the
    backend then serves in safe mode: no route reaches the data)."""

    store: Store | None = None
    reason: str | None = None
    detail: str | None = None
    lock_holder: dict[str, Any] | None = None
    kept_copies: list[str] = field(default_factory=list)
    # The unreadable log set aside on the way to a database that did open.
    wal_set_aside: dict[str, Any] | None = None


def _first_line(exc: BaseException) -> str:
    return str(exc).splitlines()[0] if str(exc) else type(exc).__name__


def is_lock_conflict(exc: BaseException) -> bool:
    return "could not set lock on file" in str(exc).lower()


def is_wal_replay_failure(exc: BaseException) -> bool:
    return "failure while replaying wal" in str(exc).lower()


def lock_holder(path: Path, proc: Path = Path("/proc")) -> dict[str, Any] | None:
    """The process holding a lock on `path`, read from the kernel's list of file locks:
    {program, pid}, or None when no holder can be seen."""
    try:
        st = os.stat(path)
        text = (proc / "locks").read_text()
    except OSError:
        return None
    ident = f"{os.major(st.st_dev):02x}:{os.minor(st.st_dev):02x}:{st.st_ino}"
    for line in text.splitlines():
        parts = line.split()
        # "1: POSIX  ADVISORY  WRITE 24503 fe:00:10190898 0 EOF"; lines that start with
        # "->" are waiters, not holders.
        if len(parts) < 6 or parts[1] == "->" or parts[5] != ident:
            continue
        try:
            pid = int(parts[4])
        except ValueError:
            continue
        if pid == os.getpid():
            continue
        try:
            program = (proc / str(pid) / "comm").read_text().strip() or None
        except OSError:
            program = None
        return {"program": program, "pid": pid}
    return None


def set_aside(path: Path) -> Path:
    """Renames a file out of the engine's way, beside where it was; nothing is deleted."""
    stamp = datetime.now(timezone.utc).strftime("%Y%m%dT%H%M%SZ")
    target = path.with_name(f"{path.name}.unreadable-{stamp}")
    n = 1
    while target.exists():
        n += 1
        target = path.with_name(f"{path.name}.unreadable-{stamp}-{n}")
    os.replace(path, target)
    return target


def open_database(make: Callable[[], Store], path: Path,
                  kept_copies: list[str] | None = None) -> Opening:
    """Opens the database through `make`, then folds its log into the file. A full
    disk is raised as before (the start cannot go on); any other failure answers an
    Opening without a store and with the reason. A log the engine cannot replay is set
    aside (kept, never deleted) and the opening tried once more."""
    kept = list(kept_copies or [])
    wal = path.with_name(path.name + ".wal")
    set_aside_info: dict[str, Any] | None = None
    try:
        store = make()
    except Exception as exc:
        if is_disk_full(exc):
            raise
        if is_wal_replay_failure(exc) and wal.exists():
            size = wal.stat().st_size
            moved = set_aside(wal)
            kept.append(moved.name)
            log.error("the database's log could not be replayed (%s); it was set aside as %s",
                      _first_line(exc), moved.name)
            try:
                store = make()
            except Exception as again:
                if is_disk_full(again):
                    raise
                return _failed(again, path, kept, repaired=True)
            set_aside_info = {"name": moved.name, "size_bytes": size}
        else:
            return _failed(exc, path, kept, repaired=bool(kept))
    try:
        store.checkpoint()
    except Exception as exc:
        if not is_disk_full(exc):
            # Running on with a log that cannot be folded in would only grow it.
            with contextlib.suppress(Exception):
                store.close()
            return Opening(reason=WAL_REPAIR_KEPT if kept else WAL_MERGE_STUCK,
                           detail=_first_line(exc), kept_copies=kept)
        # A full disk is what the watch above already recovers from.
    return Opening(store=store, kept_copies=kept, wal_set_aside=set_aside_info)


def _failed(exc: BaseException, path: Path, kept: list[str], repaired: bool) -> Opening:
    # An encrypted file without its key is left exactly as it is: never opened plainly,
    # never replaced by a new one.
    if isinstance(exc, dbfile.KeyMissing):
        return Opening(reason=ENCRYPTION_KEY_MISSING, detail=_first_line(exc), kept_copies=kept)
    if isinstance(exc, dbfile.KeyWrong):
        return Opening(reason=ENCRYPTION_KEY_WRONG, detail=_first_line(exc), kept_copies=kept)
    if is_lock_conflict(exc):
        return Opening(reason=REGISTRY_LOCKED, detail=_first_line(exc),
                       lock_holder=lock_holder(path), kept_copies=kept)
    if repaired:
        reason = WAL_REPAIR_KEPT
    elif is_damage(exc):
        reason = DATABASE_DAMAGED
    else:
        reason = OPEN_FAILED
    return Opening(reason=reason, detail=_first_line(exc), kept_copies=kept)

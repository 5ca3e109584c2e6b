"""Start-up and shut-down of everything behind the HTTP routes.

Each start-up step announces itself on standard output as "[boot] <step>: <detail>".
The shell sends our output to backend.log and shows the newest step on its splash
screen, so step names stay short and plain (letters, digits, blanks and - _ / ( ) .).
"""

from __future__ import annotations

import contextlib
import errno
import fcntl
import json
import logging
import os
import secrets
import select
import sys
import threading
import time
from datetime import datetime, timezone
from pathlib import Path
from typing import Callable

from .. import __version__
from ..core.errors import Conflict
from ..core.faults import EXIT_DATABASE_LOST, is_damage, is_disk_full, start_failure
from ..core.settings import Settings
from ..core.ticker import Ticker
from ..engine import EngineProbe
from ..engine.chat_model import active_model
from ..enrichment import EnrichmentQueue, registry
from ..enrichment.desktop_idle import DesktopIdle
from ..factors import jobs as _factor_kinds  # noqa: F401  (registers the rankings' kinds)
from ..ingest import child_reader, spool, staging
from ..ingest.watching import FolderWatch
from ..installs import Installs
from ..jobs import JobManager
from ..network import egress
from ..network import proxy as network_proxy
from ..predict import background as _predict_kinds  # noqa: F401  (registers the baselines' kind)
from ..store import DatabaseBusy, Store, events
from ..store.checkpoints import CheckpointWatch
from ..store.database import backup, backup_archive, catalog_check, recovery, temp_files
from ..store.database.integrity import IntegrityWatch, read_through
from ..store.database.recovery import Recovery
from ..store.settings import data_settings, kv
from . import db_key, diagnostics, tester_state

log = logging.getLogger("orven.boot")

# How often the launch snapshot is tried while a job of the user's holds it off, and
# how long it waits after the database was too busy to be copied.
LAUNCH_BACKUP_RETRY_S = 30.0
LAUNCH_BACKUP_BUSY_RETRY_S = 3600.0

Say = Callable[[str, str], None]


def say_boot(step: str, detail: str) -> None:
    print(f"[boot] {step}: {detail}", flush=True)


def now_iso() -> str:
    return datetime.now(timezone.utc).isoformat()


class DataDirLocked(Exception):
    def __init__(self, path: Path, holder: str) -> None:
        super().__init__(
            f"another ORVEN backend{holder} is already using {path.parent}; "
            "refusing to start a second one on the same data")


class DataDirLock:
    """An exclusive flock on backend.lock. The kernel drops it when the process ends,
    however it ends, so a crash never leaves a stale lock behind."""

    def __init__(self, path: Path) -> None:
        self.path = path
        self._fd: int | None = None

    def acquire(self) -> None:
        fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            holder = ""
            with contextlib.suppress(OSError, ValueError):
                pid = int(os.pread(fd, 32, 0).decode().strip() or "0")
                holder = f" (pid {pid})" if pid else ""
            os.close(fd)
            raise DataDirLocked(self.path, holder) from None
        os.ftruncate(fd, 0)
        os.pwrite(fd, f"{os.getpid()}\n".encode(), 0)
        self._fd = fd

    def release(self) -> None:
        if self._fd is not None:
            with contextlib.suppress(OSError):
                fcntl.flock(self._fd, fcntl.LOCK_UN)
            os.close(self._fd)
            self._fd = None


def write_private_file(path: Path, text: str) -> None:
    """Writes a file readable by its owner only, replacing the old one in one step."""
    tmp = path.with_name(f".{path.name}.{os.getpid()}.tmp")
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o600)
    try:
        try:
            os.fchmod(fd, 0o600)
            data = text.encode()
            # A full disk may take part of a write; only the whole text counts.
            if os.write(fd, data) != len(data):
                raise OSError(errno.ENOSPC, "the file was written only in part", str(tmp))
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(tmp, path)
    except BaseException:
        # A half-written copy must not stay behind for anyone to mistake for the real one.
        with contextlib.suppress(OSError):
            os.unlink(tmp)
        raise


def make_private_dir(path: Path) -> None:
    """Creates a folder only its owner can enter, and tightens one that exists."""
    path.mkdir(parents=True, exist_ok=True, mode=0o700)
    if path.stat().st_mode & 0o077:
        os.chmod(path, 0o700)


def tighten_file(path: Path) -> None:
    """Makes an existing file readable and writable by its owner only."""
    with contextlib.suppress(FileNotFoundError):
        if path.stat().st_mode & 0o077:
            os.chmod(path, 0o600)


def read_json_object(path: Path) -> dict | None:
    try:
        value = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None
    return value if isinstance(value, dict) else None


class ShutdownControl:
    """Ends the process gracefully: the HTTP server stops accepting, finishes the
    requests it has, and the lifespan closes the runtime."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._stopper: Callable[[], None] | None = None
        self.requested = threading.Event()
        self.reason: str | None = None
        # The process's exit code once it has stopped: 0 unless the stop was forced by
        # a fault the shell should know about.
        self.exit_code = 0

    def bind(self, stopper: Callable[[], None]) -> None:
        with self._lock:
            self._stopper = stopper

    @property
    def committed(self) -> bool:
        return self.requested.is_set()

    def request(self, reason: str, delay_s: float = 0.25, exit_code: int = 0) -> None:
        """Commits to shutting down. The stop itself comes a moment later so that the
        reply to the request that asked for it still goes out."""
        with self._lock:
            if self.requested.is_set():
                return
            self.reason = reason
            self.exit_code = exit_code
            self.requested.set()
            stopper = self._stopper
        print(f"[ORVEN backend] shutting down: {reason}", flush=True)
        if stopper is not None:
            timer = threading.Timer(delay_s, stopper)
            timer.daemon = True
            timer.start()


class ShellWatch:
    """Follows the shell that started (or adopted) us. When it is gone and no new shell
    hands us its pid within the grace period, the backend shuts itself down so that an
    orphan never keeps the port and the database."""

    def __init__(self, shutdown: ShutdownControl, grace_s: float, poll_s: float = 1.0) -> None:
        self._shutdown = shutdown
        self._grace_s = grace_s
        self._poll_s = poll_s
        self._lock = threading.Lock()
        self._pid: int | None = None
        self._pidfd: int | None = None
        self._orphaned_at: float | None = None
        self._stop = threading.Event()
        self._thread: threading.Thread | None = None

    @property
    def pid(self) -> int | None:
        return self._pid

    def follow(self, pid: int) -> None:
        """Watches this pid from now on; raises ProcessLookupError when it does not exist."""
        pidfd = os.pidfd_open(pid)
        with self._lock:
            if self._pidfd is not None:
                os.close(self._pidfd)
            self._pid, self._pidfd, self._orphaned_at = pid, pidfd, None
            if self._thread is None:
                self._thread = threading.Thread(target=self._run, name="orven-shell-watch",
                                                daemon=True)
                self._thread.start()

    def _shell_alive(self) -> bool:
        # A pidfd becomes readable once its process has exited; pids are never
        # confused with a later process that reuses the number. The poll does not
        # wait, so it runs under the lock that guards the descriptor.
        with self._lock:
            if self._pidfd is None:
                return True
            readable, _, _ = select.select([self._pidfd], [], [], 0)
        return not readable

    def _run(self) -> None:
        while not self._stop.wait(self._poll_s):
            if self._shell_alive():
                continue
            with self._lock:
                if self._orphaned_at is None:
                    self._orphaned_at = time.monotonic()
                    print(f"[ORVEN backend] the shell (pid {self._pid}) is gone; waiting "
                          f"{self._grace_s:.0f} s for a new one before shutting down", flush=True)
                waited = time.monotonic() - self._orphaned_at
            if waited >= self._grace_s:
                self._shutdown.request("the shell that owned this backend has exited")
                return

    def close(self) -> None:
        self._stop.set()
        with self._lock:
            if self._pidfd is not None:
                os.close(self._pidfd)
                self._pidfd = None


class Runtime:
    """Everything a request may need beyond its own arguments."""

    def __init__(self, settings: Settings, say: Say = say_boot) -> None:
        self.settings = settings
        self.say = say
        self.started_at = time.monotonic()
        self.started_wall = now_iso()
        self.shutdown = ShutdownControl()
        self.shell_watch = ShellWatch(self.shutdown, settings.orphan_grace_s)
        self.previous_session: dict | None = None
        self._lock = DataDirLock(settings.lock_path)
        self.store: Store | None = None
        # Set while the database cannot be opened: {reason, detail, lock_holder}.
        self.safe_mode: dict | None = None
        # Files the opening set aside instead of deleting, and the log among them.
        self.kept_copies: list[str] = []
        self.wal_set_aside: dict | None = None
        self._recovery_lock = threading.Lock()
        self.integrity: IntegrityWatch | None = None
        self.recovery: Recovery | None = None
        self.checkpointing: CheckpointWatch | None = None
        self.launch_backup: Ticker | None = None
        # The launch snapshot is not tried again before this (monotonic) time.
        self._launch_backup_not_before = 0.0
        self.jobs: JobManager | None = None
        self.enrichment: EnrichmentQueue | None = None
        self.folder_watch: FolderWatch | None = None
        self.token = ""
        self.pid = os.getpid()
        self.engine = EngineProbe(settings.data_dir)
        self.installs = Installs(settings, self.engine)
        self._closed = False

    def uptime_s(self) -> float:
        return time.monotonic() - self.started_at

    @classmethod
    def open(cls, settings: Settings, say: Say = say_boot) -> "Runtime":
        rt = cls(settings, say)
        try:
            rt._open()
        except BaseException:
            rt.close(clean=False)
            raise
        return rt

    def _open(self) -> None:
        s = self.settings
        self.say("data directory", str(s.data_dir))
        make_private_dir(s.data_dir)
        make_private_dir(s.data_dir / "logs")

        self.say("single instance lock", str(s.lock_path.name))
        self._lock.acquire()
        # A token left by an earlier run is stale; the shell must never read it as ours.
        with contextlib.suppress(OSError):
            s.token_path.unlink(missing_ok=True)

        # Copies staged for a reader of the previous session are of no use now, nor are
        # the uploads it spooled: what was parked waited only in that session's memory.
        staging.clear(s.data_dir)
        spool.clear_older(s.data_dir, 0.0)
        if s.readers_in_process:
            child_reader.configure(in_process=True)
            self.say("file readers", "in the backend itself (developer setting)")
        elif s.readers_warm_after_s is not None:
            warming = threading.Timer(s.readers_warm_after_s, child_reader.warm,
                                      kwargs={"first": True})
            warming.daemon = True
            warming.start()

        self.previous_session = read_json_object(s.session_marker_path)
        if self.previous_session is None:
            self.say("previous session", "none recorded")
        elif self.previous_session.get("clean") is True:
            self.say("previous session", "ended cleanly")
        else:
            self.say("previous session", "did not end cleanly; the database recovers from its log")
        self._write_marker({"clean": False, "intentional": False, "pid": os.getpid(),
                            "started_at": now_iso(), "version": __version__})

        swapped = None
        try:
            swapped = backup_archive.apply_staged(s.data_dir, s.db_path, s.backups_dir)
        except OSError as exc:
            self.say("restoring a backup", f"failed, the data in use is kept: {exc}")
        else:
            if swapped is not None:
                self.say("restoring a backup", f"done; the earlier data is kept as {swapped['kept']}")
        self.say("opening database", s.db_path.name)
        # A database that has just come back from a backup is checked before use.
        if self._open_database(check=swapped is not None):
            self._start_or_safe_mode()

        self.token = secrets.token_urlsafe(32)
        try:
            write_private_file(s.token_path, self.token)
        except OSError as exc:
            self.say("session token", f"failed: {start_failure(exc)[2]}")
            raise
        self.say("session token", f"written to {s.token_path.name}")

        self.say("local engine", f"bundled at {s.bundled_ollama}" if s.bundled_ollama
                 else "none bundled")
        if s.background:
            self.installs.supervisor.start()
        if s.shell_pid:
            try:
                self.shell_watch.follow(s.shell_pid)
                self.say("shell", f"watching pid {s.shell_pid}")
            except OSError:
                self.say("shell", f"pid {s.shell_pid} is not running; not watching it")

    def _open_database(self, check: bool = False) -> bool:
        """Opens the database, or puts the backend in safe mode with the reason. True
        when it opened. With `check`, or when a schema step failed, the database's
        catalog is first held against what this release works on (catalog_check.py);
        one it cannot work on is not used."""
        s = self.settings
        try:
            opening = recovery.open_database(
                lambda: Store(s.db_path, extension_dir=s.extension_dir,
                              lock_to=s.data_dir if s.external_access_lockdown else None,
                              key=db_key.for_file(s.db_path)),
                s.db_path, self.kept_copies)
        except Exception as exc:
            # The splash shows the newest step; this one tells what stopped the start.
            self.say("opening database", f"failed: {start_failure(exc)[2]}")
            raise
        self.kept_copies = opening.kept_copies
        if opening.wal_set_aside is not None:
            self.wal_set_aside = opening.wal_set_aside
            self.say("database log", f"could not be replayed; kept as {opening.wal_set_aside['name']}")
        if opening.store is None:
            self.safe_mode = {"reason": opening.reason, "detail": opening.detail,
                              "lock_holder": opening.lock_holder}
            holder = opening.lock_holder
            held = f" by {holder['program']} (pid {holder['pid']})" if holder else ""
            self.say("safe mode", f"{opening.reason}{held}: {opening.detail}")
            return False
        if check or opening.store.migration_failures:
            try:
                unusable = catalog_check.problems(opening.store.cursor())
            except Exception as exc:
                unusable = [str(exc).splitlines()[0] if str(exc) else type(exc).__name__]
            if unusable:
                with contextlib.suppress(Exception):
                    opening.store.close()
                self._safe_mode(recovery.DATABASE_UNUSABLE, "; ".join(unusable[:3]))
                return False
        self.safe_mode = None
        self.store = opening.store
        return True

    def _safe_mode(self, reason: str, detail: str) -> None:
        self.safe_mode = {"reason": reason, "detail": detail, "lock_holder": None}
        self.say("safe mode", f"{reason}: {detail}")

    def _start_or_safe_mode(self) -> None:
        """Starts the work on the database just opened. A database that fails it (a
        damaged block, tables that are not what they should be) is let go of and the
        backend serves in safe mode with the reason, so the page shows its recovery
        screen; a start that exited instead would only be tried again on the same
        file. A full disk still stops the start, as it says plainly why."""
        try:
            self._start_database_work()
        except Exception as exc:
            if is_disk_full(exc):
                raise
            self._stop_database_work()
            reason = recovery.DATABASE_DAMAGED if is_damage(exc) else recovery.DATABASE_UNUSABLE
            self._safe_mode(reason, str(exc).splitlines()[0] if str(exc) else type(exc).__name__)

    def _start_database_work(self) -> None:
        s = self.settings
        assert self.store is not None
        self.say("database schema", f"version {self.store.schema_version}")
        # Verbose logging chosen in Diagnostics stays on across restarts.
        if kv.get(self.store, "diagnostics.debug_log", False) is True:
            diagnostics.set_debug(True)
        network_proxy.set_current(kv.get(self.store, "settings.proxy", None))
        egress.bind(self.store)
        try:
            events.prune_performance_logs(self.store, events.retention_days(self.store))
        except Exception as exc:
            self.say("telemetry retention", f"pruning failed: {str(exc).splitlines()[0]}")
        tester_state.start(self.store, s.tester_controls)
        cleared = temp_files.clear_at_start(s.data_dir, data_settings.temp_retention_days(self.store))
        if cleared and cleared["removed"]:
            self.say("temporary files", f"{cleared['removed']} old item(s) removed")
        for name, error in self.store.extension_errors.items():
            self.say("database extensions", f"{name} did not load: {error}")
        if not s.external_access_lockdown:
            self.say("file access lock", "off (developer setting)")
        elif self.store.lockdown_error:
            self.say("file access lock", f"failed: {self.store.lockdown_error}")
        else:
            self.say("file access lock", "on")
        # Files made by an earlier release, or by the database engine before this
        # process set its file mode mask, may be readable by other accounts.
        for path in (s.db_path, s.db_path.with_name(s.db_path.name + ".wal"),
                     s.session_marker_path):
            tighten_file(path)
        self.integrity = IntegrityWatch(self.store)
        self.recovery = Recovery(self.store, self._database_lost)
        self.checkpointing = CheckpointWatch(self.store)
        for failure in self.store.migration_failures:
            self.say("database schema", f"step {failure['step']} failed and was rolled back: "
                     f"{failure['error']}")
        self.jobs = JobManager(self.store)
        if self.jobs.interrupted_at_start:
            self.say("jobs", f"{self.jobs.interrupted_at_start} interrupted by the last stop")
        self.enrichment = EnrichmentQueue(self.store, self.jobs, start=s.background)
        self.enrichment.model_missing = self._model_missing
        self.enrichment.desktop_idle = DesktopIdle()
        registry.use_engine(self.engine)
        self.folder_watch = FolderWatch(self.store, self.jobs)
        if s.background:
            for watch in (self.integrity, self.recovery, self.checkpointing, self.folder_watch):
                watch.start()
        pruned = backup.prune_pre_restore(s.backups_dir)
        if pruned:
            self.say("backups", f"{len(pruned)} copy(ies) set aside by restores over "
                     f"{backup.PRE_RESTORE_DAYS} days ago removed")
        if s.launch_backup_after_s is not None:
            self.launch_backup = Ticker("orven-launch-backup", self._launch_backup,
                                        every_s=LAUNCH_BACKUP_RETRY_S,
                                        first_after_s=s.launch_backup_after_s)
            self.launch_backup.start()

    def _launch_backup(self) -> bool:
        """One tick of the launch snapshot: done (True) once taken or not due."""
        store = self.store
        if store is None:
            return True
        # The snapshot's checkpoint and copy of the file hold the store's write lock,
        # which a job of the user's needs for its own writes: the end of a large import
        # (its numbering, its commit, the job's result) waited for the copy, and the
        # job's progress was not saved meanwhile. The snapshot waits for the job instead.
        if time.monotonic() < self._launch_backup_not_before or (
                self.jobs is not None and self.jobs.active()):
            return False
        try:
            made = backup.take_at_launch(store, self.settings.backups_dir)
        except backup.BackupFailed as exc:
            log.warning("launch backup: %s", exc)
            return True
        except DatabaseBusy:
            # Other writes held the database past the checkpoint's wait (the background
            # queue, say): nothing was copied; it is tried again in an hour.
            log.info("launch backup: the database was busy with other writes; trying again "
                     "in an hour")
            self._launch_backup_not_before = time.monotonic() + LAUNCH_BACKUP_BUSY_RETRY_S
            return False
        if made is not None:
            log.info("launch backup taken: %s", made["name"])
        return True

    def background_held(self) -> contextlib.AbstractContextManager[None]:
        """Background work stopped and held off while the block runs (see
        `EnrichmentQueue.held`); for work on the database file as a whole."""
        return self.enrichment.held() if self.enrichment is not None else contextlib.nullcontext()

    def _stop_workers(self) -> None:
        """Stops the watches, the enrichment queue and the jobs that use the database."""
        for watch in (self.integrity, self.recovery, self.checkpointing, self.folder_watch):
            if watch is not None:
                watch.close()
        if self.launch_backup is not None:
            # A snapshot under way finishes before the database it copies closes.
            self.launch_backup.close(wait_s=600.0)
            self.launch_backup = None
        if self.enrichment is not None:
            self.enrichment.stop()
        if self.jobs is not None:
            self.jobs.shutdown()
        if self.enrichment is not None:
            self.enrichment.close()

    def _stop_database_work(self) -> None:
        """Stops everything that uses the database and closes it."""
        self._stop_workers()
        store, self.store = self.store, None
        egress.bind(None)
        self.jobs = self.enrichment = self.integrity = self.recovery = None
        self.folder_watch = None
        if store is not None:
            with contextlib.suppress(Exception):
                store.close()

    # -- recovery ------------------------------------------------------------
    def recovery_reason(self) -> str | None:
        """Why the data is not in use: the safe mode's reason, or a damaged file found
        while it was open; None when all is well."""
        if self.safe_mode is not None:
            return self.safe_mode["reason"]
        if self.store is not None and self.store.integrity_error is not None:
            return recovery.DATABASE_DAMAGED
        return None

    def recovery_status(self) -> dict:
        safe = self.safe_mode or {}
        detail = safe.get("detail")
        if self.store is not None and self.store.integrity_error is not None:
            detail = self.store.integrity_error
        return {
            "safe_mode": self.safe_mode is not None,
            "safe_mode_reason": self.recovery_reason(),
            "detail": detail,
            "lock_holder": safe.get("lock_holder"),
            "kept_copies": list(self.kept_copies),
            "keychain": db_key.KEYCHAIN_NAME,
            "newest_backup": backup.newest(self.settings.backups_dir),
        }

    def _integrity(self) -> dict:
        return {"ok": self.recovery_reason() is None, "reason": self.recovery_reason(),
                "error": (self.safe_mode or {}).get("detail")
                or (self.store.integrity_error if self.store is not None else None)}

    def recheck(self) -> dict:
        """Tries again to open the database (or, when it is open, to read a damaged
        file through). The reply says whether the data is in use again."""
        with self._recovery_lock:
            if self.recovery_reason() is None:
                return {"resumed": False, "reason": "already_resumed", "safe_mode": False,
                        "integrity": self._integrity()}
            if self.store is not None:
                try:
                    read_through(self.store.cursor())
                except Exception as exc:
                    self.store.note_error(exc)
                else:
                    self.store.integrity_error = None
            elif self._open_database(check=True):
                self._start_or_safe_mode()
                if self.store is not None:
                    self.say("safe mode", "left: the database opened")
            resumed = self.recovery_reason() is None
            return {"resumed": resumed, "reason": self.recovery_reason(),
                    "safe_mode": self.safe_mode is not None, "integrity": self._integrity()}

    def restore(self, name: str) -> dict:
        """Puts the named snapshot in place of a database that cannot be used, after
        keeping copies of the current file and log, then opens it."""
        s = self.settings
        with self._recovery_lock:
            snapshot = backup.snapshot_path(s.backups_dir, name)
            reason = self.recovery_reason()
            if reason is None:
                raise Conflict("ORVEN opens your data normally; there is nothing to restore.",
                               code="not_in_recovery")
            if reason == recovery.REGISTRY_LOCKED:
                return {"applied": False, "restart_required": False,
                        "reason": "Another program has the database file open; close it first."}
            problem = backup.check_snapshot(snapshot, db_key.for_file(snapshot),
                                            s.extension_dir)
            if problem is not None:
                return {"applied": False, "restart_required": False,
                        "reason": f"The snapshot could not be read in full ({problem})."}
            if self.store is not None:
                self._stop_database_work()
                self.safe_mode = {"reason": reason, "detail": "restoring a snapshot",
                                  "lock_holder": None}
            try:
                kept = backup.restore(s.db_path, snapshot, s.backups_dir)
            except OSError as exc:
                self.say("restore", f"failed: {exc}")
                if self._open_database(check=True):
                    self._start_or_safe_mode()
                return {"applied": False, "restart_required": False,
                        "reason": f"The snapshot could not be put in place ({exc})."}
            self.say("restore", f"{name} put in place; the previous files were kept as "
                     + ", ".join(kept))
            self.kept_copies = []
            if self._open_database(check=True):
                self._start_or_safe_mode()
                if self.store is not None:
                    self.say("safe mode", "left: the restored database opened")
            recovered = self.recovery_reason() is None
            return {"applied": True, "recovered": recovered, "resumed": recovered,
                    "restart_required": False, "kept": kept, "integrity": self._integrity()}

    def _database_lost(self, detail: str) -> None:
        print(f"[ORVEN backend] the database could not be opened again ({detail}); ending so that "
              "the shell starts a fresh backend", file=sys.stderr, flush=True)
        self.shutdown.request("the database could not be opened again", exit_code=EXIT_DATABASE_LOST)

    def _write_marker(self, marker: dict) -> None:
        with contextlib.suppress(OSError):
            write_private_file(self.settings.session_marker_path,
                               json.dumps(marker, sort_keys=True, separators=(",", ":")))

    def _model_missing(self) -> bool:
        """No chat model is held and none is downloading."""
        if self.installs.pulls.downloading() or self.store is None:
            return False
        return not self.engine.running() or not self.engine.has_model(active_model(self.store))

    def close(self, clean: bool = True) -> None:
        """Stops the work, folds the database log into the file, and lets go of the
        data directory. Safe to call more than once."""
        if self._closed:
            return
        self._closed = True
        self.shell_watch.close()
        self.installs.close()
        self._stop_workers()
        if self.store is not None:
            # A database the engine gave up on was not closed cleanly, whatever the
            # close below says.
            clean = clean and not self.store.invalidated
            try:
                self.store.close()
            except Exception as exc:
                clean = False
                print(f"[ORVEN backend] closing the database failed: {exc}", file=sys.stderr,
                      flush=True)
        if clean and self.store is not None:
            marker = read_json_object(self.settings.session_marker_path) or {}
            marker.update({"clean": True, "intentional": True, "exited_at": now_iso()})
            self._write_marker(marker)
        self._lock.release()

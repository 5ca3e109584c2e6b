"""Whole-data backups as one ZIP file, and putting one back.

A backup holds `manifest.json` (every member's size and SHA-256, each table's row
count), `database/orven.duckdb` copied as one consistent state by DuckDB itself,
and `projects/...`, the stored source copies. Restoring checks the archive member by
member, proves the database in it opens with the counts the manifest names, keeps a
copy of the current data, and stages the restore: the next start swaps it in before
the database is opened.
"""

from __future__ import annotations

import hashlib
import json
import os
import shutil
import threading
import uuid
import zipfile
from datetime import datetime, timezone
from pathlib import Path, PurePosixPath
from typing import Any, Callable

import duckdb

from ...core.errors import Invalid
from .. import Store, dbfile, quote_ident
from ..exports import zip_members
from ..files import fsync_file
from . import backup, catalog_check
from .integrity import read_through, stored_tables

FORMAT = "orven-backup"
DB_MEMBER = "database/orven.duckdb"
STAGED = "restore-staged"
CHUNK = 1 << 20


def _counts(conn: duckdb.DuckDBPyConnection) -> dict[str, int]:
    """Each table's row count, after every block of it was read and checksummed."""
    return {name: rows for name, (rows, _) in read_through(conn).items()}


def _row_counts(conn: duckdb.DuckDBPyConnection) -> dict[str, int]:
    """Each table's row count, read from the table's own records (no scan)."""
    counts: dict[str, int] = {}
    for schema, table in stored_tables(conn):
        [(rows,)] = conn.execute(
            f"SELECT count(*) FROM {quote_ident(schema)}.{quote_ident(table)}").fetchall()
        counts[f"{schema}.{table}"] = int(rows)
    return counts


class _SnapshotCopy:
    """Copies the database into `target` by DuckDB's own `COPY FROM DATABASE` on a
    thread of its own, counting the rows in the same read transaction: what is copied
    and counted is one consistent state, while background analyses go on writing. The
    copy reads every block of the database and checks its checksum, so the counts need
    no scan of their own. `pinned` is set once the transaction holds its state (or the
    copy failed before that): files listed after it hold at least what the copy names."""

    def __init__(self, store: Store, target: Path) -> None:
        self.store = store
        self.target = target
        self.pinned = threading.Event()
        self._counts: dict[str, int] | None = None
        self._error: BaseException | None = None
        self._thread = threading.Thread(target=self._run, name="orven-backup-copy", daemon=True)

    def start(self) -> None:
        self._thread.start()

    def _run(self) -> None:
        try:
            self._counts = self._copy()
        except BaseException as exc:  # handed to the thread that waits for the copy
            self._error = exc
        finally:
            self.pinned.set()

    def _copy(self) -> dict[str, int]:
        store = self.store
        alias = f"backup_{uuid.uuid4().hex[:12]}"
        cur = store.cursor()
        # The copy of an encrypted database is written encrypted with the same key.
        dbfile.attach(cur, self.target, alias, store.key if store.encrypted else None)
        try:
            cur.execute("BEGIN TRANSACTION")
            try:
                counts = _row_counts(cur)
                self.pinned.set()
                [(database,)] = cur.execute("SELECT current_database()").fetchall()
                cur.execute(f"COPY FROM DATABASE {quote_ident(database)} TO {alias}")
                cur.execute("COMMIT")
            except BaseException:
                cur.execute("ROLLBACK")
                raise
            cur.execute(f"CHECKPOINT {alias}")
        finally:
            cur.execute(f"DETACH {alias}")
        return counts

    def wait(self) -> dict[str, int]:
        """The row counts once the copy is whole; raises what stopped it."""
        self._thread.join()
        if self._error is not None:
            raise self._error
        assert self._counts is not None
        return self._counts

    def raise_if_failed(self) -> None:
        if self._error is not None:
            raise self._error

    def settle(self) -> None:
        """Waits for the copy to end, however it ends: its file is not removed under it."""
        if self._thread.is_alive():
            self._thread.join()


def export(store: Store, dest: Path, check: Callable[[], None],
           progress: Callable[[float, str], None]) -> dict[str, Any]:
    """Writes the backup to `dest`, under a temporary name until it is whole. The
    stored source copies are archived while DuckDB copies the database; the copy is
    archived after them."""
    work = store.data_dir / "temp" / f"backup-{uuid.uuid4().hex}"
    work.mkdir(parents=True, mode=0o700)
    partial = dest.with_name(f".{dest.name}.{uuid.uuid4().hex[:8]}.part")
    db_copy = work / "orven.duckdb"
    copy = _SnapshotCopy(store, db_copy)
    try:
        progress(2, "copying the database")
        check()
        copy.start()
        copy.pinned.wait()
        root = store.data_dir / "projects"
        sources = sorted(p for p in root.rglob("*") if p.is_file())
        members: dict[str, dict[str, Any]] = {}
        with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_DEFLATED,
                             allowZip64=True) as archive, \
                zip_members.MemberWriter(archive, check) as writer:
            for n, path in enumerate(sources):
                check()
                copy.raise_if_failed()
                name = "projects/" + path.relative_to(root).as_posix()
                progress(5 + 60 * n / len(sources), f"writing {name}")
                members[name] = writer.write(path, name,
                                             deflate=zip_members.worth_deflating(path))
            progress(65, "copying the database")
            counts = copy.wait()
            check()
            progress(80, f"writing {DB_MEMBER}")
            # DuckDB compresses its own blocks: the database is stored as it is.
            members[DB_MEMBER] = writer.write(db_copy, DB_MEMBER, deflate=False)
            manifest = {"format": FORMAT, "format_version": 1,
                        "created_at": datetime.now(timezone.utc).isoformat(),
                        "counts": counts, "members": members,
                        # Encrypted with this install's database key: it opens only with it.
                        "database_encrypted": store.encrypted}
            archive.writestr("manifest.json", json.dumps(manifest, indent=1))
        fsync_file(partial)
        os.replace(partial, dest)
    except BaseException:
        copy.settle()
        partial.unlink(missing_ok=True)
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)
    progress(100, "done")
    return {"path": str(dest), "file_path": str(dest), "size_bytes": dest.stat().st_size,
            "members": len(members), "tables": len(counts)}


def _safe_member(name: str) -> PurePosixPath:
    """A member name as a relative path that stays inside the folder it unpacks to."""
    path = PurePosixPath(name)
    if (not name or name.startswith(("/", "\\")) or "\\" in name or ":" in path.parts[0]
            or any(part in ("..", "") for part in path.parts)):
        raise Invalid(f"The backup holds an entry with an unsafe name ({name!r}); "
                      "it was not restored.", code="backup_unsafe_entry")
    return path


def _bad(text: str) -> Invalid:
    return Invalid(f"This file is not a usable ORVEN backup: {text}. Nothing was changed.",
                   code="backup_invalid")


def read_manifest(archive: zipfile.ZipFile, fmt: str, bad: Callable[[str], Invalid],
                  not_this_kind: str) -> dict[str, Any]:
    """The manifest of an ORVEN archive of the given format, once every member's name is
    known to stay inside the folder it unpacks to; `bad` words the refusals."""
    for info in archive.infolist():
        _safe_member(info.filename)
    try:
        if archive.getinfo("manifest.json").file_size > MAX_MANIFEST_BYTES:
            raise bad("its manifest is larger than any ORVEN writes")
        manifest = json.loads(archive.read("manifest.json"))
    except (KeyError, ValueError, zipfile.BadZipFile) as exc:
        raise bad("its manifest is missing or damaged") from exc
    if not isinstance(manifest, dict) or manifest.get("format") != fmt:
        raise bad(not_this_kind)
    return manifest


# The largest manifest read: one naming the most data sets, each with its columns'
# facts, stays far below it.
MAX_MANIFEST_BYTES = 64 << 20


def stage(store: Store, zip_path: Path, backups_dir: Path, check: Callable[[], None],
          progress: Callable[[float, str], None],
          read_key: Callable[[], bytes | None] | None = None) -> dict[str, Any]:
    """Checks the backup and stages it for the next start; an encrypted database in it
    is opened with the store's key, else the one `read_key` gives. Raises Invalid
    (nothing changed) when any check fails."""
    try:
        archive = zipfile.ZipFile(zip_path)
    except (zipfile.BadZipFile, OSError) as exc:
        raise _bad(f"it cannot be read as a ZIP file ({exc})") from exc
    staged = store.data_dir / STAGED
    work = store.data_dir / "temp" / f"restore-{uuid.uuid4().hex}"
    with archive:
        infos = archive.infolist()
        manifest = read_manifest(archive, FORMAT, _bad, "its manifest is not a backup manifest")
        members = manifest.get("members")
        if not isinstance(members, dict) or DB_MEMBER not in members:
            raise _bad("it holds no database")
        names = {i.filename for i in infos if not i.is_dir()} - {"manifest.json"}
        if names != set(members):
            raise _bad("its members differ from those its manifest lists")
        need = sum(i.file_size for i in infos)
        free = shutil.disk_usage(store.data_dir).free
        if need * 2 + (64 << 20) > free:
            raise Invalid(f"There is not enough free disk space to restore this backup "
                          f"({need >> 20} MB unpacked, twice that needed). Nothing was changed.",
                          code="backup_no_space")
        work.mkdir(parents=True, mode=0o700)
        try:
            for n, info in enumerate(i for i in infos if i.filename in members):
                check()
                progress(5 + 60 * n / len(members), f"checking {info.filename}")
                expected = members[info.filename]
                target = work.joinpath(*_safe_member(info.filename).parts)
                target.parent.mkdir(parents=True, exist_ok=True)
                digest = hashlib.sha256()
                size = 0
                try:
                    with zip_members.open_member(archive, info) as src, \
                            open(target, "wb") as out:
                        while block := src.read(CHUNK):
                            size += len(block)
                            if size > int(expected.get("size", -1)):
                                raise _bad(f"{info.filename} is larger than its manifest says")
                            digest.update(block)
                            out.write(block)
                except (zipfile.BadZipFile, EOFError, OSError) as exc:
                    raise _bad(f"{info.filename} cannot be read ({exc})") from exc
                if size != expected.get("size") or digest.hexdigest() != expected.get("sha256"):
                    raise _bad(f"{info.filename} does not match its checksum")
            progress(70, "opening the database in the backup")
            db = work / "database" / "orven.duckdb"
            try:
                key = store.key
                if key is None and read_key is not None and dbfile.is_encrypted(db):
                    key = read_key()
                conn = dbfile.connect(db, key, read_only=True,
                                      extension_dir=store.extension_dir)
                try:
                    counts = _counts(conn)
                    unusable = catalog_check.problems(conn)
                finally:
                    conn.close()
            except (duckdb.Error, dbfile.KeyMissing, dbfile.KeyWrong) as exc:
                raise _bad(f"its database cannot be opened ({str(exc).splitlines()[0]})") from exc
            if unusable:
                # Put in place, it would stop ORVEN from starting on it.
                raise Invalid("This file is not a usable ORVEN backup: its database is not one "
                              f"this version of ORVEN can work on ({'; '.join(unusable[:3])}). "
                              "Nothing was changed.", code="backup_schema_mismatch",
                              detail={"problems": unusable})
            if counts != manifest.get("counts"):
                raise _bad("its database does not hold the rows its manifest counts")
            progress(85, "keeping a copy of the current data")
            kept = backup.take(store, backups_dir)
            for path in work.rglob("*"):
                if path.is_file():
                    fsync_file(path)
            shutil.rmtree(staged, ignore_errors=True)
            os.replace(work, staged)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    progress(100, "done")
    return {"staged": True, "restart_required": True, "pre_restore_copy": kept["name"],
            "tables": len(counts)}


def stage_snapshot(store: Store, snapshot: Path, key: bytes | None = None) -> None:
    """Stages one of the launch or update snapshots of the database for the next start,
    after reading it through (an encrypted one with `key`); the source copies are left
    as they are."""
    problem = backup.check_snapshot(snapshot, key, store.extension_dir)
    if problem is not None:
        raise Invalid(f"That backup cannot be restored: it could not be read in full ({problem}).",
                      code="snapshot_unreadable")
    staged = store.data_dir / STAGED
    shutil.rmtree(staged, ignore_errors=True)
    (staged / "database").mkdir(parents=True, mode=0o700)
    partial = staged / "database" / ".orven.duckdb.part"
    shutil.copyfile(snapshot, partial)
    fsync_file(partial)
    os.replace(partial, staged / "database" / "orven.duckdb")


def apply_staged(data_dir: Path, db_path: Path, backups_dir: Path) -> dict[str, Any] | None:
    """At start, before the database opens: swaps a staged restore in. The current
    database and source copies are set aside in the backups folder first, and put
    back when the swap cannot finish."""
    staged = data_dir / STAGED
    db = staged / "database" / "orven.duckdb"
    if not db.is_file():
        shutil.rmtree(staged, ignore_errors=True)
        return None
    backups_dir.mkdir(parents=True, exist_ok=True, mode=0o700)
    stamp = datetime.now(timezone.utc).strftime("%Y%m%dT%H%M%S%fZ")
    aside = backups_dir / f"pre-restore-{stamp}"
    aside.mkdir(mode=0o700)
    wal = db_path.with_name(db_path.name + ".wal")
    moved: list[tuple[Path, Path]] = []
    # A staged snapshot of the database alone leaves the source copies where they are.
    replaced = [db_path, wal] + ([data_dir / "projects"] if (staged / "projects").is_dir() else [])
    try:
        for current in replaced:
            if current.exists():
                shutil.move(str(current), str(aside / current.name))
                moved.append((aside / current.name, current))
        os.replace(db, db_path)
        if (staged / "projects").is_dir():
            os.replace(staged / "projects", data_dir / "projects")
    except OSError:
        db_path.unlink(missing_ok=True)
        if data_dir / "projects" in replaced:
            shutil.rmtree(data_dir / "projects", ignore_errors=True)
        for source, back in moved:
            shutil.move(str(source), str(back))
        raise
    shutil.rmtree(staged, ignore_errors=True)
    return {"restored": True, "kept": aside.name}

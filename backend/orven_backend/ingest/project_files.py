"""Bringing a `.orven` project file back: a new project with new ids, each data set's
rows read from its Parquet member, what was recorded about its columns, its value
labels, data agreement and stored originals.

The whole file is checked before anything is added (its members' names, its manifest,
each listed table present), so a broken file adds nothing. A data set whose table
member cannot be read or loaded keeps only its details: it comes back with its
columns, what was recorded about them, its value labels and agreement, and no rows,
and is named in `tables_without_data`. Anything else that fails takes the new project
away again. What is written into the store is store/projects/project_import.py's.
"""

from __future__ import annotations

import logging
import shutil
import uuid
import zipfile
from pathlib import Path
from typing import Any, Callable

import duckdb

from ..core.errors import Invalid
from ..store import Store, projects
from ..store.database.backup_archive import read_manifest
from ..store.datasets import importer
from ..store.projects import journal
from ..store.projects.project_import import Originals, empty_table, listed_columns, restore_details
from .bundle_tables import MAX_LISTED_DATASETS, check_listed, table_rows, unpack_table

log = logging.getLogger("orven.projects")


def _bad(text: str) -> Invalid:
    return Invalid(f"This file is not a usable ORVEN project file: {text}. Nothing was added.",
                   code="project_file_invalid")


def _read_manifest(store: Store, archive: zipfile.ZipFile) -> dict[str, Any]:
    manifest = read_manifest(archive, "orven-project", _bad, "it is not an ORVEN project export")
    if not isinstance(manifest.get("project"), dict) or not isinstance(manifest.get("datasets"), list):
        raise _bad("its manifest lists no project")
    files = manifest.get("files") or []
    if not isinstance(files, list) or len(files) > MAX_LISTED_DATASETS:
        raise _bad("its manifest lists its files in a way ORVEN does not know")
    names = set(archive.namelist())
    for d in manifest["datasets"]:
        if not isinstance(d, dict) or d.get("table") not in names:
            raise _bad("a data set's table is missing")
    originals = [str(n) for f in files if isinstance(f, dict)
                 for n in (f.get("originals") or []) if isinstance(n, str)]
    check_listed(store.data_dir, archive, manifest["datasets"], "project file", _bad, originals)
    return manifest


def check_file(store: Store, orven_path: Path) -> None:
    """Refuses a project file whose manifest ORVEN cannot import, before any work
    starts (the import checks it again)."""
    try:
        archive = zipfile.ZipFile(orven_path)
    except (zipfile.BadZipFile, OSError) as exc:
        raise _bad(f"it cannot be read as a ZIP file ({exc})") from exc
    with archive:
        _read_manifest(store, archive)


def import_project(store: Store, orven_path: Path, check: Callable[[], None],
                   progress: Callable[[float, str], None]) -> dict[str, Any]:
    try:
        archive = zipfile.ZipFile(orven_path)
    except (zipfile.BadZipFile, OSError) as exc:
        raise _bad(f"it cannot be read as a ZIP file ({exc})") from exc
    work = store.data_dir / "temp" / f"project-import-{uuid.uuid4().hex}"
    with archive:
        manifest = _read_manifest(store, archive)
        work.mkdir(parents=True, mode=0o700)
        try:
            # Every table is read before anything is added. One that cannot be read
            # leaves its data set its details, when the manifest has them.
            parts: dict[str, Path | None] = {}
            for d in manifest["datasets"]:
                check()
                part = work / f"{uuid.uuid4().hex}.parquet"
                try:
                    unpack_table(store, archive, d["table"], part)
                except (zipfile.BadZipFile, OSError, EOFError, duckdb.Error, Invalid) as exc:
                    if not listed_columns(d):
                        raise _bad(f"the table of {d.get('display_name')!r} cannot be read") from exc
                    log.warning("project import: the table of %s cannot be read: %s",
                                d.get("display_name"), exc)
                    part.unlink(missing_ok=True)
                    parts[d["table"]] = None
                    continue
                parts[d["table"]] = part
            return _add(store, manifest, archive, parts, check, progress)
        finally:
            shutil.rmtree(work, ignore_errors=True)


def _add(store: Store, manifest: dict[str, Any], archive: zipfile.ZipFile,
         parts: dict[str, Path | None], check: Callable[[], None],
         progress: Callable[[float, str], None]) -> dict[str, Any]:
    source = manifest["project"]
    project = projects.create(store, str(source.get("name") or "Imported project"),
                              source.get("goal"))
    pid = project["id"]
    originals = Originals(archive, check)
    try:
        file_ids: dict[str, str] = {}
        root = projects.folder(store, pid) / "files"
        for f in manifest.get("files") or []:
            file_ids[str(f.get("id"))] = originals.add(store, pid, f, root)
        # The originals are unpacked while the tables load.
        originals.start()
        imported, failed = [], []
        listed = manifest["datasets"]
        for n, d in enumerate(listed):
            check()
            progress(10 + 85 * n / max(1, len(listed)), f"importing {d.get('display_name')}")
            name = str(d.get("display_name") or "dataset")
            part = parts[d["table"]]

            def load(source: Any, name: str = name, d: dict[str, Any] = d) -> dict[str, Any]:
                return importer.import_table(
                    store, pid, name, source,
                    file_id=file_ids.get(str(d.get("file_id"))), sheet_name=d.get("sheet_name"),
                    sheet_index=d.get("sheet_index"), actor="import",
                    actor_label="imported from a project file", check=check)
            reason = "its table in the project file cannot be read"
            made = None
            if part is not None:
                try:
                    with table_rows(store, part, check) as rows:
                        made = load(rows)
                except (duckdb.Error, Invalid) as exc:
                    log.warning("project import: %s did not load: %s", name, exc)
                    reason = str(exc).splitlines()[0]
            details_only = made is None
            if made is None:
                if not listed_columns(d):
                    failed.append({"display_name": name, "reason": reason, "details_kept": False})
                    continue
                made = load(empty_table(store, d))
                failed.append({"display_name": name, "reason": reason, "details_kept": True,
                               "dataset_id": made["id"]})
            restore_details(store, made, d)
            if details_only:
                continue
            imported.append({"old_id": d.get("id"), "dataset_id": made["id"], "display_name": name,
                             "row_count": made["row_count"]})
        progress(97, "unpacking the original files")
        originals.finish(store)
    except BaseException:
        originals.stop()
        projects.delete(store, pid)
        raise
    journal.add(store, pid, "project",
                f"Project imported from a project file: {len(imported)} dataset(s).")
    progress(100, "done")
    return {"project_id": pid, "name": project["name"], "project_name": project["name"],
            "datasets": imported, "datasets_imported": len(imported),
            "datasets_failed": failed,
            "tables_without_data": [str(f.get("display_name") or f.get("name") or "")
                                    for f in failed]}

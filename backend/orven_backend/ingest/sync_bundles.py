"""Merging a team sync bundle (`.orvensync`, written by store/sync/sync_bundle.py) into
this installation: items matched by sync id, the newer side winning, rows coming in
through the import path only for a data set that is new here, so a merge never
duplicates them. The whole bundle is checked, and every table read, before anything
changes: a broken bundle changes nothing.
"""

from __future__ import annotations

import shutil
import uuid
import zipfile
from datetime import datetime
from pathlib import Path
from typing import Any, Callable

import duckdb

from ..core.errors import Invalid
from ..store import Store, datasets, projects
from ..store.database.backup_archive import read_manifest
from ..store.datasets import importer
from ..store.projects import glossary
from ..store.sync import sync_boards, sync_bundle
from ..store.sync.sync_bundle import FORMAT
from ..store.sync.sync_items import find as _item
from ..store.sync.sync_items import fingerprint as _fingerprint
from ..store.sync.sync_items import keep as _keep
from ..store.sync.sync_items import now as _now
from .bundle_tables import check_listed, table_rows, unpack_table


def _bad(text: str) -> Invalid:
    return Invalid(f"This file is not a usable ORVEN sync bundle: {text}. Nothing was changed.",
                   code="sync_bundle_invalid")


# -- reading a bundle ------------------------------------------------------------------

def _read(archive: zipfile.ZipFile, data_dir: Path | None = None) -> dict[str, Any]:
    manifest = read_manifest(archive, FORMAT, _bad, "it is not an ORVEN sync bundle")
    project = manifest.get("project")
    items = manifest.get("datasets")
    if not isinstance(project, dict) or not isinstance(project.get("sync_id"), str) \
            or not isinstance(items, list):
        raise _bad("its manifest lists no project")
    check_listed(data_dir, archive, items, "sync bundle", _bad)
    names = set(archive.namelist())
    for d in items:
        if not (isinstance(d, dict) and isinstance(d.get("sync_id"), str)
                and isinstance(d.get("display_name"), str) and d.get("table") in names
                and isinstance(d.get("columns"), list)):
            raise _bad("a data set in it is incomplete")
        try:
            d["updated"] = datetime.fromisoformat(str(d.get("updated_at")))
        except ValueError as exc:
            raise _bad("a data set in it has no readable time of change") from exc
        if d["updated"].tzinfo is None:
            raise _bad("a data set in it has no readable time of change")
    sync_boards.check(manifest, _bad)
    return manifest


def _open(path: Path) -> zipfile.ZipFile:
    try:
        return zipfile.ZipFile(path)
    except (zipfile.BadZipFile, OSError) as exc:
        raise _bad(f"it cannot be read as a ZIP file ({exc})") from exc


def inspect(path: Path) -> dict[str, Any]:
    with _open(path) as archive:
        manifest = _read(archive)
    return {"project_name": manifest["project"].get("name"),
            "dataset_count": len(manifest["datasets"]),
            "dashboard_count": len(manifest["dashboards"]),
            "question_set_count": len(manifest["question_sets"]),
            "device_label": manifest.get("device_label"),
            "exported_at": manifest.get("exported_at")}


# -- merging ---------------------------------------------------------------------------

def _add_dataset(store: Store, project_id: str, entry: dict[str, Any], part: Path) -> str:
    with table_rows(store, part) as rows:
        made = importer.import_table(store, project_id, entry["display_name"], rows,
                                     actor="import", actor_label="merged from a sync bundle")
    counts = {"skipped_notes": 0, "skipped_units": 0}
    sync_bundle.update_details(store, made["id"], entry, counts)
    return str(made["id"])


def merge(store: Store, path: Path, check: Callable[[], None],
          progress: Callable[[float, str], None]) -> dict[str, Any]:
    work = store.data_dir / "temp" / f"sync-{uuid.uuid4().hex}"
    with _open(path) as archive:
        manifest = _read(archive, store.data_dir)
        work.mkdir(parents=True, mode=0o700)
        try:
            # Every table is read before anything changes: a broken bundle adds nothing.
            parts: dict[str, Path] = {}
            for d in manifest["datasets"]:
                check()
                part = work / f"{uuid.uuid4().hex}.parquet"
                try:
                    unpack_table(store, archive, d["table"], part)
                except (zipfile.BadZipFile, OSError, EOFError, duckdb.Error, Invalid) as exc:
                    raise _bad(f"the rows of {d['display_name']!r} cannot be read") from exc
                parts[d["sync_id"]] = part
            return _merge(store, manifest, parts, check, progress)
        finally:
            shutil.rmtree(work, ignore_errors=True)


def _merge(store: Store, manifest: dict[str, Any], parts: dict[str, Path],
           check: Callable[[], None], progress: Callable[[float, str], None]) -> dict[str, Any]:
    source = manifest["project"]
    project_id = sync_bundle.local_project(store, source["sync_id"])
    if project_id is None:
        project_id = projects.create(store, str(source.get("name") or "Shared project"),
                                     source.get("goal"))["id"]
        _keep(store, "project", source["sync_id"], project_id, "", _now())
    result: dict[str, Any] = {"added": [], "updated": [], "skipped": [], "restored": [],
                              "skipped_deleted": [], "failed": [],
                              "dashboards": {"added": 0, "updated": 0},
                              "question_sets": {"added": 0, "updated": 0}}
    # Each data set of the bundle that is here after the merge, by sync id.
    ids: dict[str, str] = {}
    counts = {"skipped_notes": 0, "skipped_units": 0}
    listed = manifest["datasets"]
    for n, entry in enumerate(listed):
        check()
        progress(5 + 90 * n / max(1, len(listed)), f"merging {entry['display_name']}")
        name, theirs = entry["display_name"], entry["updated"]
        found = _item(store, "dataset", sync_id=entry["sync_id"])
        alive = found is not None and found["deleted_at"] is None and \
            sync_bundle.dataset_here(store, found["local_id"])
        try:
            if found is None or (not alive and found["deleted_at"] is None):
                local_id = _add_dataset(store, project_id, entry, parts[entry["sync_id"]])
                result["added"].append(name)
            elif not alive:
                if theirs <= found["deleted_at"]:
                    result["skipped_deleted"].append(name)
                    continue
                local_id = _add_dataset(store, project_id, entry, parts[entry["sync_id"]])
                result["restored"].append(name)
            else:
                local_id = found["local_id"]
                current = _fingerprint(sync_bundle.dataset_details(store, datasets.get(store, local_id)))
                mine = found["updated_at"] if current == found["fingerprint"] else _now()
                if theirs <= mine:
                    _keep(store, "dataset", entry["sync_id"], local_id, current, mine)
                    result["skipped"].append(name)
                    ids[entry["sync_id"]] = local_id
                    continue
                sync_bundle.update_details(store, local_id, entry, counts)
                result["updated"].append(name)
        except (duckdb.Error, Invalid) as exc:
            result["failed"].append({"display_name": name, "reason": str(exc).splitlines()[0]})
            continue
        merged = _fingerprint(sync_bundle.dataset_details(store, datasets.get(store, local_id)))
        _keep(store, "dataset", entry["sync_id"], local_id, merged, theirs)
        ids[entry["sync_id"]] = local_id
    check()
    sync_boards.merge(store, manifest, project_id, ids, result)
    have = {t["term"].lower() for t in glossary.terms(store, project_id)}
    for t in manifest.get("glossary") or []:
        if isinstance(t, dict) and str(t.get("term", "")).lower() not in have:
            glossary.save(store, project_id, t.get("term"), t.get("meaning"))
    project = projects.get(store, project_id)
    progress(100, "done")
    return {**result, **counts, "project_id": project_id, "project_name": project["name"]}

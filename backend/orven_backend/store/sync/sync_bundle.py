"""Team sync bundles (`.orvensync`): a project shared between ORVEN installations and
merged back, item by item, without duplicating rows.

A bundle is a ZIP of `manifest.json` (the project and its data sets, each with a sync
id and an `updated_at`, their columns' facts and value labels, the glossary, the
project's dashboards and question sets, see sync_boards.py) and
`tables/<sync id>.parquet`, each data set's rows.

Items are matched by sync id (`sync_items` keeps the local id each one maps to).
An item's `updated_at` is the time its shared details were last seen to change here:
a fingerprint of the details is kept with each export and merge, and details that no
longer match it changed since. On a merge the newer side wins; rows come in only for
a data set that is new here, so a merge never duplicates them. A data set deleted
here after the bundle's copy last changed stays deleted; one changed in the bundle
since comes back. Notes and units written here are kept over the bundle's.

This module writes bundles and holds what a merge reads and writes here; reading a
bundle and merging it is ingest/sync_bundles.py's, through the import path.
"""

from __future__ import annotations

import json
import platform
import shutil
import zipfile
from typing import Any, Callable

from .. import ROW_KEY, Store, columns, datasets, exports, projects, quote_ident
from ..projects import glossary
from ..projects.project_copy import _COLUMN_FACTS
from . import sync_boards
from .sync_items import find as _item
from .sync_items import fingerprint as _fingerprint
from .sync_items import now as _now
from .sync_items import stamp as _stamp

FORMAT = "orven-sync"
# Facts a teammate's newer copy brings in; notes and units written here stay.
_SHARED_FACTS = tuple(f for f in _COLUMN_FACTS if f not in ("notes", "unit"))


def dataset_details(store: Store, dataset: dict[str, Any]) -> dict[str, Any]:
    return {"display_name": dataset["display_name"],
            "columns": [{k: c.get(k) for k in ("column_name", "dtype", *_COLUMN_FACTS) if k in c}
                        for c in columns.list_columns(store, dataset["id"])],
            "value_labels": columns.value_labels(store, dataset["id"])}


# -- export --------------------------------------------------------------------------

def export(store: Store, project_id: str, filename: str, check: Callable[[], None],
           progress: Callable[[float, str], None]) -> dict[str, Any]:
    project = projects.get(store, project_id)
    listed = [datasets.get(store, d["id"]) for d in datasets.list_for_project(store, project_id)]
    name = filename if filename.endswith(".orvensync") else f"{filename}.orvensync"
    final = exports.export_path(store, name)
    partial = final.with_name(final.name + ".part")
    project_sync, _ = _stamp(store, "project", project_id, "")
    manifest: dict[str, Any] = {
        "format": FORMAT, "format_version": 1, "exported_at": _now().isoformat(),
        "device_label": platform.node() or None,
        "project": {"sync_id": project_sync, "name": project["name"], "goal": project["goal"]},
        "glossary": glossary.terms(store, project_id), "datasets": []}
    dataset_sync: dict[str, str] = {}
    try:
        with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_STORED) as archive:
            for n, dataset in enumerate(listed):
                check()
                progress(5 + 85 * n / max(1, len(listed)), f"writing {dataset['display_name']}")
                details = dataset_details(store, dataset)
                sync_id, at = _stamp(store, "dataset", dataset["id"], _fingerprint(details))
                part = final.parent / f"{sync_id}.parquet"
                store.cursor().sql(
                    f"SELECT * EXCLUDE ({quote_ident(ROW_KEY)}) FROM "
                    f"{quote_ident(dataset['table_name'])} ORDER BY {quote_ident(ROW_KEY)}"
                ).write_parquet(str(part))
                archive.write(part, f"tables/{sync_id}.parquet")
                part.unlink()
                manifest["datasets"].append({**details, "sync_id": sync_id,
                                             "updated_at": at.isoformat(),
                                             "table": f"tables/{sync_id}.parquet"})
                dataset_sync[dataset["id"]] = sync_id
            check()
            progress(92, "writing dashboards and question sets")
            manifest.update(sync_boards.export(store, project_id, dataset_sync))
            archive.writestr("manifest.json", json.dumps(manifest, indent=1, default=str))
        partial.replace(final)
    except BaseException:
        partial.unlink(missing_ok=True)
        shutil.rmtree(final.parent, ignore_errors=True)
        raise
    progress(100, "done")
    return {"path": str(final), "datasets": len(listed),
            "dashboards": len(manifest["dashboards"]),
            "question_sets": len(manifest["question_sets"]), "size_bytes": final.stat().st_size}


# -- what a merge reads and writes here (ingest/sync_bundles.py merges) --------------

def local_project(store: Store, sync_id: str) -> str | None:
    """The project here that a bundle's project maps to; None when it is new here or
    was deleted."""
    known = _item(store, "project", sync_id=sync_id)
    project_id = known["local_id"] if known is not None else None
    if project_id is None or store.row("SELECT id FROM projects WHERE id = ?", [project_id]) is None:
        return None
    return str(project_id)


def dataset_here(store: Store, dataset_id: str) -> bool:
    return store.row("SELECT id FROM datasets WHERE id = ?", [dataset_id]) is not None


def update_details(store: Store, dataset_id: str, entry: dict[str, Any],
                    counts: dict[str, int]) -> None:
    here = {c["column_name"]: c for c in columns.list_columns(store, dataset_id)}
    with store.transaction() as cur:
        cur.execute("UPDATE datasets SET display_name = ? WHERE id = ?",
                    [entry["display_name"], dataset_id])
        for c in entry["columns"]:
            name = c.get("column_name") if isinstance(c, dict) else None
            if name not in here:
                continue
            sets = {k: c[k] for k in _SHARED_FACTS if k in c}
            for field, counter in (("notes", "skipped_notes"), ("unit", "skipped_units")):
                mine, theirs = here[name].get(field), c.get(field)
                if mine and theirs != mine:
                    counts[counter] += 1
                elif theirs:
                    sets[field] = theirs
            if sets:
                cur.execute(f"UPDATE column_meta SET {', '.join(f'{k} = ?' for k in sets)} "
                            "WHERE dataset_id = ? AND column_name = ?",
                            [*sets.values(), dataset_id, name])
    labels = entry.get("value_labels") or {}
    for column, pairs in labels.items():
        if column in here and isinstance(pairs, dict):
            columns.set_value_labels(store, dataset_id, column,
                                     {str(k): str(v) for k, v in pairs.items()})

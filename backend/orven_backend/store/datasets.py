"""Data sets: one table of rows each, with the metadata of its columns."""

from __future__ import annotations

from datetime import datetime, timezone
from typing import TYPE_CHECKING, Any

from ..errors import Conflict, Invalid, NotFound
from . import Store, history, importer, journal, projects, quote_ident
from .locks import dataset_lock

# Only named in signatures: importing pandas is left to the code that computes.
if TYPE_CHECKING:
    import pandas as pd

_FIELDS = ("id, project_id, file_id, display_name, table_name, sheet_name, sheet_index, "
           "enabled, chat_disabled, row_count, col_count, file_size_bytes, ingested_at, "
           "data_version, next_row_key")


def _source_path(store: Store, file_id: str | None) -> str | None:
    if not file_id:
        return None
    return store.scalar("SELECT source_path FROM files WHERE id = ?", [file_id])


def list_for_project(store: Store, project_id: str) -> list[dict[str, Any]]:
    projects.require(store, project_id)
    rows = store.rows(
        f"SELECT d.{_FIELDS.replace(', ', ', d.')}, f.source_path FROM datasets d "
        "LEFT JOIN files f ON f.id = d.file_id WHERE d.project_id = ? "
        "ORDER BY d.ingested_at, d.display_name", [project_id])
    for r in rows:
        r["kind"] = "file" if r["file_id"] else "table"
    return rows


def get(store: Store, dataset_id: str) -> dict[str, Any]:
    row = store.row(f"SELECT {_FIELDS} FROM datasets WHERE id = ?", [dataset_id])
    if row is None:
        raise NotFound(f"No dataset with id {dataset_id}.", code="dataset_not_found")
    if row["next_row_key"] is None:
        importer.adopt_unkeyed(store, row)
        return get(store, dataset_id)
    row["source_path"] = _source_path(store, row["file_id"])
    return row


def resolve(store: Store, *, dataset_id: str | None = None, name: str | None = None,
            project_id: str | None = None) -> dict[str, Any]:
    """Finds a data set by id, or by its display name within the project. Without a
    project the name must be unique across projects."""
    if dataset_id:
        return get(store, dataset_id)
    if not name:
        raise Invalid("Name a dataset (dataset_name or dataset_id).", code="dataset_required")
    if project_id:
        found = store.rows(f"SELECT {_FIELDS} FROM datasets WHERE display_name = ? "
                           "AND project_id = ? ORDER BY ingested_at DESC", [name, project_id])
    else:
        found = store.rows(f"SELECT {_FIELDS} FROM datasets WHERE display_name = ? "
                           "ORDER BY ingested_at DESC", [name])
        if len({r["project_id"] for r in found}) > 1:
            raise Conflict(f"Several projects have a dataset named {name}; choose a project.",
                           code="dataset_ambiguous")
    if not found:
        raise NotFound(f"No dataset named {name}.", code="dataset_not_found")
    return get(store, found[0]["id"])


def import_frame(store: Store, project_id: str, display_name: str, frame: pd.DataFrame, *,
                 file_id: str | None = None, sheet_name: str | None = None,
                 sheet_index: int | None = None, file_size_bytes: int | None = None) -> dict[str, Any]:
    """Stores a small in-memory frame as a new data set of the project, through the one
    import path every dataset takes."""
    return importer.import_table(store, project_id, display_name, importer.frame_reader(frame),
                                 file_id=file_id, sheet_name=sheet_name, sheet_index=sheet_index,
                                 file_size_bytes=file_size_bytes)


# Tables that hold rows about a data set, removed with it.
_RELATED = ("column_meta", "value_labels", "encodings", "stats_runs", "watches", "watch_drops")


def delete(store: Store, dataset_id: str) -> dict[str, Any]:
    """Removes a data set, its rows, everything recorded about it, and its source-file
    record when no other data set came from that file. Reports what it removed."""
    dataset = get(store, dataset_id)
    removed: dict[str, int] = {}
    cascade_failures: list[dict[str, Any]] = []
    with dataset_lock(dataset_id), store.transaction() as cur:
        removed["rows"] = int(cur.execute(
            f"SELECT count(*) FROM {quote_ident(dataset['table_name'])}").fetchone()[0])
        cur.execute(f"DROP TABLE IF EXISTS {quote_ident(dataset['table_name'])}")
        history.drop_all(cur, dataset)
        for table in _RELATED:
            n = cur.execute(f"SELECT count(*) FROM {table} WHERE dataset_id = ?",
                            [dataset_id]).fetchone()[0]
            cur.execute(f"DELETE FROM {table} WHERE dataset_id = ?", [dataset_id])
            removed[table] = int(n)
        # The dataset's agreement is kept among the settings, keyed by its id.
        cur.execute("DELETE FROM settings WHERE key = ?", [f"agreement:{dataset_id}"])
        cur.execute("DELETE FROM pii_scans WHERE dataset_id = ?", [dataset_id])
        cur.execute("DELETE FROM datasets WHERE id = ?", [dataset_id])
        removed["files"] = 0
        if dataset["file_id"]:
            others = cur.execute("SELECT count(*) FROM datasets WHERE file_id = ?",
                                 [dataset["file_id"]]).fetchone()[0]
            if not others:
                cur.execute("DELETE FROM file_sheets WHERE file_id = ?", [dataset["file_id"]])
                cur.execute("DELETE FROM files WHERE id = ?", [dataset["file_id"]])
                removed["files"] = 1
        cur.execute("UPDATE projects SET updated_at = ? WHERE id = ?",
                    [datetime.now(timezone.utc), dataset["project_id"]])
        journal.record(cur, dataset["project_id"], "dataset_edit",
                       f"Dataset {dataset['display_name']} deleted.",
                       dataset_name=dataset["display_name"])
    return {
        "deleted": True,
        "dataset_id": dataset_id,
        "display_name": dataset["display_name"],
        "removed": removed,
        "linked_deletion_failures": [],
        "cascade_failures": cascade_failures,
    }


def set_chat_disabled(store: Store, dataset_id: str, disabled: bool) -> None:
    with store.transaction() as cur:
        cur.execute("UPDATE datasets SET chat_disabled = ? WHERE id = ?", [disabled, dataset_id])

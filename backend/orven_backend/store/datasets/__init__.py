"""Data sets: one table of rows each, with the metadata of its columns."""

from __future__ import annotations

import json
import logging
import shutil
from datetime import datetime, timezone
from pathlib import Path
from typing import TYPE_CHECKING, Any

from ...core.errors import Conflict, Invalid, NotFound
from .. import Store, history, links, projects, quote_ident, tables
from ..locks import dataset_lock
from ..projects import journal
from ..results import first_row
from ..settings import embed_limits
from . import importer

log = logging.getLogger("orven.datasets")

# Only named in signatures: importing pandas is left to the code that computes.
if TYPE_CHECKING:
    import pandas as pd

_FIELDS = ("id, project_id, file_id, display_name, table_name, sheet_name, sheet_index, "
           "enabled, chat_disabled, row_count, col_count, file_size_bytes, ingested_at, "
           "data_version, next_row_key, derived_from, validation")
MAX_NAME = 200

# The search index's state, from the newest indexing item of the enrichment queue: one
# that failed is "broken", one running for too long "stuck", one waiting for too long
# "delayed"; otherwise the item's own status (or none when the dataset has no item).
_SEARCH_INDEX_SQL = """
SELECT dataset_id, status, error, created_at, started_at FROM (
    SELECT *, row_number() OVER (PARTITION BY dataset_id ORDER BY created_at DESC) AS n
    FROM enrichment_queue WHERE job_type = 're_embed' AND project_id = ?) WHERE n = 1
"""
STUCK_AFTER_S = 30 * 60
DELAYED_AFTER_S = 10 * 60


def _vector_status(item: dict[str, Any] | None, now: datetime) -> tuple[str | None, str | None]:
    if item is None:
        return None, None
    if item["status"] == "error":
        return "broken", item["error"] or "Indexing this dataset for search failed."
    if item["status"] == "running" and item["started_at"] is not None \
            and (now - item["started_at"]).total_seconds() > STUCK_AFTER_S:
        return "stuck", "Indexing this dataset for search has been running for over 30 minutes."
    if item["status"] == "pending" and (now - item["created_at"]).total_seconds() > DELAYED_AFTER_S:
        return "delayed", "Indexing this dataset for search is waiting for other work to finish."
    return item["status"], None


def _shape(row: dict[str, Any], notes: dict[str, Any]) -> dict[str, Any]:
    """The record as the pages read it. `notes` is what confirmed links say of it: `kind`
    "linked" with `linked_from` for a dataset a link built, `hidden_note` for one a
    link hid."""
    row["validation"] = json.loads(row["validation"]) if isinstance(row["validation"], str) \
        else {"alerts": []}
    row["kind"] = notes.get("kind") or ("file" if row["file_id"] else "table")
    row["linked_from"] = notes.get("linked_from", [])
    row["hidden_note"] = notes.get("hidden_note")
    return row


def _source_path(store: Store, file_id: str | None) -> str | None:
    if not file_id:
        return None
    return store.scalar("SELECT source_path FROM files WHERE id = ?", [file_id])


def list_for_project(store: Store, project_id: str) -> list[dict[str, Any]]:
    projects.require(store, project_id)
    rows = store.rows(
        f"SELECT d.{_FIELDS.replace(', ', ', d.')}, f.source_path, p.display_name AS "
        "derived_from_name FROM datasets d LEFT JOIN files f ON f.id = d.file_id "
        "LEFT JOIN datasets p ON p.id = d.derived_from WHERE d.project_id = ? "
        "ORDER BY d.ingested_at, d.display_name", [project_id])
    index = {r["dataset_id"]: r for r in store.rows(_SEARCH_INDEX_SQL, [project_id])}
    notes = links.dataset_notes(store, project_id)
    now = datetime.now(timezone.utc)
    for r in rows:
        _shape(r, notes.get(r["id"], {}))
        r["vector_status"], r["vector_status_message"] = _vector_status(index.get(r["id"]), now)
    return rows


def data_version(store: Store, dataset_id: str) -> Any:
    """The dataset's data version as it stands now, for a caller that needs no more of
    its record (one statement, where `get` also reads its file's path)."""
    row = store.row("SELECT data_version FROM datasets WHERE id = ?", [dataset_id])
    if row is None:
        raise NotFound(f"No dataset with id {dataset_id}.", code="dataset_not_found")
    return row["data_version"]


def get(store: Store, dataset_id: str) -> dict[str, Any]:
    row = store.row(f"SELECT {_FIELDS} FROM datasets WHERE id = ?", [dataset_id])
    if row is None:
        raise NotFound(f"No dataset with id {dataset_id}.", code="dataset_not_found")
    if row["next_row_key"] is None:
        importer.adopt_unkeyed(store, row)
        return get(store, dataset_id)
    row["source_path"] = _source_path(store, row["file_id"])
    row["derived_from_name"] = store.scalar(
        "SELECT display_name FROM datasets WHERE id = ?", [row["derived_from"]]) \
        if row["derived_from"] else None
    # What links say of a dataset is read for the project's list only: this is every
    # request's way to a dataset, and links are the project's to read.
    return _shape(row, {})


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
        removed["rows"] = int(first_row(cur.execute(
            f"SELECT count(*) FROM {quote_ident(dataset['table_name'])}"))[0])
        cur.execute(f"DROP TABLE IF EXISTS {quote_ident(dataset['table_name'])}")
        history.drop_all(cur, dataset)
        for table in _RELATED:
            n = first_row(cur.execute(f"SELECT count(*) FROM {table} WHERE dataset_id = ?",
                                      [dataset_id]))[0]
            cur.execute(f"DELETE FROM {table} WHERE dataset_id = ?", [dataset_id])
            removed[table] = int(n)
        # The dataset's agreement is kept among the settings, keyed by its id.
        cur.execute("DELETE FROM settings WHERE key = ?", [f"agreement:{dataset_id}"])
        embed_limits.forget(cur, dataset_id)
        cur.execute("DELETE FROM pii_scans WHERE dataset_id = ?", [dataset_id])
        for table in ("deep_profiles", "text_theme_tags", "text_themes", "signal_results",
                      "pair_scans", "pair_screening", "chat_row_vectors"):
            cur.execute(f"DELETE FROM {table} WHERE dataset_id = ?", [dataset_id])
        # What a demo seeded for it: its findings, question sets and the seed record.
        for table in ("insights", "question_sets", "demo_artifacts"):
            cur.execute(f"DELETE FROM {table} WHERE dataset_id = ?", [dataset_id])
        cur.execute("UPDATE projects SET insight_count = (SELECT count(*) FROM insights "
                    "WHERE project_id = ?) WHERE id = ?", [dataset["project_id"], dataset["project_id"]])
        cur.execute("DELETE FROM datasets WHERE id = ?", [dataset_id])
        # A data set shared through a sync bundle leaves its tombstone, so that an
        # older copy merged later does not bring it back.
        cur.execute("UPDATE sync_items SET deleted_at = ? WHERE kind = 'dataset' "
                    "AND local_id = ? AND deleted_at IS NULL",
                    [datetime.now(timezone.utc), dataset_id])
        removed["files"] = 0
        stored_original: Path | None = None
        if dataset["file_id"]:
            others = first_row(cur.execute("SELECT count(*) FROM datasets WHERE file_id = ?",
                                           [dataset["file_id"]]))[0]
            if not others:
                kept = first_row(cur.execute("SELECT stored_path FROM files WHERE id = ?",
                                             [dataset["file_id"]]))
                if kept and kept[0]:
                    stored_original = Path(kept[0])
                cur.execute("DELETE FROM file_sheets WHERE file_id = ?", [dataset["file_id"]])
                cur.execute("DELETE FROM files WHERE id = ?", [dataset["file_id"]])
                cur.execute("UPDATE watch_folder_seen SET file_id = NULL WHERE file_id = ?",
                            [dataset["file_id"]])
                removed["files"] = 1
        cur.execute("UPDATE projects SET updated_at = ? WHERE id = ?",
                    [datetime.now(timezone.utc), dataset["project_id"]])
        journal.record(cur, dataset["project_id"], "dataset_edit",
                       f"Dataset {dataset['display_name']} deleted.",
                       dataset_name=dataset["display_name"])
    if stored_original is not None:
        failure = _remove_original(store, dataset["project_id"], stored_original)
        if failure:
            cascade_failures.append({"dataset": dataset["display_name"],
                                     "table": "original files", "count": 1, "errors": [failure]})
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


def _remove_original(store: Store, project_id: str, path: Path) -> str | None:
    """Removes the stored copy of an uploaded file, with its folder when that is the
    file's own folder under the project. Only paths inside the project's folder are
    touched. Answers what could not be removed."""
    root = projects.folder(store, project_id).resolve()
    try:
        target = path.resolve()
    except OSError as exc:
        return f"{path}: {exc}"
    if not target.is_relative_to(root):
        return None
    try:
        target.unlink(missing_ok=True)
        folder = target.parent
        if folder != root and folder.is_relative_to(root / "files") and not any(folder.iterdir()):
            shutil.rmtree(folder)
    except OSError as exc:
        log.warning("delete: the stored original %s stays: %s", target, exc)
        return f"{target}: {exc}"
    return None


def _checked_name(store: Store, project_id: str, name: Any, *, other_than: str | None = None) -> str:
    """A new dataset name: not blank, not too long, not the name of another dataset of
    the project (compared without case or surrounding spaces)."""
    if not isinstance(name, str) or not name.strip():
        raise Invalid("A dataset needs a name.", code="name_required")
    name = name.strip()
    if len(name) > MAX_NAME:
        raise Invalid(f"A dataset name has at most {MAX_NAME} characters.", code="name_too_long")
    taken = store.scalar(
        "SELECT count(*) FROM datasets WHERE project_id = ? AND lower(trim(display_name)) = ? "
        "AND id IS DISTINCT FROM ?", [project_id, name.lower(), other_than])
    if taken:
        raise Conflict(f"Another dataset in this project is already called {name}.",
                       code="name_taken")
    return name


_NAMED = ("watches", "watch_drops", "insights")


def rename(store: Store, dataset_id: str, new_name: Any) -> dict[str, Any]:
    """Gives a dataset a new display name. `cascade_failures` lists what still uses the
    old name (nothing keeps dataset names apart from the dataset itself yet)."""
    dataset = get(store, dataset_id)
    name = _checked_name(store, dataset["project_id"], new_name, other_than=dataset_id)
    if name != dataset["display_name"]:
        with dataset_lock(dataset_id), store.transaction() as cur:
            cur.execute("UPDATE datasets SET display_name = ? WHERE id = ?", [name, dataset_id])
            # Records that show the dataset's name beside its id follow the new name.
            for table in _NAMED:
                cur.execute(f"UPDATE {table} SET dataset_name = ? WHERE dataset_id = ?",
                            [name, dataset_id])
            journal.record(cur, dataset["project_id"], "dataset_edit",
                           f"Dataset {dataset['display_name']} renamed to {name}.",
                           dataset_name=name, link="/files")
    return {"dataset_id": dataset_id, "old_name": dataset["display_name"], "new_name": name,
            "cascade_failures": []}


def set_enabled(store: Store, dataset_id: str, enabled: bool) -> dict[str, Any]:
    """Hides a dataset from analysis (or shows it again). A link's note on why it is
    hidden shows only while it is."""
    dataset = get(store, dataset_id)
    if bool(dataset["enabled"]) != enabled:
        with store.transaction() as cur:
            cur.execute("UPDATE datasets SET enabled = ? WHERE id = ?", [enabled, dataset_id])
            journal.record(cur, dataset["project_id"], "dataset_edit",
                           f"Dataset {dataset['display_name']} "
                           f"{'shown in' if enabled else 'hidden from'} analysis.",
                           dataset_name=dataset["display_name"], link="/files")
    return get(store, dataset_id)


def set_validation(store: Store, dataset_id: str, alerts: list[dict[str, Any]]) -> None:
    """Keeps the import's quality alerts with the dataset."""
    with store.transaction() as cur:
        cur.execute("UPDATE datasets SET validation = ? WHERE id = ?",
                    [json.dumps({"alerts": alerts}, default=str), dataset_id])


def fork(store: Store, dataset_id: str, new_name: Any) -> dict[str, Any]:
    """Saves a copy of the dataset as it is now, made inside DuckDB, under the same
    source file. The copy remembers what it came from; its history starts with "fork"."""
    # a cycle: the project copier imports this module
    from ..projects import project_copy
    dataset = get(store, dataset_id)
    name = _checked_name(store, dataset["project_id"], new_name)
    made = importer.import_table(
        store, dataset["project_id"], name, tables.relation(store, dataset),
        file_id=dataset["file_id"], file_size_bytes=dataset["file_size_bytes"],
        actor="user", actor_label=f"saved as a copy of {dataset['display_name']}",
        base_op="fork")
    project_copy.copy_column_facts(store, dataset_id, made["id"])
    with store.transaction() as cur:
        cur.execute("UPDATE datasets SET derived_from = ?, validation = ? WHERE id = ?",
                    [dataset_id, json.dumps(dataset["validation"], default=str), made["id"]])
        journal.record(cur, dataset["project_id"], "dataset_edit",
                       f"Saved {dataset['display_name']} as a new dataset, {name}.",
                       dataset_name=name, link="/files")
    copy = get(store, made["id"])
    mapped = store.scalar("SELECT count(*) FROM encodings WHERE dataset_id = ?", [dataset_id])
    copy["encoding_notice"] = (
        f"The category mappings of {dataset['display_name']} were not copied: the copy holds "
        "the columns as they are, and its mappings can be made again on its own."
        if mapped else None)
    return copy


def merge_intermediates(store: Store, project_id: str) -> list[str]:
    """Ids of the project's datasets that were intermediate steps of a merge. Merges do
    not record their lineage yet, so no dataset is one."""
    projects.require(store, project_id)
    return []

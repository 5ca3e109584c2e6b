"""What a `.orven` project file brings back into the store beside each data set's rows
(which come in through the import path, ingest/project_files.py): the facts recorded
about its columns, its value labels, data agreement and whether it was hidden; the
empty table of a data set whose rows cannot be read; and the stored originals.
"""

from __future__ import annotations

import re
import threading
import zipfile
from pathlib import Path
from typing import Any, Callable

import duckdb

from .. import Store, columns, files, quote_ident
from ..database.backup_archive import CHUNK, _safe_member
from ..datasets import agreements
from ..exports import zip_members
from .project_copy import _COLUMN_FACTS


def restore_details(store: Store, made: dict[str, Any], entry: dict[str, Any]) -> None:
    """Writes back what the file's entry records about the data set `made` from it:
    its columns' facts and value labels, its data agreement, and its being hidden."""
    _restore_columns(store, made["id"], entry)
    if isinstance(entry.get("agreement"), dict):
        agreements.update(store, made, {k: v for k, v in entry["agreement"].items()
                                        if k in agreements.FIELDS})
    if entry.get("enabled") is False:
        with store.transaction() as cur:
            cur.execute("UPDATE datasets SET enabled = false WHERE id = ?", [made["id"]])


def _restore_columns(store: Store, dataset_id: str, entry: dict[str, Any]) -> None:
    facts = [c for c in entry.get("columns") or [] if isinstance(c, dict) and c.get("column_name")]
    with store.transaction() as cur:
        for c in facts:
            kept = [k for k in _COLUMN_FACTS if k in c]
            if kept:
                cur.execute(f"UPDATE column_meta SET {', '.join(f'{k} = ?' for k in kept)} "
                            "WHERE dataset_id = ? AND column_name = ?",
                            [c[k] for k in kept] + [dataset_id, c["column_name"]])
    for column, labels in (entry.get("value_labels") or {}).items():
        if isinstance(labels, dict):
            columns.set_value_labels(store, dataset_id, column,
                                     {str(k): str(v) for k, v in labels.items()})


def listed_columns(entry: dict[str, Any]) -> list[dict[str, Any]]:
    return [c for c in entry.get("columns") or []
            if isinstance(c, dict) and isinstance(c.get("column_name"), str) and c["column_name"]]


# A column type as DuckDB names it: words, an optional size, an optional list mark.
# Anything else (nested types, or text that is not a type) comes back as text.
_PLAIN_TYPE = re.compile(r"[A-Z][A-Z0-9_]*(?: [A-Z][A-Z0-9_]*)*(?:\(\d+(?:, ?\d+)?\))?(?:\[\])?")


def empty_table(store: Store, entry: dict[str, Any]) -> duckdb.DuckDBPyRelation:
    """No rows, with the columns and types the manifest lists."""
    cols = listed_columns(entry)

    def select(typed: bool) -> duckdb.DuckDBPyRelation:
        parts = []
        for c in cols:
            dtype = str(c.get("dtype") or "")
            dtype = dtype if typed and _PLAIN_TYPE.fullmatch(dtype) else "VARCHAR"
            parts.append(f"CAST(NULL AS {dtype}) AS {quote_ident(c['column_name'])}")
        return store.cursor().sql(f"SELECT {', '.join(parts)} LIMIT 0")
    try:
        return select(typed=True)
    except duckdb.Error:
        return select(typed=False)


class Originals:
    """The stored originals of the imported files, unpacked under the new project on a
    thread of their own; their records point at them once all are whole."""

    def __init__(self, archive: zipfile.ZipFile, check: Callable[[], None]) -> None:
        self.archive = archive
        self.check = check
        # (new file id, manifest entry, [(member, target)])
        self._files: list[tuple[str, dict[str, Any], list[tuple[str, Path]]]] = []
        self._stopping = threading.Event()
        self._error: BaseException | None = None
        self._thread = threading.Thread(target=self._run, name="orven-import-originals",
                                        daemon=True)

    def add(self, store: Store, pid: str, entry: dict[str, Any], root: Path) -> str:
        """Records a source file of the new project; answers its id."""
        new = files.create(store, pid, str(entry.get("display_name") or "file"))
        old = str(entry.get("id"))
        members = []
        for name in entry.get("originals") or []:
            rel = _safe_member(str(name)).parts
            if len(rel) < 3 or rel[0] != "originals" or rel[1] != old:
                continue
            members.append((str(name), root.joinpath(new["id"], *rel[2:])))
        self._files.append((str(new["id"]), entry, members))
        return str(new["id"])

    def start(self) -> None:
        self._thread.start()

    def _run(self) -> None:
        try:
            for _, _, members in self._files:
                for name, target in members:
                    target.parent.mkdir(parents=True, exist_ok=True)
                    with zip_members.open_member(self.archive, name) as src, \
                            open(target, "wb") as out:
                        while block := src.read(CHUNK):
                            if self._stopping.is_set():
                                return
                            out.write(block)
        except BaseException as exc:  # handed to the thread that waits for it
            self._error = exc

    def finish(self, store: Store) -> None:
        """Waits for the unpacking (the job's cancel is asked meanwhile) and points
        each file's record at its first original."""
        while self._thread.is_alive():
            self.check()
            self._thread.join(0.25)
        if self._error is not None:
            raise self._error
        for file_id, entry, members in self._files:
            if members:
                stored = str(members[0][1])
                with store.transaction() as cur:
                    cur.execute("UPDATE files SET source_path = ?, stored_path = ?, "
                                "size_bytes = ?, sha256 = ? WHERE id = ?",
                                [stored, stored, entry.get("size_bytes"), entry.get("sha256"),
                                 file_id])

    def stop(self) -> None:
        """Stops the unpacking and waits for it, so that nothing is written into the
        project's folder after it is removed."""
        self._stopping.set()
        if self._thread.is_alive():
            self._thread.join()

"""What an upload records besides its rows: the file, its sheets, the names and
labels the file gave its columns, and the dataset's summary."""

from __future__ import annotations

import threading
import uuid
from collections.abc import Callable
from dataclasses import dataclass
from datetime import datetime, timezone
from typing import Any, Iterable

from ...core.errors import Invalid
from .. import Store, projects
from ..results import first_row


def dataset_named(store: Store, project_id: str, name: str) -> dict[str, Any] | None:
    return store.row("SELECT d.id, d.display_name, d.file_id, d.sheet_name, d.row_count, "
                     "d.table_name, f.sha256, f.source_path FROM datasets d "
                     "LEFT JOIN files f ON f.id = d.file_id "
                     "WHERE d.project_id = ? AND d.display_name = ?", [project_id, name])


def free_name(store: Store, project_id: str, name: str,
              also_taken: Iterable[str] = ()) -> str:
    """`name`, or the first of "<name> (2)", "<name> (3)", ... no dataset of the
    project carries (nor `also_taken` names)."""
    taken = {r["display_name"] for r in store.rows(
        "SELECT display_name FROM datasets WHERE project_id = ?", [project_id])}
    taken.update(also_taken)
    if name not in taken:
        return name
    n = 2
    while f"{name} ({n})" in taken:
        n += 1
    return f"{name} ({n})"


# Names an import has promised to the dataset it is making. The import reads its whole
# file before the dataset exists, so two imports of one name at once would both find the
# name free and make two datasets under it. A name is looked up and promised in one step
# under this lock, and stays promised until the import has made its dataset or ended.
_claims_lock = threading.Lock()
_claims: dict[tuple[str, str], NameClaim] = {}


@dataclass(eq=False)
class NameClaim:
    """A name promised to the dataset an import is making; `sha256` and `sheet` say
    what is being imported. `release` once the dataset exists or the import ended."""

    project_id: str
    name: str
    # The file's hash, or how to get it: an upload's may still be under way, and is
    # waited for only when a second import of the name asks.
    digest: str | Callable[[], str] | None
    sheet: str | None
    # Whether the import holding the name may still make its dataset (a job that was
    # cancelled before it started never releases the name itself).
    alive: Callable[[], bool] = lambda: True

    @property
    def sha256(self) -> str | None:
        return self.digest() if callable(self.digest) else self.digest

    def release(self) -> None:
        with _claims_lock:
            if _claims.get((self.project_id, self.name)) is self:
                del _claims[(self.project_id, self.name)]


@dataclass
class NameTaken:
    """Why a name cannot be promised: a dataset carries it, or an import is making one."""

    dataset: dict[str, Any] | None
    claim: NameClaim | None


def claim_name(store: Store, project_id: str, wanted: str, *,
               sha256: str | Callable[[], str] | None, sheet: str | None,
               free: bool) -> NameClaim | NameTaken:
    """Promises `wanted` to a new dataset of the project; with `free`, the first of
    `wanted`, "<wanted> (2)", ... that neither a dataset nor an import under way holds."""
    with _claims_lock:
        for key in [k for k, c in _claims.items() if not c.alive()]:
            del _claims[key]
        held = {name: c for (pid, name), c in _claims.items() if pid == project_id}
        existing = dataset_named(store, project_id, wanted)
        if existing is not None or wanted in held:
            if not free:
                return NameTaken(existing, None if existing is not None else held[wanted])
            wanted = free_name(store, project_id, wanted, also_taken=held)
        claim = NameClaim(project_id, wanted, sha256, sheet)
        _claims[(project_id, wanted)] = claim
        return claim


def file_of_group(store: Store, project_id: str, import_group: str) -> dict[str, Any] | None:
    return store.row("SELECT * FROM files WHERE project_id = ? AND import_group = ?",
                     [project_id, import_group])


def record_file(store: Store, project_id: str, display_name: str, *, file_id: str | None = None,
                source_path: str | None, stored_path: str, sha256: str, size: int,
                modified_at: float | None, import_group: str | None) -> dict[str, Any]:
    projects.require(store, project_id)
    file_id = file_id or uuid.uuid4().hex
    with store.transaction() as cur:
        cur.execute(
            "INSERT INTO files (id, project_id, display_name, source_path, size_bytes, "
            "modified_at, sha256, created_at, stored_path, import_group) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            [file_id, project_id, display_name, source_path, size, modified_at, sha256,
             datetime.now(timezone.utc), stored_path, import_group])
    return store.row("SELECT * FROM files WHERE id = ?", [file_id]) or {}


def file(store: Store, file_id: str) -> dict[str, Any] | None:
    return store.row("SELECT * FROM files WHERE id = ?", [file_id])


def update_file(store: Store, file_id: str, *, stored_path: str, sha256: str, size: int,
                modified_at: float | None) -> None:
    with store.transaction() as cur:
        cur.execute("UPDATE files SET stored_path = ?, sha256 = ?, size_bytes = ?, "
                    "modified_at = ?, status = 'ok', checked_at = ? WHERE id = ?",
                    [stored_path, sha256, size, modified_at, datetime.now(timezone.utc),
                     file_id])


def record_sheets(store: Store, file_id: str, sheets: Iterable[dict[str, Any]]) -> None:
    """Every sheet or table of the file, imported or not; a file read again keeps the
    newest description of each."""
    with store.transaction() as cur:
        for s in sheets:
            cur.execute(
                "INSERT INTO file_sheets (file_id, sheet_name, sheet_index, kind, status, hidden, "
                "row_count, col_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT (file_id, sheet_name) DO UPDATE SET sheet_index = excluded.sheet_index, "
                "kind = excluded.kind, status = excluded.status, hidden = excluded.hidden, "
                "row_count = excluded.row_count, col_count = excluded.col_count",
                [file_id, s["name"], s["index"], s.get("kind"), s.get("status"),
                 bool(s.get("hidden")), s.get("row_count"), s.get("col_count")])


def sheets_of(store: Store, file_id: str) -> list[dict[str, Any]]:
    return store.rows("SELECT sheet_name, sheet_index, kind, status, hidden, row_count, col_count "
                      "FROM file_sheets WHERE file_id = ? ORDER BY sheet_index", [file_id])


def datasets_of_file(store: Store, file_id: str) -> list[dict[str, Any]]:
    return store.rows("SELECT id, display_name, sheet_name, sheet_index, row_count, table_name "
                      "FROM datasets WHERE file_id = ? ORDER BY sheet_index NULLS FIRST, ingested_at",
                      [file_id])


def label_columns(store: Store, dataset_id: str, descriptions: dict[str, str],
                  value_labels: dict[str, dict[Any, str]]) -> None:
    """What the file said about its columns: labels become descriptions, value labels go
    to the value-label store. Only columns the dataset has are touched."""
    if not descriptions and not value_labels:
        return
    with store.transaction() as cur:
        have = {r[0] for r in cur.execute(
            "SELECT column_name FROM column_meta WHERE dataset_id = ?", [dataset_id]).fetchall()}
        for column, text in descriptions.items():
            if column in have and text:
                cur.execute("UPDATE column_meta SET description = ? WHERE dataset_id = ? "
                            "AND column_name = ?", [str(text), dataset_id, column])
        for column, labels in value_labels.items():
            if column not in have:
                continue
            cur.execute("DELETE FROM value_labels WHERE dataset_id = ? AND column_name = ?",
                        [dataset_id, column])
            for value, label in labels.items():
                key = [dataset_id, column, _value_text(value)]
                cur.execute("INSERT INTO value_labels SELECT ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 "
                            "FROM value_labels WHERE dataset_id = ? AND column_name = ? "
                            "AND value = ?)", [*key, str(label), *key])


def _value_text(value: Any) -> str:
    # 1.0 and 1 label the same code; stored as the number's plain text.
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def set_summary(store: Store, dataset_id: str, summary: str) -> None:
    if len(summary) > 20_000:
        raise Invalid("A summary holds at most 20,000 characters.", code="summary_too_long")
    with store.transaction() as cur:
        cur.execute("UPDATE datasets SET summary = ? WHERE id = ?", [summary.strip() or None,
                                                                    dataset_id])


def summary(store: Store, dataset_id: str) -> str | None:
    return store.scalar("SELECT summary FROM datasets WHERE id = ?", [dataset_id])


def bytes_per_cell(store: Store, project_id: str) -> float | None:
    """The project's files' bytes per stored cell, over the datasets whose file size is
    known; None when no dataset tells."""
    found = first_row(store.cursor().execute(
        "SELECT sum(file_size_bytes), sum(row_count * col_count) FROM datasets "
        "WHERE project_id = ? AND file_size_bytes IS NOT NULL AND row_count * col_count > 0",
        [project_id]))
    size, cells = found if found is not None else (None, None)
    return float(size) / float(cells) if size and cells else None

"""Keeping `column_meta` in step with a dataset table whose columns changed.

After every change the table is the truth about which columns exist and their
types; the metadata rows follow it. A renamed column keeps its metadata under the
new name. A column that comes back (an undo, a restore) takes its metadata from the
image recorded for the state being returned to; one that never had any gets a plain
row. What the user wrote about a column that stays is never overwritten.
"""

from __future__ import annotations

import json
from typing import Any

import duckdb

from ...core.reserved import refuse_internal
from ..tables import described

# Tables that hold facts per column of a dataset; a rename moves them along.
_PER_COLUMN = ("column_meta", "value_labels", "encodings", "encoding_details", "text_theme_tags")


def image(cur: duckdb.DuckDBPyConnection, dataset_id: str) -> list[dict[str, Any]]:
    result = cur.execute("SELECT * FROM column_meta WHERE dataset_id = ? ORDER BY position",
                         [dataset_id])
    names = [d[0] for d in result.description]
    return [dict(zip(names, row, strict=True)) for row in result.fetchall()]


def dump(rows: list[dict[str, Any]]) -> str:
    return json.dumps(rows, default=str)


def load(text: str | None) -> list[dict[str, Any]]:
    return json.loads(text) if text else []


def sync(cur: duckdb.DuckDBPyConnection, dataset_id: str, table: str, *,
         renames: dict[str, str] | None = None,
         restore_from: list[dict[str, Any]] | None = None) -> int:
    """Brings the dataset's column metadata in line with `table`; returns the number
    of data columns."""
    # Renames go through a parking name first, so two columns may trade names.
    renames = renames or {}
    for phase in ("park", "place"):
        for index, (old, new) in enumerate(renames.items()):
            parked = f"\x00renaming {index}"
            src, dst = (old, parked) if phase == "park" else (parked, new)
            for meta in _PER_COLUMN:
                cur.execute(f"UPDATE {meta} SET column_name = ? WHERE dataset_id = ? "
                            "AND column_name = ?", [dst, dataset_id, src])
    if renames:
        _rename_in_lists(cur, dataset_id, renames)
    columns = described(cur, table)
    # Every change of a dataset's columns ends here: a name of ours never becomes one.
    refuse_internal(name for name, _ in columns)
    names = {name for name, _ in columns}
    have = {r[0]: (r[1], r[2]) for r in cur.execute(
        "SELECT column_name, position, dtype FROM column_meta WHERE dataset_id = ?",
        [dataset_id]).fetchall()}
    for gone in have.keys() - names:
        cur.execute("DELETE FROM column_meta WHERE dataset_id = ? AND column_name = ?",
                    [dataset_id, gone])
    saved = {r["column_name"]: r for r in restore_from or []}
    # New columns with the same fields go in as one statement: a new table's columns
    # are all new, and a statement per column costs more than the rows it writes.
    added: dict[tuple[str, ...], list[list[Any]]] = {}
    for position, (name, dtype) in enumerate(columns):
        if name in have:
            # Only where the place or type changed: a change of one column of a wide
            # table would otherwise write every column's row again.
            if have[name] != (position, dtype):
                cur.execute("UPDATE column_meta SET position = ?, dtype = ? WHERE dataset_id = ? "
                            "AND column_name = ?", [position, dtype, dataset_id, name])
            continue
        row = dict(saved.get(name) or {})
        row.update(dataset_id=dataset_id, column_name=name, position=position, dtype=dtype)
        added.setdefault(tuple(row), []).append(list(row.values()))
    for fields, rows in added.items():
        for start in range(0, len(rows), _ROWS_PER_INSERT):
            part = rows[start:start + _ROWS_PER_INSERT]
            one = f"({', '.join('?' for _ in fields)})"
            cur.execute(f"INSERT INTO column_meta ({', '.join(fields)}) VALUES "
                        + ", ".join(one for _ in part), [v for r in part for v in r])
    return len(columns)


_ROWS_PER_INSERT = 200


def _rename_in_lists(cur: duckdb.DuckDBPyConnection, dataset_id: str,
                     renames: dict[str, str]) -> None:
    """The survey weight of the dataset's agreement, its record keys and its split
    question blocks name columns too; the names follow a rename (all at once, so two
    columns may trade names)."""
    agreement = cur.execute("SELECT value FROM settings WHERE key = ?",
                            [f"agreement:{dataset_id}"]).fetchall()
    if agreement:
        record = json.loads(agreement[0][0])
        weight = record.get("weight_column") if isinstance(record, dict) else None
        if isinstance(weight, str) and weight in renames:
            record["weight_column"] = renames[weight]
            cur.execute("UPDATE settings SET value = ? WHERE key = ?",
                        [json.dumps(record), f"agreement:{dataset_id}"])
    # The source file's declared missing-value codes, kept per column.
    codes = cur.execute("SELECT value FROM settings WHERE key = ?",
                        [f"missing_codes:{dataset_id}"]).fetchall()
    if codes:
        kept = json.loads(codes[0][0])
        if isinstance(kept, dict) and set(kept) & set(renames):
            moved = {renames.get(c, c): found for c, found in kept.items()}
            cur.execute("UPDATE settings SET value = ? WHERE key = ?",
                        [json.dumps(moved), f"missing_codes:{dataset_id}"])
    present = {r[0] for r in cur.execute(
        "SELECT table_name FROM duckdb_tables() WHERE table_name IN "
        "('record_keys', 'battery_splits')").fetchall()}
    if len(present) < 2:
        return
    for key_id, listed in cur.execute("SELECT id, columns FROM record_keys WHERE dataset_id = ?",
                                      [dataset_id]).fetchall():
        old = json.loads(listed)
        new = [renames.get(c, c) for c in old]
        if new != old:
            cur.execute("UPDATE record_keys SET columns = ? WHERE id = ?", [json.dumps(new), key_id])
    for key, listed in cur.execute("SELECT columns_key, columns FROM battery_splits "
                                   "WHERE dataset_id = ?", [dataset_id]).fetchall():
        old = json.loads(listed)
        new = sorted(renames.get(c, c) for c in old)
        if new != old:
            cur.execute("UPDATE battery_splits SET columns_key = ?, columns = ? WHERE dataset_id = ? "
                        "AND columns_key = ?", [json.dumps(new), json.dumps(new), dataset_id, key])

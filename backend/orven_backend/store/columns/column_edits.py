"""What the user corrects about single columns: descriptions, units, notes, levels,
visibility, display names, order and stored names.

Facts about a column (`column_meta`) are written in place. A change of the table
itself, a new stored name or a new column order, is a step of the operation log, so
History can undo it; the metadata, value labels and encodings follow a renamed column
there (store.columns.column_sync).
"""

from __future__ import annotations

from typing import Any

from ...core.errors import Conflict, Invalid
from ...core.reserved import refuse_internal
from ...ops.encoded import copy_name
from .. import Store, columns, datasets, history
from ..locks import dataset_lock
from ..tables import described
from . import column_sync

MAX_TEXT = 10_000
MAX_NAME = 300


def _known(store: Store, dataset_id: str) -> list[str]:
    return [c["column_name"] for c in columns.list_columns(store, dataset_id)]


def _column(store: Store, dataset_id: str, name: Any) -> str:
    if not isinstance(name, str) or not name:
        raise Invalid("Name a column (column_name).", code="column_required")
    if name not in _known(store, dataset_id):
        raise Invalid(f"This dataset has no column named '{name}'.", code="column_not_found",
                      detail={"column": name})
    return name


def _text(value: Any, field: str) -> str | None:
    if value is None:
        return None
    if not isinstance(value, str):
        raise Invalid(f"{field} must be text.", code="invalid_text")
    if len(value) > MAX_TEXT:
        raise Invalid(f"{field} is longer than {MAX_TEXT} characters.", code="text_too_long")
    return value.strip() or None


def update_column(store: Store, dataset_id: str, column: Any, fields: dict[str, Any]) -> dict[str, Any]:
    """Sets the description and/or unit. A description the user writes is current, so
    it is no longer marked as written before cleaning."""
    name = _column(store, dataset_id, column)
    wanted = {k: v for k, v in fields.items() if k in ("description", "unit") and k in fields}
    if not wanted:
        raise Invalid("Send a description or a unit to change.", code="nothing_to_change")
    values = {k: _text(v, k) for k, v in wanted.items()}
    sets = [f"{k} = ?" for k in values]
    if "description" in values:
        # Written or kept by the user: current, and no longer a guess to review.
        sets.append("description_stale = false")
        sets.append("description_unreviewed = false")
    with store.transaction() as cur:
        cur.execute(f"UPDATE column_meta SET {', '.join(sets)} WHERE dataset_id = ? "
                    "AND column_name = ?", [*values.values(), dataset_id, name])
    return {"column_name": name, **values}


def set_note(store: Store, dataset_id: str, column: Any, note: Any) -> dict[str, Any]:
    name = _column(store, dataset_id, column)
    text = _text(note, "note")
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET notes = ? WHERE dataset_id = ? AND column_name = ?",
                    [text, dataset_id, name])
    return {"column_name": name, "note": text}


def set_level(store: Store, dataset_id: str, column: Any, level: Any) -> dict[str, Any]:
    """One column's level as the user chose it; `not_set` clears a level the user set
    (an inferred one stays until the levels are inferred again)."""
    name = _column(store, dataset_id, column)
    if level == "not_set":
        with store.transaction() as cur:
            cleared = cur.execute(
                "UPDATE column_meta SET measurement_level = NULL, level_source = NULL "
                "WHERE dataset_id = ? AND column_name = ? AND level_source = 'user' "
                "RETURNING 1", [dataset_id, name]).fetchall()
        return {"column_name": name, "level": None, "cleared": bool(cleared)}
    if level not in columns.USER_LEVELS:
        raise Invalid(f"level must be one of {', '.join(columns.USER_LEVELS)} or not_set.",
                      code="invalid_level")
    columns.set_measurement_level(store, dataset_id, name, level, "user")
    return {"column_name": name, "level": level, "cleared": False}


def _names(value: Any, field: str) -> list[str]:
    if (not isinstance(value, list) or not value
            or not all(isinstance(n, str) and n for n in value)):
        raise Invalid(f"{field} must be a non-empty list of column names.", code="invalid_columns")
    return list(dict.fromkeys(value))


def set_hidden(store: Store, dataset_id: str, names: Any, hidden: Any) -> dict[str, Any]:
    if not isinstance(hidden, bool):
        raise Invalid("hidden must be true or false.", code="invalid_hidden")
    wanted = _names(names, "column_names")
    known = set(_known(store, dataset_id))
    unknown = [n for n in wanted if n not in known]
    if unknown:
        raise Invalid(f"This dataset has no column named {', '.join(map(repr, unknown))}.",
                      code="column_not_found", detail={"columns": unknown})
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET hidden = ? WHERE dataset_id = ? "
                    "AND list_contains(CAST(? AS VARCHAR[]), column_name)",
                    [hidden, dataset_id, wanted])
    return {"updated": len(wanted), "hidden": hidden}


def set_display_names(store: Store, dataset_id: str, names: Any) -> dict[str, Any]:
    """Display names by stored name; an empty one goes back to the stored name. Names
    that match no column are reported as skipped, the others are saved."""
    if not isinstance(names, dict) or not names:
        raise Invalid("display_names must map column names to display names.",
                      code="invalid_display_names")
    for column, shown in names.items():
        if shown is not None and not isinstance(shown, str):
            raise Invalid(f"The display name for '{column}' must be text.",
                          code="invalid_display_names")
        if isinstance(shown, str) and len(shown) > MAX_NAME:
            raise Invalid(f"The display name for '{column}' is longer than {MAX_NAME} "
                          "characters.", code="invalid_display_names")
    known = set(_known(store, dataset_id))
    updated = {c: (s or "").strip() or None for c, s in names.items() if c in known}
    skipped = [c for c in names if c not in known]
    with store.transaction() as cur:
        for column, shown in updated.items():
            cur.execute("UPDATE column_meta SET display_name = ? WHERE dataset_id = ? "
                        "AND column_name = ?", [shown, dataset_id, column])
    return {"updated": len(updated), "skipped": skipped}


def set_order(store: Store, dataset_id: str, order: Any) -> dict[str, Any]:
    """The columns in a new order: every column exactly once, else refused unchanged.
    The table is rewritten in that order as one step of the operation log."""
    if not isinstance(order, list) or not order:
        raise Invalid("order must list every column name once.", code="invalid_order")
    reply = history.apply(store, dataset_id, "reorder_columns", {"order": order})
    return {"changed": not reply["no_change"], "op_id": reply["op_id"]}


def rename(store: Store, dataset_id: str, old: Any, new: Any) -> dict[str, Any]:
    """A new stored name for a column, as a `rename_column` step. Its encoded copy
    (`<old>_encoded`, when ORVEN wrote one) is renamed with it in the same change.
    An empty name is refused (422); a name already taken is refused (409)."""
    if not isinstance(new, str) or not new.strip():
        raise Invalid("Give the column a new name.", code="name_required")
    new = new.strip()
    if len(new) > MAX_NAME:
        raise Invalid(f"A column name may have at most {MAX_NAME} characters.",
                      code="name_too_long")
    if "\x00" in new:
        raise Invalid("A column name cannot hold a NUL character.", code="invalid_name")
    name = _column(store, dataset_id, old)
    if new == name:
        return {"old_name": name, "new_name": new, "changed": False, "encoding_notice": None}
    known = _known(store, dataset_id)
    refuse_internal([new])
    taken = [n for n in known if n.lower() == new.lower() and n != name]
    if taken:
        raise Conflict(f"This dataset already has a column named '{taken[0]}'. "
                       "Choose another name.", code="column_exists",
                       detail={"column": new})
    steps = [{"op": "rename_column", "params": {"old_name": name, "new_name": new}}]
    twin, twin_new = copy_name(name), copy_name(new)
    notice = None
    if twin in known and _is_twin(store, dataset_id, name, twin):
        if any(n.lower() == twin_new.lower() for n in known if n != twin):
            raise Conflict(f"The encoded copy '{twin}' would be renamed to '{twin_new}', "
                           "which is already a column. Choose another name.",
                           code="column_exists", detail={"column": twin_new})
        steps.append({"op": "rename_column", "params": {"old_name": twin, "new_name": twin_new}})
        notice = (f"Its encoded copy was renamed too: '{twin}' is now '{twin_new}', so "
                  "analyses keep using its codes.")
    reply = history.apply_batch(store, dataset_id, steps)
    return {"old_name": name, "new_name": new, "changed": True, "op_id": reply["op_id"],
            "op_ids": reply["op_ids"], "encoding_notice": notice}


def _is_twin(store: Store, dataset_id: str, source: str, twin: str) -> bool:
    row = store.row("SELECT orven_written FROM column_meta WHERE dataset_id = ? "
                    "AND column_name = ?", [dataset_id, twin])
    encoded = store.scalar("SELECT count(*) FROM encodings WHERE dataset_id = ? "
                           "AND column_name = ?", [dataset_id, source])
    return bool(row and row["orven_written"]) or bool(encoded)


def repair(store: Store, dataset_id: str) -> dict[str, Any]:
    """Rebuilds the column records from the table: a column without one gets a plain
    record, a record without a column goes, types and positions follow the table.
    What the user set on a column that is still there stays."""
    with dataset_lock(dataset_id):
        dataset = datasets.get(store, dataset_id)
        table = dataset["table_name"]
        with store.transaction() as cur:
            before = {r[0] for r in cur.execute(
                "SELECT column_name FROM column_meta WHERE dataset_id = ?",
                [dataset_id]).fetchall()}
            count = column_sync.sync(cur, dataset_id, table)
            after = {n for n, _ in described(cur, table)}
            cur.execute("UPDATE datasets SET col_count = ? WHERE id = ?", [count, dataset_id])
    return {"columns": count, "added": sorted(after - before), "removed": sorted(before - after)}

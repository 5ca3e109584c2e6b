"""Kinds that change which columns a dataset has: renaming and removing columns."""

from __future__ import annotations

from typing import Any

from ..errors import Invalid
from ..store import ROW_KEY, quote_ident
from . import Plan, Statement, Table, plural, register


@register("rename_column", label="Rename Column")
def rename_column(table: Table, params: dict[str, Any]) -> Plan:
    old = table.require(params.get("old_name"))
    new = params.get("new_name")
    if not isinstance(new, str) or not new.strip():
        raise Invalid("Give the column a new name.", code="name_required")
    new = new.strip()
    if new == old:
        return Plan(sentence="", no_change=True)
    if new in table.names or new == ROW_KEY:
        raise Invalid(f"This dataset already has a column named '{new}'.", code="column_exists")

    def rename(a: str, b: str) -> Statement:
        return Statement(f"ALTER TABLE {table.ref} RENAME COLUMN {quote_ident(a)} TO {quote_ident(b)}")

    return Plan(update=[rename(old, new)], inverse=[rename(new, old)],
                params={"old_name": old, "new_name": new}, renames={old: new},
                sentence=f"Renamed '{old}' to '{new}'.")


@register("drop_columns", label="Remove Columns")
def drop_columns(table: Table, params: dict[str, Any]) -> Plan:
    names = params.get("column_names")
    if not isinstance(names, list) or not names:
        raise Invalid("Choose the columns to remove.", code="columns_required")
    chosen = list(dict.fromkeys(table.require(n) for n in names))
    listed = ", ".join(f"'{n}'" for n in chosen)
    return Plan(select=table.select(drop=chosen), params={"column_names": chosen},
                sentence=f"Removed {plural(len(chosen), 'column')}: {listed}.")

"""The dataset scope: a row filter kept per dataset, which analyses of the dataset
honour. Analysis code never filters by itself: it asks `scoped_relation` for the rows."""

from __future__ import annotations

import hashlib
import json
from datetime import datetime, timezone
from typing import Any, Mapping, Sequence

import duckdb

from ...core.conditions import compile_conditions
from ...core.errors import Invalid
from .. import ROW_KEY, Store, condition_text, quote_ident
from ..results import first_row
from ..tables import table_columns

# The fields of a condition worth keeping; anything else a caller sends is dropped.
_CONDITION_FIELDS = ("column", "op", "value", "label", "vocab", "blanks", "text_date")


def stored(store: Store, dataset_id: str) -> dict[str, Any] | None:
    """The stored scope {conditions, note, target_column}, or None without one."""
    row = store.row("SELECT conditions, note, target_column FROM dataset_scopes "
                    "WHERE dataset_id = ?", [dataset_id])
    if row is None:
        return None
    row["conditions"] = json.loads(row["conditions"])
    return row


def scoped_relation(store: Store, dataset: Mapping[str, Any], *, apply_scope: bool = True,
                    conditions: Sequence[Mapping[str, Any]] | None = None,
                    include_row_key: bool = False, ordered: bool = False,
                    lazy: bool = False) -> duckdb.DuckDBPyRelation:
    """The dataset's rows as a DuckDB relation, filtered by the stored scope (unless
    `apply_scope` is false) and by any further `conditions` of the caller. The
    visible columns only; the hidden row key is added with `include_row_key`.

    The rows come in no set order unless `ordered` asks for row-key (file) order:
    the sort would otherwise run again on every use, several times the cost of an
    aggregate, so only order-sensitive work (a seeded sample, runs of answers,
    pages of rows) should ask for it. The relation lives on the calling thread's
    cursor: build and use it on one thread.

    DuckDB materializes a relation made with bound values whole; with `lazy` the
    values are handed over as session variables instead, so the relation stays a
    query that each aggregate runs on the table (for work that aggregates the
    relation many times)."""
    table = dataset["table_name"]
    wanted: list[Mapping[str, Any]] = []
    if apply_scope:
        scope = stored(store, dataset["id"])
        if scope is not None:
            wanted.extend(scope["conditions"])
    wanted.extend(conditions or [])
    if not wanted and not ordered:
        whole = _whole(store, table, include_row_key)
        if whole is not None:
            return whole
    every = table_columns(store, table, row_key=True)
    has_key = ROW_KEY in every
    columns = {name: dtype for name, dtype in every.items() if name != ROW_KEY}
    where, params = compile_conditions(wanted, columns)
    select = [quote_ident(c) for c in columns]
    if include_row_key and has_key:
        select.insert(0, quote_ident(ROW_KEY))
    sql = f"SELECT {', '.join(select)} FROM {quote_ident(table)} WHERE {where}"
    if ordered:
        # Tables made before row keys existed keep their insertion order instead.
        sql += f" ORDER BY {quote_ident(ROW_KEY) if has_key else 'rowid'}"
    # A relation made with parameters is run and held at once, and every query on it
    # then reads that copy one thread at a time: without values to bind it stays lazy.
    if not params:
        return store.cursor().sql(sql)
    if lazy:
        return _lazy_relation(store.cursor(), sql, params)
    return store.cursor().sql(sql, params=params)


def _whole(store: Store, table: str, include_row_key: bool) -> duckdb.DuckDBPyRelation | None:
    """All the table's rows, when no condition filters them, as one relation over the
    table that lists no columns: the others are written from the table's columns, a
    statement of their own. With the row key, only where the key comes first, as on
    every table keyed on import; None where it does not."""
    cur = store.cursor()
    source = quote_ident(table)
    if not include_row_key:
        try:
            return cur.sql(f"SELECT * EXCLUDE ({quote_ident(ROW_KEY)}) FROM {source}")
        except duckdb.BinderException:
            # A table made before row keys existed has none to leave out.
            return cur.sql(f"SELECT * FROM {source}")
    rel = cur.sql(f"SELECT * FROM {source}")
    names = rel.columns
    return rel if ROW_KEY not in names or names[0] == ROW_KEY else None


def _variable(value: Any) -> str:
    """A session variable name for a bound value: the same value gets the same name,
    so concurrent relations on one cursor never see each other's values."""
    digest = hashlib.sha256(repr((type(value).__name__, value)).encode("utf-8")).hexdigest()
    return f"orven_value_{digest[:32]}"


def _lazy_relation(cur: duckdb.DuckDBPyConnection, sql: str, params: Sequence[Any]
                   ) -> duckdb.DuckDBPyRelation:
    """The query with each placeholder outside quoted names and text replaced by a
    session variable holding its value; the values are bound when the variables are set."""
    out: list[str] = []
    values = iter(params)
    quote: str | None = None
    for ch in sql:
        if quote:
            if ch == quote:
                quote = None
            out.append(ch)
        elif ch in ('"', "'"):
            quote = ch
            out.append(ch)
        elif ch == "?":
            value = next(values)
            name = _variable(value)
            cur.execute(f"SET VARIABLE {name} = ?", [value])
            out.append(f"getvariable('{name}')")
        else:
            out.append(ch)
    return cur.sql("".join(out))


def _count(store: Store, table: str, conditions: Sequence[Mapping[str, Any]],
           columns: Mapping[str, str]) -> int:
    where, params = compile_conditions(conditions, columns)
    return int(store.scalar(f"SELECT count(*) FROM {quote_ident(table)} WHERE {where}", params))


def describe(store: Store, dataset: Mapping[str, Any]) -> dict[str, Any]:
    """The scope as GET /scope answers it. A scope that no longer fits the table (a
    column it names was removed or renamed) is reported with `n` null and the reason
    in `error`, so the user sees it and can clear it."""
    table = dataset["table_name"]
    columns = table_columns(store, table)
    total = _count(store, table, [], columns)
    scope = stored(store, dataset["id"])
    reply: dict[str, Any] = {
        "active": scope is not None, "conditions": [], "description": "", "n": total,
        "total_n": total, "n_withheld": False, "total_n_withheld": False, "note": None,
        "target_column": None, "n_with_target": None, "error": None,
    }
    if scope is None:
        return reply
    conditions = scope["conditions"]
    reply.update(conditions=conditions, description=condition_text.describe(conditions),
                 note=scope["note"], target_column=scope["target_column"])
    try:
        # The kept rows, and those of them with the target, counted in the one pass.
        where, params = compile_conditions(conditions, columns)
        target = "NULL"
        if scope["target_column"]:
            with_target, more = compile_conditions(
                [*conditions, {"column": scope["target_column"], "op": "not_null"}], columns)
            target = f"count(*) FILTER (WHERE {with_target})"
            params = [*params, *more]
        n, n_with_target = first_row(store.cursor().execute(
            f"SELECT count(*) FILTER (WHERE {where}), {target} FROM {quote_ident(table)}",
            params)) or (0, None)
        reply["n"] = int(n)
        if scope["target_column"]:
            reply["n_with_target"] = int(n_with_target or 0)
    except Invalid as exc:
        reply.update(n=None, error=exc.message)
    return reply


def save(store: Store, dataset: Mapping[str, Any], conditions: Any, *, note: Any = None,
         target_column: Any = None) -> dict[str, Any]:
    """Replaces the dataset's scope. The conditions are compiled against the table
    first; anything wrong is refused and the stored scope stays as it was. An empty
    list clears the scope."""
    if not isinstance(conditions, list):
        raise Invalid("Conditions must be a list.", code="invalid_condition")
    if note is not None and not isinstance(note, str):
        raise Invalid("A scope's note must be text.", code="invalid_scope")
    if target_column is not None and not isinstance(target_column, str):
        raise Invalid("target_column must be a column name.", code="invalid_scope")
    columns = table_columns(store, dataset["table_name"])
    compile_conditions(conditions, columns)
    if target_column and target_column not in columns:
        raise Invalid(f"This dataset has no column named {target_column!r}.",
                      code="unknown_column")
    if not conditions:
        clear(store, dataset["id"])
        return describe(store, dataset)
    kept = [{k: c[k] for k in _CONDITION_FIELDS if k in c} for c in conditions]
    with store.transaction() as cur:
        cur.execute("DELETE FROM dataset_scopes WHERE dataset_id = ?", [dataset["id"]])
        cur.execute("INSERT INTO dataset_scopes (dataset_id, conditions, note, target_column, "
                    "updated_at) VALUES (?, ?, ?, ?, ?)",
                    [dataset["id"], json.dumps(kept), note or None, target_column or None,
                     datetime.now(timezone.utc)])
    return describe(store, dataset)


def clear(store: Store, dataset_id: str) -> None:
    with store.transaction() as cur:
        cur.execute("DELETE FROM dataset_scopes WHERE dataset_id = ?", [dataset_id])


def result_scope(store: Store, dataset: Mapping[str, Any]) -> dict[str, Any] | None:
    """The `scope` field a result computed on the scoped rows carries
    ({description, conditions, n, total_n, note}), or None without an active scope."""
    # Without a scope there is nothing to say, and no rows to count for it.
    if stored(store, dataset["id"]) is None:
        return None
    reply = describe(store, dataset)
    if not reply["active"]:
        return None
    return {k: reply[k] for k in ("description", "conditions", "n", "total_n", "note")}


def match_counts(store: Store, dataset: Mapping[str, Any], conditions: Any) -> dict[str, int]:
    """How many of the dataset's rows the conditions keep, out of all its rows. The
    stored scope is not applied: the builder is also where a scope is written, and
    its count must not shrink to the scope it is replacing.

    Both counts come from one statement over the table, its values bound: a relation
    made with bound values would be copied whole before it is counted."""
    if not isinstance(conditions, list):
        raise Invalid("Conditions must be a list.", code="invalid_condition")
    table = dataset["table_name"]
    where, params = compile_conditions(conditions, table_columns(store, table))
    matched, total = first_row(store.cursor().execute(
        f"SELECT count(*) FILTER (WHERE {where}), count(*) FROM {quote_ident(table)}",
        params)) or (0, 0)
    return {"matched": int(matched), "total": int(total)}

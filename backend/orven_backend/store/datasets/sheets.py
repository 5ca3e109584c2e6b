"""What the spreadsheet grid reads, and the replies to the batches it sent."""

from __future__ import annotations

import json
from datetime import datetime, timezone
from typing import Any

from ... import dtypes
from ...ops import Column, Table
from ...ops.sheet_edits import find_replace_sql, recode_sql
from .. import Store, columns, quote_ident
from ..columns.encoded_copies import stored_codes
from ..results import first_row
from ..tables import described, page


def helper_columns(store: Store, dataset_id: str) -> list[str]:
    """The columns ORVEN wrote (encoded copies and the like), not the user's data."""
    return [c["column_name"] for c in columns.list_columns(store, dataset_id) if c["orven_written"]]


def _boolean_labels(store: Store, dataset_id: str, dtypes: dict[str, str]) -> dict[str, dict[str, str]]:
    found: dict[str, dict[str, str]] = {}
    flags = {column for column, dtype in dtypes.items() if dtype.upper().startswith("BOOL")}
    if not flags:
        # Only yes/no columns' labels are read here: a table without one has none to
        # read, and every chat answer and page of the grid spares the statement.
        return found
    for column, labels in columns.value_labels(store, dataset_id).items():
        if column not in flags:
            continue
        lowered = {str(k).strip().lower(): v for k, v in labels.items()}
        true = lowered.get("true", lowered.get("1"))
        false = lowered.get("false", lowered.get("0"))
        if true is not None and false is not None:
            found[column] = {"true": true, "false": false}
    return found


# The labels a yes/no column shows for true and false, where the dataset names them.
boolean_labels = _boolean_labels


def rows_payload(store: Store, dataset: dict[str, Any], offset: int, limit: int) -> dict[str, Any]:
    got = page(store, dataset, offset=offset, limit=limit)
    return {**got, "dataset_id": dataset["id"], "dataset_name": dataset["display_name"],
            "boolean_labels": _boolean_labels(store, dataset["id"], got["dtypes"]),
            "helper_columns": helper_columns(store, dataset["id"]),
            "helper_columns_unknown": [], "data_version": int(dataset["data_version"])}


def table_info(store: Store, dataset: dict[str, Any]) -> Table:
    found = described(store.cursor(), dataset["table_name"])
    return Table(name=dataset["table_name"], columns=tuple(Column(n, t) for n, t in found),
                 next_key=int(dataset["next_row_key"] or 0))


def text_columns(table: Table, helpers: list[str]) -> list[str]:
    return [c.name for c in table.columns
            if dtypes.is_varchar(c.dtype) and c.name not in helpers]


def find_counts(store: Store, dataset: dict[str, Any], names: list[str], find: str,
                replace: str, match_case: bool, whole_cell: bool) -> dict[str, int]:
    """How many cells of each column the replacement would change (columns without
    any left out); the same condition the operation uses."""
    counts: dict[str, int] = {}
    cur = store.cursor()
    for name in names:
        match, _new, bound = find_replace_sql(name, find, replace, match_case, whole_cell)
        n = first_row(cur.execute(f"SELECT count(*) FROM {quote_ident(dataset['table_name'])} WHERE {match}",
                                  list(bound)))[0]
        if n:
            counts[name] = int(n)
    return counts


def recode_count(store: Store, dataset: dict[str, Any], table: Table, column: str,
                 mapping: list[list[Any]], unmatched: str) -> int:
    match, _new, bound = recode_sql(table, column, mapping, unmatched)
    return int(first_row(store.cursor().execute(
        f"SELECT count(*) FROM {quote_ident(dataset['table_name'])} WHERE {match}",
        list(bound)))[0])


def unmapped(store: Store, dataset: dict[str, Any]) -> dict[str, int]:
    """Per encoded column, how many distinct values have no code."""
    codes, _unreadable = stored_codes(store, dataset["id"])
    cur = store.cursor()
    found: dict[str, int] = {}
    for column, pairs in sorted(codes.items()):
        known = [str(p[0]) for p in pairs]
        c = quote_ident(column)
        n = first_row(cur.execute(
            f"SELECT count(DISTINCT CAST({c} AS VARCHAR)) FROM {quote_ident(dataset['table_name'])} "
            f"WHERE {c} IS NOT NULL AND NOT list_contains(CAST(? AS VARCHAR[]), CAST({c} AS VARCHAR))",
            [known]))[0]
        found[column] = int(n)
    return found


# -- batches already applied ------------------------------------------------------------

def batch_reply(store: Store, dataset_id: str, batch_id: str) -> dict[str, Any] | None:
    raw = store.scalar("SELECT reply FROM sheet_batches WHERE dataset_id = ? AND batch_id = ?",
                       [dataset_id, batch_id])
    return json.loads(raw) if raw else None


def keep_batch_reply(store: Store, dataset_id: str, batch_id: str, reply: dict[str, Any]) -> None:
    with store.transaction() as cur:
        cur.execute("INSERT INTO sheet_batches VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
                    [dataset_id, batch_id, json.dumps(reply, default=str),
                     datetime.now(timezone.utc)])

"""Chat's search index: one vector per indexed row of a dataset's version, made by the
local engine's embedding model, and the rows nearest to a question's vector by cosine
similarity, worked out in DuckDB."""

from __future__ import annotations

from typing import Any, Mapping, Sequence

from ..core.conditions import compile_conditions
from ..sql import ROW_KEY, quote_ident
from ..store import Store
from ..store.results import first_row
from . import sql as chat_sql
from .sql import _columns, scope_conditions, shown_columns


def _version(dataset: Mapping[str, Any]) -> str:
    return str(dataset.get("data_version") or "")


def documents(store: Store, dataset: Mapping[str, Any], limit: int) -> list[tuple[int, str]]:
    """(row key, text) of the first `limit` rows in file order: each filled cell as
    "column: value", so that numbers and names alike can be found."""
    cols = list(shown_columns(store, dataset))
    if not cols:
        return []
    pieces = ", ".join(f"CASE WHEN {quote_ident(c)} IS NULL THEN NULL ELSE ? || ': ' || "
                       f"CAST({quote_ident(c)} AS VARCHAR) END" for c in cols)
    sql = (f"SELECT {quote_ident(ROW_KEY)}, concat_ws('; ', {pieces}) "
           f"FROM {quote_ident(dataset['table_name'])} ORDER BY {quote_ident(ROW_KEY)} LIMIT ?")
    rows = store.cursor().execute(sql, [*cols, int(limit)]).fetchall()
    return [(int(k), str(t or "")) for k, t in rows]


def indexed(store: Store, dataset: Mapping[str, Any], model: str) -> int:
    """How many rows of the dataset's current version the model has indexed."""
    found = first_row(store.cursor().execute(
        "SELECT count(*) FROM chat_row_vectors WHERE dataset_id = ? AND data_version = ? "
        "AND model = ?", [dataset["id"], _version(dataset), model]))
    return int(found[0]) if found else 0


def put(store: Store, dataset: Mapping[str, Any], model: str,
        items: Sequence[tuple[int, Sequence[float]]], *, first: bool) -> None:
    """Adds a batch of vectors; the first batch of a build drops the dataset's old ones."""
    with store.transaction() as cur:
        if first:
            cur.execute("DELETE FROM chat_row_vectors WHERE dataset_id = ?", [dataset["id"]])
        if items:
            cur.executemany("INSERT INTO chat_row_vectors VALUES (?, ?, ?, ?, ?)",
                            [[dataset["id"], _version(dataset), model, key, list(vec)]
                             for key, vec in items])


def nearest(store: Store, dataset: Mapping[str, Any], model: str, vector: Sequence[float],
            top_k: int) -> dict[str, Any]:
    """The `top_k` indexed rows most similar to the vector, inside the dataset's scope,
    with their similarity as `_score`."""
    where, params = compile_conditions(scope_conditions(store, dataset), _columns(store, dataset))
    cols = shown_columns(store, dataset)
    items = ", ".join(f"__orven_t.{quote_ident(c)}" for c in cols)
    sql = (f"SELECT __orven_t.{quote_ident(ROW_KEY)} AS __orven_row_id, {items}, "
           "list_cosine_similarity(__orven_v.vec, CAST(? AS FLOAT[])) AS __orven_score "
           f"FROM chat_row_vectors __orven_v JOIN (SELECT * FROM {quote_ident(dataset['table_name'])} "
           f"WHERE {where}) __orven_t ON __orven_t.{quote_ident(ROW_KEY)} = __orven_v.row_key "
           "WHERE __orven_v.dataset_id = ? AND __orven_v.data_version = ? AND __orven_v.model = ? "
           "ORDER BY __orven_score DESC NULLS LAST, __orven_row_id LIMIT ?")
    found = store.cursor().execute(sql, [list(vector), *params, dataset["id"],
                                         _version(dataset), model, int(top_k)]).fetchall()
    rows = [chat_sql.cited(list(cols), r) for r in found]
    return {"rows": rows, "columns": list(cols), "retrieval": "semantic"}

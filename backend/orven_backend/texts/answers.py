"""Text answers as the text-analysis routes read them: which columns hold free text,
which hold dates, and a column's non-empty answers (a seeded sample above a limit)
with their row keys, survey weights and date buckets; the user's themes and tags."""

from __future__ import annotations

import uuid
from datetime import datetime, timezone
from typing import Any

from ..analysis import quality
from ..core.conditions import compile_conditions
from ..core.errors import Conflict, Invalid, NotFound
from ..sql import ROW_KEY, quote_ident
from ..store import Store
from ..store.datasets import agreements
from ..store.datasets.scopes import stored as stored_scope
from ..store.results import first_row
from ..store.stats.forecast_series import date_sql
from ..store.tables import described

# A column is free text when its answers average more than this many words and more
# than this share of them differ.
TEXT_MIN_WORDS = 3.0
TEXT_MIN_UNIQUE = 0.5
SEED = 0
FREQS = ("week", "month", "quarter", "year")

_WORDS = "len(regexp_split_to_array(trim({v}), '\\s+'))"


def _present(v: str) -> str:
    return f"{v} IS NOT NULL AND trim({v}) <> ''"


def text_columns(store: Store, dataset: dict[str, Any]) -> list[dict[str, Any]]:
    cols = [n for n, t in described(store.cursor(), dataset["table_name"])
            if quality.column_kind(t) == "categorical"]
    if not cols:
        return []
    parts = []
    for name in cols:
        v = quote_ident(name)
        parts += [f"count(*) FILTER (WHERE {_present(v)})",
                  f"avg({_WORDS.format(v=v)}) FILTER (WHERE {_present(v)})",
                  f"count(DISTINCT {v}) FILTER (WHERE {_present(v)})"]
    found = first_row(store.cursor().execute(
        f"SELECT {', '.join(parts)} FROM {quote_ident(dataset['table_name'])}"))
    out = []
    for i, name in enumerate(cols):
        n, words, distinct = found[3 * i: 3 * i + 3]
        if not n:
            continue
        unique = int(distinct) / int(n)
        if float(words) > TEXT_MIN_WORDS and unique > TEXT_MIN_UNIQUE:
            out.append({"name": name, "avg_words": float(words), "unique_ratio": unique,
                        "responses": int(n)})
    return out


def date_columns(store: Store, dataset: dict[str, Any]) -> list[str]:
    return [n for n, t in described(store.cursor(), dataset["table_name"])
            if quality.column_kind(t) == "temporal"]


def _column_type(store: Store, dataset: dict[str, Any], column: str) -> str:
    dtypes = dict(described(store.cursor(), dataset["table_name"]))
    if column not in dtypes:
        raise Invalid(f"This dataset has no column named '{column}'.", code="column_not_found")
    return dtypes[column]


def check_text_column(store: Store, dataset: dict[str, Any], column: str) -> None:
    if quality.column_kind(_column_type(store, dataset, column)) != "categorical":
        raise Invalid(f"'{column}' does not hold text.", code="not_text")


def weight_column(store: Store, dataset: dict[str, Any]) -> tuple[str | None, str | None]:
    """The declared survey weight and, when it cannot be used, why."""
    agreement = agreements.get(store, dataset["id"])
    name = agreement.get("weight_column") if agreement else None
    if not name:
        return None, None
    dtypes = dict(described(store.cursor(), dataset["table_name"]))
    if name not in dtypes:
        return name, (f'Declared weight variable "{name}" is no longer a column of this '
                      "dataset. Numbers above are unweighted.")
    if quality.column_kind(dtypes[name]) != "numeric":
        return name, (f'Declared weight variable "{name}" does not hold numbers. Numbers '
                      "above are unweighted.")
    return name, None


def answers(store: Store, dataset: dict[str, Any], column: str, *, limit: int,
            weight: str | None = None, date_column: str | None = None,
            freq: str | None = None) -> dict[str, Any]:
    """The column's non-empty answers in file order: row keys, texts, weights (when a
    weight column is named) and date buckets (when a date column is named; answers
    without a date are left out). Above `limit` answers a sample of `limit`, the same
    rows for the same data."""
    check_text_column(store, dataset, column)
    table = quote_ident(dataset["table_name"])
    key = quote_ident(ROW_KEY)
    v = quote_ident(column)
    select = [key, v, f"CAST({quote_ident(weight)} AS DOUBLE)" if weight else "NULL"]
    where = _present(v)
    params: list[Any] = []
    if date_column:
        # Typed dates, or text the date detection reads as dates.
        d = date_sql(store, dataset, date_column)
        if freq not in FREQS:
            raise Invalid(f"freq must be one of {', '.join(FREQS)}.", code="invalid_freq")
        select.append(f"CAST(date_trunc('{freq}', {d}) AS DATE)")
        where += f" AND {d} IS NOT NULL"
    else:
        select.append("NULL")
    cur = store.cursor()
    total = int(first_row(cur.execute(f"SELECT count(*) FROM {table} WHERE {where}", params))[0])
    source = f"SELECT * FROM {table} WHERE {where}"
    if total > limit:
        source += f" ORDER BY hash({key}, CAST({SEED} AS BIGINT)), {key} LIMIT {int(limit)}"
    rows = cur.execute(f"SELECT {', '.join(select)} FROM ({source}) ORDER BY {key}",
                       params).fetchall()
    return {"total": total, "sampled": total > limit, "seed": SEED,
            "keys": [r[0] for r in rows], "texts": [r[1] for r in rows],
            "weights": [r[2] for r in rows], "periods": [r[3] for r in rows]}


# -- the user's themes -----------------------------------------------------------------

MAX_THEME_NAME = 100
MAX_DEFINITION = 1_000


def themes(store: Store, dataset_id: str) -> list[dict[str, Any]]:
    return store.rows("SELECT id, name, definition FROM text_themes WHERE dataset_id = ? "
                      "ORDER BY created_at, id", [dataset_id])


def add_theme(store: Store, dataset_id: str, name: Any, definition: Any) -> dict[str, Any]:
    name = name.strip() if isinstance(name, str) else ""
    if not name:
        raise Invalid("Give the theme a name.", code="theme_name_required")
    if len(name) > MAX_THEME_NAME:
        raise Invalid(f"A theme name has at most {MAX_THEME_NAME} characters.",
                      code="theme_name_too_long")
    definition = definition.strip() if isinstance(definition, str) and definition.strip() else None
    if definition is not None and len(definition) > MAX_DEFINITION:
        raise Invalid(f"A definition has at most {MAX_DEFINITION} characters.",
                      code="definition_too_long")
    theme = {"id": uuid.uuid4().hex, "name": name, "definition": definition}
    with store.transaction() as cur:
        taken = first_row(cur.execute("SELECT count(*) FROM text_themes WHERE dataset_id = ? AND "
                                      "lower(name) = lower(?)", [dataset_id, name]))[0]
        if taken:
            raise Conflict(f"A theme named {name!r} exists already.", code="theme_exists")
        cur.execute("INSERT INTO text_themes VALUES (?, ?, ?, ?, ?)",
                    [theme["id"], dataset_id, name, definition, datetime.now(timezone.utc)])
    return theme


def delete_theme(store: Store, dataset_id: str, theme_id: str) -> None:
    with store.transaction() as cur:
        found = first_row(cur.execute("SELECT count(*) FROM text_themes WHERE dataset_id = ? AND id = ?",
                                      [dataset_id, theme_id]))[0]
        if not found:
            raise NotFound("This dataset has no such theme.", code="theme_not_found")
        cur.execute("DELETE FROM text_theme_tags WHERE dataset_id = ? AND theme_id = ?",
                    [dataset_id, theme_id])
        cur.execute("DELETE FROM text_themes WHERE id = ?", [theme_id])


def set_tag(store: Store, dataset: dict[str, Any], column: str, row_key: int, theme_id: str,
            tagged: bool) -> None:
    """Tags (or untags) one answer with a theme; the answer must be a non-empty text of
    the column and the theme one of the dataset's."""
    check_text_column(store, dataset, column)
    v = quote_ident(column)
    with store.transaction() as cur:
        if not first_row(cur.execute("SELECT count(*) FROM text_themes WHERE dataset_id = ? AND id = ?",
                                     [dataset["id"], theme_id]))[0]:
            raise NotFound("This dataset has no such theme.", code="theme_not_found")
        if tagged and not first_row(cur.execute(
                f"SELECT count(*) FROM {quote_ident(dataset['table_name'])} "
                f"WHERE {quote_ident(ROW_KEY)} = ? AND {_present(v)}", [row_key]))[0]:
            raise NotFound("No response of this column is at that row.", code="row_not_found")
        if tagged:
            key = [dataset["id"], column, row_key, theme_id]
            cur.execute("INSERT INTO text_theme_tags SELECT ?, ?, ?, ?, ? WHERE NOT EXISTS "
                        "(SELECT 1 FROM text_theme_tags WHERE dataset_id = ? AND column_name = ? "
                        "AND row_key = ? AND theme_id = ?)",
                        [*key, datetime.now(timezone.utc), *key])
        else:
            cur.execute("DELETE FROM text_theme_tags WHERE dataset_id = ? AND column_name = ? "
                        "AND row_key = ? AND theme_id = ?",
                        [dataset["id"], column, row_key, theme_id])


def _scope_where(store: Store, dataset: dict[str, Any]) -> tuple[str, list[Any], str | None]:
    scope = stored_scope(store, dataset["id"])
    if scope is None or not scope["conditions"]:
        return "true", [], None
    columns = dict(described(store.cursor(), dataset["table_name"]))
    where, params = compile_conditions(scope["conditions"], columns)
    return where, params, "Only responses in the rows this dataset's scope keeps are counted."


def responses(store: Store, dataset: dict[str, Any], column: str, limit: int) -> dict[str, Any]:
    """The first `limit` non-empty answers in file order (inside the dataset's scope)
    with the themes each carries."""
    check_text_column(store, dataset, column)
    v = quote_ident(column)
    table = quote_ident(dataset["table_name"])
    key = quote_ident(ROW_KEY)
    where, params, note = _scope_where(store, dataset)
    cur = store.cursor()
    base = f"FROM {table} WHERE ({where}) AND {_present(v)}"
    total = int(first_row(cur.execute(f"SELECT count(*) {base}", params))[0])
    rows = cur.execute(f"SELECT {key}, {v} {base} ORDER BY {key} LIMIT ?",
                       [*params, int(limit)]).fetchall()
    tags: dict[int, list[str]] = {}
    if rows:
        for row_key, theme in cur.execute(
                "SELECT row_key, theme_id FROM text_theme_tags WHERE dataset_id = ? AND "
                "column_name = ? AND row_key BETWEEN ? AND ? ORDER BY tagged_at",
                [dataset["id"], column, rows[0][0], rows[-1][0]]).fetchall():
            tags.setdefault(int(row_key), []).append(theme)
    return {"responses": [{"row_index": int(k), "text": t, "theme_ids": tags.get(int(k), [])}
                          for k, t in rows],
            "total_response_count": total, "shown_response_count": len(rows),
            "scope_note": note}


def theme_counts(store: Store, dataset: dict[str, Any], column: str,
                 weight: str | None, quotes: int) -> dict[str, Any]:
    """Per theme: tagged answers (inside the scope, still non-empty), their summed
    weight, and the first few texts; with the answers' total count and weight."""
    check_text_column(store, dataset, column)
    v = quote_ident(column)
    table = quote_ident(dataset["table_name"])
    key = quote_ident(ROW_KEY)
    w = f"CAST({quote_ident(weight)} AS DOUBLE)" if weight else "NULL"
    where, params, note = _scope_where(store, dataset)
    cur = store.cursor()
    answers_sql = (f"SELECT {key} AS row_key, {v} AS text, {w} AS w FROM {table} "
                   f"WHERE ({where}) AND {_present(v)}")
    total, total_w, bad_w = first_row(cur.execute(
        f"SELECT count(*), sum(w), count(*) FILTER (WHERE w IS NULL OR NOT isfinite(w) OR w <= 0) "
        f"FROM ({answers_sql})", params))
    per = cur.execute(
        f"SELECT t.theme_id, count(*), sum(a.w), list(a.text ORDER BY a.row_key)[1:{int(quotes)}] "
        f"FROM text_theme_tags t JOIN ({answers_sql}) a ON a.row_key = t.row_key "
        "WHERE t.dataset_id = ? AND t.column_name = ? GROUP BY t.theme_id",
        [*params, dataset["id"], column]).fetchall()
    tagged = int(first_row(cur.execute(
        f"SELECT count(DISTINCT t.row_key) FROM text_theme_tags t JOIN ({answers_sql}) a "
        "ON a.row_key = t.row_key WHERE t.dataset_id = ? AND t.column_name = ?",
        [*params, dataset["id"], column]))[0])
    return {"total": int(total), "total_weight": total_w, "bad_weights": int(bad_w or 0),
            "tagged": tagged, "scope_note": note,
            "themes": {r[0]: {"count": int(r[1]), "weight": r[2], "quotes": list(r[3] or [])}
                       for r in per}}


"""Reshaping a dataset into a new one: columns per period into rows, rows
per name into columns (PIVOT), one row per key (GROUP BY), and two datasets merged
(joins or stacking). Each builds one keyed SELECT that DuckDB runs itself; a preview
reads its first rows, a write imports it as a NEW dataset whose history starts with
a step naming where it came from. The source datasets never change."""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from typing import Any

import duckdb

from ... import dtypes
from ...core.errors import Conflict, Invalid
from ...core.reserved import refuse_internal
from .. import ROW_KEY, Store, quote_ident
from ..projects import journal
from ..tables import described
from . import importer

KEY = quote_ident(ROW_KEY)
PREVIEW_ROWS = 20
MAX_PIVOT_COLUMNS = 2000
SUMMARIES = ("mean", "sum", "min", "max", "median", "first", "last", "count", "count_distinct")
is_numeric = dtypes.is_number


@dataclass
class Built:
    """A keyed SELECT of the new dataset's rows and what the reply says about it."""

    sql: str
    params: list[Any] = field(default_factory=list)
    facts: dict[str, Any] = field(default_factory=dict)
    # Text columns holding only a few different values (see importer.Query).
    few_values: tuple[str, ...] = ()
    # A bound on the new rows' keys read from the source (see importer.Query).
    next_key_sql: str | None = None
    next_key_params: list[Any] = field(default_factory=list)


def columns_of(store: Store, dataset: dict[str, Any]) -> list[tuple[str, str]]:
    return described(store.cursor(), dataset["table_name"])


def _require(have: list[tuple[str, str]], names: Any, what: str, *, at_least: int = 1) -> list[str]:
    if isinstance(names, str):
        names = [names]
    if not isinstance(names, list) or len(names) < at_least or \
            not all(isinstance(n, str) for n in names):
        raise Invalid(f"Choose {what}.", code="columns_required", detail={"what": what})
    known = {n for n, _ in have}
    for n in names:
        if n not in known:
            raise Invalid(f"This dataset has no column named '{n}'.", code="column_not_found",
                          detail={"column": n})
    if len(set(names)) != len(names):
        raise Invalid(f"A column is chosen twice among {what}.", code="columns_repeated")
    return list(names)


def _plain(value: Any) -> Any:
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    return str(value)


def preview(store: Store, built: Built, rows: int = PREVIEW_ROWS) -> dict[str, Any]:
    cur = store.cursor()
    result = cur.execute(f"SELECT * EXCLUDE ({KEY}) FROM ({built.sql}) AS __orven_r ORDER BY {KEY} "
                         f"LIMIT {int(rows)}", built.params)
    names = [d[0] for d in result.description]
    got = result.fetchall()
    total = cur.execute(f"SELECT count(*) FROM ({built.sql}) AS __orven_r", built.params).fetchall()[0][0]
    return {"columns": names, "rows": [[_plain(v) for v in r] for r in got],
            "row_count": int(total), "col_count": len(names), **built.facts}


def write(store: Store, source: dict[str, Any], built: Built, name: Any, *, op: str,
          how: str, extra_sources: list[dict[str, Any]] | None = None) -> dict[str, Any]:
    """Imports the rows as a new dataset of the source's project."""
    if not isinstance(name, str) or not name.strip():
        raise Invalid("Name the new dataset.", code="name_required")
    name = name.strip()
    if store.rows("SELECT id FROM datasets WHERE project_id = ? AND display_name = ?",
                  [source["project_id"], name]):
        raise Conflict(f"This project already has a dataset named '{name}'.",
                       code="dataset_exists", detail={"name": name})
    rows = importer.Query(built.sql, built.params, keyed=True, few_values=built.few_values,
                          next_key_sql=built.next_key_sql,
                          next_key_params=built.next_key_params)

    def lineage(cur: duckdb.DuckDBPyConnection, made_id: str) -> None:
        cur.execute("UPDATE datasets SET derived_from = ? WHERE id = ?", [source["id"], made_id])
        cur.execute("UPDATE dataset_ops SET params = ? WHERE dataset_id = ? AND is_base",
                    [json.dumps({"from": [source["id"], *[d["id"] for d in extra_sources or []]],
                                 "how": how}), made_id])
        journal.record(cur, source["project_id"], "dataset_edit", f"{how}: {name}.",
                       dataset_name=name, link="/files")

    made = importer.import_table(store, source["project_id"], name, rows, actor="user",
                                 actor_label=how, base_op=op, then=lineage)
    return {"dataset_id": made["id"], "new_name": name, "name": name,
            "row_count": made["row_count"], "col_count": made["col_count"], **built.facts}


# -- columns per period into rows ---------------------------------------------------

def wide_to_long(have: list[tuple[str, str]], table: str, id_columns: Any, measures: Any,
                 periods: Any, period_name: Any) -> Built:
    """measures: [{measure, columns}] with one column per period, in the order of
    `periods`. One row per source row and period, in source order, then period order;
    empty cells stay as rows (as a melt keeps them)."""
    ids = _require(have, id_columns, "the columns that identify each row")
    if not isinstance(measures, list) or not measures:
        raise Invalid("Choose the columns that hold one value per period.",
                      code="columns_required")
    types = dict(have)
    labels = [str(p).strip() for p in periods] if isinstance(periods, list) else []
    period = (period_name or "period").strip() if isinstance(period_name, str) else "period"
    names_out: list[str] = []
    groups: list[list[str]] = []
    for m in measures:
        if not isinstance(m, dict):
            raise Invalid("Each measure lists its columns.", code="invalid_measure")
        cols = _require(have, m.get("columns"), "the columns of each measure")
        groups.append(cols)
        measure = m.get("measure")
        names_out.append(measure.strip() if isinstance(measure, str) and measure.strip()
                         else "value")
    n = len(groups[0])
    if any(len(g) != n for g in groups):
        raise Invalid("Every measure needs one column per period.", code="invalid_measure")
    if not labels:
        labels = groups[0]
    if len(labels) != n or len(set(labels)) != n or any(not p for p in labels):
        raise Invalid("Give each period a different label.", code="invalid_periods")
    used = [c for g in groups for c in g]
    if set(used) & set(ids) or len(set(used)) != len(used):
        raise Invalid("A column cannot both identify rows and hold a period's value.",
                      code="columns_overlap")
    out_names = [*ids, period, *names_out]
    refuse_internal(out_names)
    if len({n.lower() for n in out_names}) != len(out_names):
        raise Invalid("The new column names must differ from each other and from the "
                      "identifying columns.", code="column_exists")
    # The rows crossed with a small table of the periods, each measure taking the
    # period's column: the period's place and label come as one value per batch of
    # rows, cheaper to build and to store than a list unnested row by row.
    pos, label = quote_ident("__orven_period_pos"), quote_ident("__orven_period_label")
    picks = []
    for gi, g in enumerate(groups):
        same_type = len({types[c] for c in g}) == 1
        branches = " ".join(
            f"WHEN {pi} THEN " + (f"s.{quote_ident(c)}" if same_type
                                  else f"CAST(s.{quote_ident(c)} AS VARCHAR)")
            for pi, c in enumerate(g))
        picks.append(f"CASE p.{pos} {branches} END AS {quote_ident(names_out[gi])}")
    select = ", ".join(
        # Each source row's key times the number of periods, plus the period's place:
        # unique and in order without sorting the rows.
        [f"CAST(s.{KEY} * {n} + p.{pos} AS BIGINT) AS {KEY}",
         *(f"s.{quote_ident(c)}" for c in ids), f"p.{label} AS {quote_ident(period)}", *picks])
    periods_sql = ", ".join(f"({pi}, CAST(? AS VARCHAR))" for pi in range(n))
    # Every key the source ever held is below its next row key, which never goes down;
    # read after the rows were written, that key times n is past every new key, without
    # a pass over n times as many rows as the source has.
    return Built(f"SELECT {select} FROM {quote_ident(table)} AS s CROSS JOIN "
                 f"(VALUES {periods_sql}) AS p({pos}, {label})", list(labels),
                 {"period_name": period, "periods": labels}, few_values=(period,),
                 next_key_sql=f"SELECT max(next_row_key) * {n} FROM datasets "
                              f"WHERE table_name = ?", next_key_params=[table])


# -- rows per name into columns -----------------------------------------------------

COLLISION_POLICIES = ("refuse", "first", "last", "mean")


def long_to_wide(store: Store, have: list[tuple[str, str]], table: str, index_cols: Any,
                 names_from: Any, values_from: Any, policy: Any) -> Built:
    """One row per identifier; each value of `names_from` becomes a column holding
    `values_from`. With several value columns each becomes one column per name,
    named "<name>_<value column>"."""
    index = _require(have, index_cols, "the columns that identify each row")
    names = _require(have, names_from, "the column whose values become columns")[0]
    values_list = _require(have, values_from, "the column that holds the values")
    if len({*index, names, *values_list}) != len(index) + 1 + len(values_list):
        raise Invalid("Choose different columns for the rows, the new columns and the values.",
                      code="columns_overlap")
    if policy not in COLLISION_POLICIES:
        raise Invalid("Choose how to resolve repeated cells: refuse, first, last or mean.",
                      code="invalid_policy")
    t = quote_ident(table)
    group = ", ".join(quote_ident(c) for c in [*index, names])
    cur = store.cursor()
    collisions, colliding_cells = cur.execute(
        f"SELECT count(*), coalesce(sum(__orven_n), 0) FROM (SELECT count(*) AS __orven_n FROM {t} "
        f"GROUP BY {group} HAVING count(*) > 1)").fetchall()[0]
    if collisions and policy == "refuse":
        raise Invalid(f"{collisions:,} cell(s) would receive more than one value: "
                      f"{int(colliding_cells):,} rows share their identifiers and "
                      f"'{names}'. Choose how to resolve it.", code="pivot_collision",
                      detail={"collisions": int(collisions)})
    distinct = cur.execute(f"SELECT count(DISTINCT {quote_ident(names)}) FROM {t}").fetchall()[0][0]
    if distinct * len(values_list) > MAX_PIVOT_COLUMNS:
        raise Invalid(f"'{names}' has {distinct:,} different values; at most "
                      f"{MAX_PIVOT_COLUMNS:,} columns can be made.", code="too_many_columns")
    existing = {str(v) for (v,) in cur.execute(
        f"SELECT DISTINCT CAST({quote_ident(names)} AS VARCHAR) FROM {t}").fetchall()}
    made = existing if len(values_list) == 1 else {f"{e}_{v}" for e in existing
                                                   for v in values_list}
    if made & set(index):
        raise Conflict(f"A value of '{names}' is also the name of an identifying column.",
                       code="column_exists")
    if policy == "mean":
        for values in values_list:
            if not is_numeric(dict(have)[values]):
                raise Invalid(f"'{values}' is not a number column, so it cannot be averaged.",
                              code="not_numeric")

    def agg(values: str) -> str:
        v = quote_ident(values)
        how = {"mean": f"avg({v})", "last": f"arg_max({v}, {KEY})"}.get(
            policy, f"arg_min({v}, {KEY})")
        return how if len(values_list) == 1 else f"{how} AS {v}"
    idx = ", ".join(quote_ident(c) for c in index)
    join = " AND ".join(f"p.{quote_ident(c)} IS NOT DISTINCT FROM o.{quote_ident(c)}"
                        for c in index)
    carried = ", ".join(quote_ident(v) for v in values_list)
    pivot = (f"PIVOT (SELECT {KEY}, {idx}, CAST({quote_ident(names)} AS VARCHAR) AS "
             f"{quote_ident(names)}, {carried} FROM {t}) ON {quote_ident(names)} "
             f"USING {', '.join(agg(v) for v in values_list)} GROUP BY {idx}")
    first = f"(SELECT {idx}, min({KEY}) AS {quote_ident('__orven_first')} FROM {t} GROUP BY {idx})"
    # Each new row is keyed by its first source row's key: unique, in order, no sort.
    sql = (f"SELECT o.{quote_ident('__orven_first')} AS {KEY}, p.* FROM ({pivot}) AS p JOIN {first} AS o ON "
           f"{join}")
    return Built(sql, [], {"collisions": int(collisions), "collision_policy": policy,
                           "index_cols": index})


# -- one row per key ------------------------------------------------------------------

def default_summary(dtype: str) -> str:
    return "mean" if is_numeric(dtype) else "first"


def summary_options(dtype: str) -> list[str]:
    if is_numeric(dtype):
        return list(SUMMARIES)
    return ["first", "last", "min", "max", "count", "count_distinct"]


def _aggregate(how: str, column: str) -> str:
    c = quote_ident(column)
    return {"mean": f"avg({c})", "sum": f"sum({c})", "min": f"min({c})", "max": f"max({c})",
            "median": f"median({c})", "first": f"arg_min({c}, {KEY})",
            "last": f"arg_max({c}, {KEY})", "count": f"count({c})",
            "count_distinct": f"count(DISTINCT {c})"}[how]


def blank_key(column: str, dtype: str) -> str:
    c = quote_ident(column)
    return f"({c} IS NULL)" if is_numeric(dtype) else \
        f"({c} IS NULL OR trim(CAST({c} AS VARCHAR)) = '')"


def summarise(store: Store, have: list[tuple[str, str]], table: str, keys: Any,
              summaries: Any, count_rows: bool, count_name: str = "rows_per_key") -> Built:
    """GROUP BY the keys; each other column by its summary (by default the mean of a
    number, the first recorded value otherwise; `first` and `last` by row order).
    Rows with a blank key are left out and counted. One row per key in the order the
    keys first appear."""
    key_cols = _require(have, keys, "the key column(s)")
    types = dict(have)
    chosen = summaries if isinstance(summaries, dict) else {}
    # Fixed-size summaries are aggregated (DuckDB spills them to disk when they do not
    # fit); the first and last values are read back from the group's first and last
    # rows by key, so no text is held per group while grouping.
    aggregated: list[str] = []
    selected: list[str] = []
    first_cols: list[str] = []
    last_cols: list[str] = []
    for name, dtype in have:
        if name in key_cols:
            continue
        how = chosen.get(name, default_summary(dtype))
        if how in (None, "drop", "omit"):
            continue
        if how not in summary_options(dtype):
            raise Invalid(f"'{name}' cannot be summarised by '{how}'.", code="invalid_summary",
                          detail={"column": name})
        if how == "first":
            first_cols.append(name)
            selected.append(f"f.{quote_ident(name)} AS {quote_ident(name)}")
        elif how == "last":
            last_cols.append(name)
            selected.append(f"l.{quote_ident(name)} AS {quote_ident(name)}")
        else:
            aggregated.append(f"{_aggregate(how, name)} AS {quote_ident(name)}")
            selected.append(f"g.{quote_ident(name)} AS {quote_ident(name)}")
    if count_rows:
        if count_name in types:
            raise Invalid(f"This dataset already has a column named '{count_name}'.",
                          code="column_exists")
        aggregated.append(f"count(*) AS {quote_ident(count_name)}")
        selected.append(f"g.{quote_ident(count_name)} AS {quote_ident(count_name)}")
    keys_sql = ", ".join(quote_ident(k) for k in key_cols)
    blank = " OR ".join(blank_key(k, types[k]) for k in key_cols)
    t = quote_ident(table)
    blank_rows, rows_in = store.cursor().execute(
        f"SELECT count(*) FILTER (WHERE {blank}), count(*) FROM {t}").fetchall()[0]
    first, last = quote_ident("__orven_first"), quote_ident("__orven_last")
    grouped = (f"SELECT min({KEY}) AS {first}"
               + (f", max({KEY}) AS {last}" if last_cols else "") + f", {keys_sql}"
               + "".join(f", {i}" for i in aggregated)
               + f" FROM {t} WHERE NOT ({blank}) GROUP BY {keys_sql}")
    items = [f"g.{first} AS {KEY}", *(f"g.{quote_ident(k)}" for k in key_cols), *selected]

    def rows_at(which: str, cols: list[str]) -> str:
        # Only the groups' own rows, found by key, so the join never holds the table.
        picked = "".join(f", {quote_ident(c)}" for c in cols)
        return f"(SELECT {KEY}{picked} FROM {t} WHERE {KEY} IN (SELECT {which} FROM g))"

    # A side with no column to read back is left out: each is a pass over the table.
    sql = (f"WITH g AS ({grouped}) SELECT {', '.join(items)} FROM g"
           + (f" LEFT JOIN {rows_at(first, first_cols)} AS f ON f.{KEY} = g.{first}"
              if first_cols else "")
           + (f" LEFT JOIN {rows_at(last, last_cols)} AS l ON l.{KEY} = g.{last}"
              if last_cols else ""))
    return Built(sql, [], {"rows_in": int(rows_in), "blank_key_rows": int(blank_rows),
                           "keys": key_cols})


# -- several answers in one cell ------------------------------------------------------

MAX_OPTIONS = 200


def split_multiselect(store: Store, have: list[tuple[str, str]], table: str, column: Any,
                      delimiter: Any) -> Built:
    """Every column as it is, plus one yes/no column per option found in `column`
    (cells split on `delimiter`, parts trimmed); an empty cell is empty in each."""
    col = _require(have, column, "the column with several answers per cell")[0]
    if not isinstance(delimiter, str) or not delimiter or len(delimiter) > 5:
        raise Invalid("Name the character that separates the answers.",
                      code="delimiter_required")
    c, t = quote_ident(col), quote_ident(table)
    parts = f"list_transform(string_split(CAST({c} AS VARCHAR), ?), __orven_x -> trim(__orven_x))"
    options = [str(v) for (v,) in store.cursor().execute(
        f"SELECT DISTINCT __orven_p FROM (SELECT unnest({parts}) AS __orven_p FROM {t} WHERE {c} IS NOT "
        "NULL) "
        f"WHERE __orven_p <> '' ORDER BY __orven_p LIMIT {MAX_OPTIONS + 1}", [delimiter]).fetchall()]
    if not options:
        raise Invalid(f"'{col}' has no answers to split.", code="nothing_to_split")
    if len(options) > MAX_OPTIONS:
        raise Invalid(f"'{col}' has more than {MAX_OPTIONS} different answers.",
                      code="too_many_options")
    names = {n for n, _ in have}
    items, params = [], []
    for option in options:
        name = f"{col}: {option}"
        while name in names:
            name += " (option)"
        names.add(name)
        items.append(f"CASE WHEN {c} IS NULL OR trim(CAST({c} AS VARCHAR)) = '' THEN NULL "
                     f"ELSE list_contains({parts}, ?) END AS {quote_ident(name)}")
        params += [delimiter, option]
    cols = ", ".join(quote_ident(n) for n, _ in have)
    return Built(f"SELECT {KEY}, {cols}, {', '.join(items)} FROM {t}", params,
                 {"options": options, "option_count": len(options)})


# -- several forms stacked in one file ------------------------------------------------

MAX_FORMS = 50


def forms_of(store: Store, have: list[tuple[str, str]], table: str, instrument: Any,
             record_id: Any) -> tuple[str, str, list[str]]:
    """The instrument column, the record id column and the forms named in it."""
    inst = _require(have, instrument, "the column that names each row's form")[0]
    rid = _require(have, record_id, "the record id column")[0]
    if inst == rid:
        raise Invalid("The form column and the record id column must differ.",
                      code="columns_overlap")
    forms = [str(v) for (v,) in store.cursor().execute(
        f"SELECT DISTINCT trim(CAST({quote_ident(inst)} AS VARCHAR)) FROM {quote_ident(table)} "
        f"WHERE trim(CAST({quote_ident(inst)} AS VARCHAR)) <> '' ORDER BY 1 "
        f"LIMIT {MAX_FORMS + 1}").fetchall()]
    if not forms:
        raise Invalid(f"'{inst}' names no form.", code="nothing_to_split")
    if len(forms) > MAX_FORMS:
        raise Invalid(f"'{inst}' names more than {MAX_FORMS} forms.", code="too_many_forms")
    return inst, rid, forms


def form_rows(store: Store, have: list[tuple[str, str]], table: str, inst: str, rid: str,
              form: str | None) -> Built:
    """The rows of one form (None: the base rows, whose form is blank), with the record
    id and only the columns that hold a value in those rows."""
    t, i = quote_ident(table), quote_ident(inst)
    cond = (f"(trim(CAST({i} AS VARCHAR)) = ?)" if form is not None
            else f"({i} IS NULL OR trim(CAST({i} AS VARCHAR)) = '')")
    params: list[Any] = [form] if form is not None else []
    others = [n for n, _ in have if n not in (inst, rid)]
    if others:
        counts = store.cursor().execute(
            "SELECT " + ", ".join(f"count({quote_ident(n)})" for n in others)
            + f" FROM {t} WHERE {cond}", params).fetchall()[0]
        kept = [n for n, c in zip(others, counts, strict=True) if c]
    else:
        kept = []
    cols = ", ".join(quote_ident(n) for n in [rid, *kept])
    return Built(f"SELECT {KEY}, {cols} FROM {t} WHERE {cond}", params, {"form": form})


def base_conflicts(store: Store, have: list[tuple[str, str]], table: str, inst: str,
                   rid: str) -> int:
    """Values that disagree for one record across its repeated base rows."""
    t, i, r = quote_ident(table), quote_ident(inst), quote_ident(rid)
    others = [n for n, _ in have if n not in (inst, rid)]
    if not others:
        return 0
    parts = " + ".join(f"CAST(count(DISTINCT {quote_ident(n)}) > 1 AS INTEGER)" for n in others)
    return int(store.cursor().execute(
        f"SELECT coalesce(sum(__orven_c), 0) FROM (SELECT {parts} AS __orven_c FROM {t} WHERE {i} IS NULL OR "
        f"trim(CAST({i} AS VARCHAR)) = '' GROUP BY {r})").fetchall()[0][0])

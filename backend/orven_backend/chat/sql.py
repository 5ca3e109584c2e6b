"""The SQL behind chat answers: compiling a checked plan into one SELECT, running it
with a row cap and a time limit, and the check any SQL not compiled here must pass.

A question is answered over the dataset's view, "p<8 hex of the project id>_<dataset
name>", so the SQL a user reads names the dataset they know. The view is a temporary
one on the running cursor and shows the visible columns only. Identifiers are
quoted and every value is bound as a parameter; the dataset scope is added to the
WHERE clause by the one condition compiler.

SQL that comes from outside the compiler (the model, the page, a pin or a session
file) is parsed by DuckDB itself and must be a single SELECT; what it reads is then
taken from DuckDB's own plan of it, as the binder resolved every name: only scans of
the dataset's own table may appear, no table function, file or other table.
"""

from __future__ import annotations

import contextlib
import heapq
import itertools
import json
import math
import re
import threading
import time
from typing import Any, Callable, Iterator, Mapping, Sequence

import duckdb

from ..core.conditions import compile_conditions, kind_of
from ..core.errors import Invalid, Unavailable
from ..sql import ROW_KEY, quote_ident
from ..store import Store
from ..store.columns import list_columns
from ..store.datasets.scopes import stored as stored_scope
from ..store.results import first_row
from ..store.tables import described

ROW_CAP = 5_000
TIME_LIMIT_S = 30.0
_AGG_SQL = {"avg": "avg", "sum": "sum", "min": "min", "max": "max", "median": "median",
            "count": "count"}
_FILTER_OPS = {"eq": "eq", "neq": "neq", "gt": "gt", "gte": "gte", "lt": "lt", "lte": "lte",
               "in": "in", "contains": "contains"}


def view_name(dataset: Mapping[str, Any]) -> str:
    project = re.sub(r"[^0-9a-f]", "", str(dataset.get("project_id") or "").lower())[:8]
    return f"p{project.ljust(8, '0')}_{dataset['display_name']}"


def _columns(store: Store, dataset: Mapping[str, Any]) -> dict[str, str]:
    return dict(described(store.cursor(), dataset["table_name"]))


def cited(columns: Sequence[str], row: Sequence[Any]) -> dict[str, Any]:
    """A found row as the chat cites it: its key, its columns and its score, from a row
    read as (key, *columns, score)."""
    return {**dict(zip(columns, row[1:-1], strict=True)), "_row_id": row[0], "_score": row[-1]}


def shown_columns(store: Store, dataset: Mapping[str, Any]) -> dict[str, str]:
    """The table's columns less the ones hidden from view: what rows show the user."""
    hidden = {c["column_name"] for c in list_columns(store, str(dataset["id"])) if c.get("hidden")}
    return {c: t for c, t in _columns(store, dataset).items() if c not in hidden}


def ensure_view(cur: duckdb.DuckDBPyConnection, dataset: Mapping[str, Any]) -> str:
    """The dataset's view on `cur`: its table's columns in order, less the row key."""
    name = view_name(dataset)
    view, table = quote_ident(name), quote_ident(dataset["table_name"])
    try:
        # One statement where the key is there to leave out and other columns remain.
        cur.execute(f"CREATE OR REPLACE TEMP VIEW {view} AS SELECT * EXCLUDE "
                    f"({quote_ident(ROW_KEY)}) FROM {table}")
    except duckdb.BinderException:
        cols = [c for c, _ in described(cur, dataset["table_name"])]
        items = ", ".join(quote_ident(c) for c in cols) or "NULL AS _empty"
        cur.execute(f"CREATE OR REPLACE TEMP VIEW {view} AS SELECT {items} FROM {table}")
    return name


def scope_conditions(store: Store, dataset: Mapping[str, Any]) -> list[dict[str, Any]]:
    found = stored_scope(store, dataset["id"])
    return list(found["conditions"]) if found else []


def compile_plan(plan: Mapping[str, Any], dataset: Mapping[str, Any],
                 columns: Mapping[str, str], scope: Sequence[Mapping[str, Any]]
                 ) -> tuple[str, list[Any], list[str]]:
    """(SQL, parameters, result column names) for a checked plan."""
    view = quote_ident(view_name(dataset))
    conditions = [{"column": f["column"], "op": _FILTER_OPS[f["op"]], "value": f["value"]}
                  for f in plan.get("filters", [])]
    where, params = compile_conditions([*scope, *conditions], dict(columns))
    groups = list(plan.get("group_by") or [])
    measure = plan.get("measure")
    op = plan.get("aggregate")
    select: list[str] = [quote_ident(g) for g in groups]
    names = list(groups)
    if plan["intent"] == "list":
        # Rows asked for by a condition alone are shown whole (the visible columns);
        # naming a grouping narrows them to the columns named.
        named = [*groups, *([measure] if measure else [])]
        shown = [*named, *(f["column"] for f in plan.get("filters", []))] if named else []
        visible = [c for c in plan.get("visible") or columns if c in columns]
        picked = list(dict.fromkeys(shown)) or visible or list(columns)
        select = [quote_ident(c) for c in picked]
        names = picked
        sql = f"SELECT {', '.join(select)} FROM {view}"
        order_by = quote_ident(measure) if measure else None
    else:
        if op == "count":
            agg_name = "n"
            target = quote_ident(measure) if measure else "*"
            select.append(f"count({target}) AS n")
            names.append("n")
        else:
            measure = str(measure)
            agg_name = f"{op}_{measure}"
            select.append(f"{_AGG_SQL[op]}({quote_ident(measure)}) AS {quote_ident(agg_name)}")
            select.append(f"count({quote_ident(measure)}) AS n")
            names += [agg_name, "n"]
        sql = f"SELECT {', '.join(select)} FROM {view}"
        order_by = quote_ident(agg_name) if plan.get("order") else None
    if where != "true":
        sql += f" WHERE {where}"
    if groups and plan["intent"] != "list":
        sql += " GROUP BY " + ", ".join(quote_ident(g) for g in groups)
    if order_by and plan.get("order"):
        sql += f" ORDER BY {order_by} {plan['order'].upper()} NULLS LAST"
    elif groups and plan["intent"] != "list":
        sql += " ORDER BY " + ", ".join(quote_ident(g) for g in groups) + " NULLS LAST"
    if plan.get("limit"):
        sql += " LIMIT ?"
        params.append(int(plan["limit"]))
    return sql, params, names


class _Limits:
    """One thread that stops statements running past their time limit. A timer thread
    per statement would cost a thread start each, tens of milliseconds on a busy
    machine; this one sleeps until the next limit, and without one until it is armed."""

    def __init__(self) -> None:
        self._cond = threading.Condition()
        self._armed: dict[int, Callable[[], None]] = {}
        self._due: list[tuple[float, int]] = []
        self._ids = itertools.count()
        self._thread: threading.Thread | None = None

    def arm(self, seconds: float, stop: Callable[[], None]) -> int:
        with self._cond:
            if self._thread is None:
                self._thread = threading.Thread(target=self._watch, name="orven-query-limits",
                                                daemon=True)
                self._thread.start()
            ident = next(self._ids)
            self._armed[ident] = stop
            heapq.heappush(self._due, (time.monotonic() + seconds, ident))
            self._cond.notify()
            return ident

    def disarm(self, ident: int) -> None:
        """After this returns, the statement's stop is not called (unless it already ran)."""
        with self._cond:
            self._armed.pop(ident, None)

    def _watch(self) -> None:
        while True:
            with self._cond:
                while self._due and self._due[0][1] not in self._armed:
                    heapq.heappop(self._due)
                if not self._due:
                    self._cond.wait()
                    continue
                at, ident = self._due[0]
                left = at - time.monotonic()
                if left > 0:
                    self._cond.wait(left)
                    continue
                heapq.heappop(self._due)
                stop = self._armed.pop(ident)
                # Called under the lock, so a statement disarmed meanwhile is never stopped.
                try:
                    stop()
                except Exception:  # noqa: BLE001 - a cursor already closed has nothing to stop
                    pass


_LIMITS = _Limits()


def run(store: Store, dataset: Mapping[str, Any], sql: str, params: Sequence[Any], *,
        cap: int = ROW_CAP, time_limit_s: float = TIME_LIMIT_S) -> dict[str, Any]:
    """Runs one SELECT over the dataset's view. Keeps at most `cap` rows and stops a
    query that runs past the time limit."""
    cur = store.cursor()
    view = ensure_view(cur, dataset)
    limit = _LIMITS.arm(time_limit_s, cur.interrupt)
    try:
        result = cur.execute(sql, list(params))
        names = [d[0] for d in result.description]
        rows = [list(r) for r in result.fetchmany(cap + 1)]
        truncated = len(rows) > cap
        rows = rows[:cap]
        row_count = len(rows)
        if truncated:
            row_count = int(first_row(cur.execute(f"SELECT count(*) FROM ({sql})", list(params)))[0])
    except duckdb.InterruptException as exc:
        raise Unavailable(f"The query ran longer than {time_limit_s:g} s and was stopped.",
                          code="query_timed_out") from exc
    finally:
        _LIMITS.disarm(limit)
        # The view lives on this thread's cursor, which outlasts the question: it goes
        # with the query, so no dataset's columns stay named there.
        with contextlib.suppress(duckdb.Error):
            cur.execute(f"DROP VIEW IF EXISTS temp.main.{quote_ident(view)}")
    return {"columns": names, "rows": rows, "truncated": truncated, "row_count": row_count}


# Operators of a plan that read no table: constants, VALUES lists, the parts of a
# query that read again what it read once (common table expressions, correlated
# subqueries), and an empty result.
_NO_TABLE_READ = {"DUMMY_SCAN", "COLUMN_DATA_SCAN", "EXPRESSION_SCAN", "CTE_SCAN",
                  "REC_CTE_SCAN", "DELIM_SCAN", "CHUNK_SCAN", "EMPTY_RESULT"}
_TABLE_SCANS = {"SEQ_SCAN", "TABLE_SCAN", "INDEX_SCAN"}
# The planning connection: in memory, reaching no file, and binding no name to a
# Python object of ours.
_PLANNER_CONFIG: dict[str, Any] = {"enable_external_access": False,
                                   "python_enable_replacements": False,
                                   "autoinstall_known_extensions": False,
                                   "autoload_known_extensions": False, "threads": 1,
                                   "memory_limit": "64MB"}


def _operators(node: Any, found: list[tuple[str, dict[str, Any]]]) -> None:
    if isinstance(node, list):
        for item in node:
            _operators(item, found)
    elif isinstance(node, dict):
        extra = node.get("extra_info")
        found.append((str(node.get("name", "")).strip().upper(),
                      extra if isinstance(extra, dict) else {}))
        _operators(node.get("children", []), found)


def _refused(reason: str, name: str | None = None) -> Invalid:
    if name is not None:
        return Invalid(f"This query reads \"{name}\", which is not this dataset.",
                       code="unsafe_sql", detail={"reason": reason})
    return Invalid("This query reads from a function or a file, which chat may not do.",
                   code="unsafe_sql", detail={"reason": reason})


# Planning connections kept for the datasets planned last, each for one catalog
# (table, columns with their types, shown columns, view): opening one and making its
# catalog costs more than planning a query on it. A connection is used by one caller
# at a time; a dataset whose columns change gets a connection of its own.
_PLANNERS_KEPT = 4
_planners: dict[tuple[Any, ...], duckdb.DuckDBPyConnection] = {}
_planners_lock = threading.Lock()


@contextlib.contextmanager
def _planner(table: str, columns: list[tuple[str, str]], shown: list[str],
             view: str) -> Iterator[duckdb.DuckDBPyConnection]:
    key = (table, tuple(columns), tuple(shown), view)
    with _planners_lock:
        conn = _planners.pop(key, None)
    if conn is None:
        conn = duckdb.connect(":memory:", config=dict(_PLANNER_CONFIG))
        try:
            conn.execute("PRAGMA disable_optimizer")
            items = ", ".join(f"{quote_ident(c)} {t}" for c, t in columns)
            conn.execute(f"CREATE TABLE {quote_ident(table)} ({items})")
            picked = ", ".join(quote_ident(c) for c in shown) or "NULL AS _empty"
            conn.execute(f"CREATE VIEW {quote_ident(view)} AS SELECT {picked} "
                         f"FROM {quote_ident(table)}")
        except BaseException:
            conn.close()
            raise
    try:
        yield conn
    except BaseException:
        # A planning that failed may have left the connection in any state.
        conn.close()
        raise
    with _planners_lock:
        _planners[key] = conn
        while len(_planners) > _PLANNERS_KEPT:
            _planners.pop(next(iter(_planners))).close()


def _planned(store: Store, sql: str, dataset: Mapping[str, Any],
             params: Sequence[Any]) -> list[tuple[str, dict[str, Any]]]:
    """The operators of `sql`'s plan, made by DuckDB on a connection of its own whose
    catalog holds only the dataset: its table (columns and types, no rows) and its
    view, as the query sees them when it runs. Every name is bound as DuckDB binds it
    (a common table expression only where it is in scope); a name of anything else
    does not bind at all. The plan is not optimised, so no scan is left out of it
    because of what the data holds today."""
    table = str(dataset["table_name"])
    columns = [(str(c), str(t)) for c, t, *_ in
               store.cursor().execute(f"DESCRIBE {quote_ident(table)}").fetchall()]
    # The view shows the table's data columns: all but the row key (as `described`).
    shown = [c for c, _ in columns if c != ROW_KEY]
    with _planner(table, columns, shown, view_name(dataset)) as conn:
        try:
            plans = conn.execute(f"EXPLAIN (FORMAT JSON) {sql}", list(params)).fetchall()
        except duckdb.CatalogException as exc:
            raise Invalid("This query reads something that is not this dataset: "
                          f"{str(exc).splitlines()[0]}", code="unsafe_sql") from exc
        except duckdb.Error as exc:
            raise Invalid("That SQL does not run on this dataset: "
                          f"{str(exc).splitlines()[0]}", code="unsafe_sql") from exc
    found: list[tuple[str, dict[str, Any]]] = []
    for _kind, text in plans:
        _operators(json.loads(text), found)
    return found


def check_select(store: Store, sql: str, dataset: Mapping[str, Any],
                 params: Sequence[Any] = ()) -> None:
    """Refuses SQL that is not one plain SELECT over the dataset's own view or table.
    DuckDB's parser reads it: only a SELECT can be serialised, so any other statement
    (COPY, ATTACH, PRAGMA, SET, INSTALL, a write) fails here. What it reads is then
    taken from DuckDB's plan of it (see `_planned`): every operator that reads must
    scan the dataset's own table."""
    if not isinstance(sql, str) or not sql.strip():
        raise Invalid("There is no SQL to run.", code="unsafe_sql")
    try:
        raw = first_row(store.cursor().execute("SELECT json_serialize_sql(?)", [sql]))[0]
    except duckdb.Error as exc:
        raise Invalid("That SQL could not be read.", code="unsafe_sql") from exc
    tree = json.loads(raw)
    if tree.get("error") or len(tree.get("statements") or []) != 1:
        raise Invalid("Only a single SELECT over this dataset can run.", code="unsafe_sql",
                      detail={"reason": tree.get("error_message")})
    table = str(dataset["table_name"])
    for name, extra in _planned(store, sql, dataset, params):
        if "Function" in extra:
            raise _refused(str(extra["Function"]))
        if name in _TABLE_SCANS or "Table" in extra:
            if str(extra.get("Table", "")) != table:
                raise _refused(name, str(extra.get("Table", "")) or None)
        elif name.endswith("SCAN") and name not in _NO_TABLE_READ:
            raise _refused(name)


def group_counts(store: Store, dataset: Mapping[str, Any], column: str,
                 measure: str | None) -> list[dict[str, Any]]:
    """Per value of `column`: its rows, and with a measure how many have a value of it."""
    cols = _columns(store, dataset)
    for name in (column, measure):
        if name is not None and name not in cols:
            raise Invalid(f"This dataset has no column named '{name}'.", code="column_not_found")
    g = quote_ident(column)
    measured = f", count({quote_ident(measure)})" if measure else ""
    rows = store.cursor().execute(
        f"SELECT {g}, count(*){measured} FROM {quote_ident(dataset['table_name'])} GROUP BY {g} "
        f"ORDER BY count(*) DESC LIMIT 1000").fetchall()
    return [{"value": r[0], "count": int(r[1]), "measured": int(r[2]) if measure else None}
            for r in rows]


def group_rows(store: Store, dataset: Mapping[str, Any], column: str, value: Any,
               limit: int) -> dict[str, Any]:
    """The rows whose `column` equals `value` (blank when value is None), in file order."""
    cols = _columns(store, dataset)
    if column not in cols:
        raise Invalid(f"This dataset has no column named '{column}'.", code="column_not_found")
    g = quote_ident(column)
    table = quote_ident(dataset["table_name"])
    if value is None:
        cond, params = f"{g} IS NULL", []
    else:
        cond, params = f"CAST({g} AS VARCHAR) = ?", [str(value)]
    cur = store.cursor()
    total = int(first_row(cur.execute(f"SELECT count(*) FROM {table} WHERE {cond}", params))[0])
    names = list(cols)
    items = ", ".join(quote_ident(c) for c in names)
    rows = cur.execute(f"SELECT {items} FROM {table} WHERE {cond} ORDER BY {quote_ident(ROW_KEY)} LIMIT ?",
                       [*params, limit]).fetchall()
    return {"columns": names, "rows": [list(r) for r in rows], "total_rows": total,
            "truncated": total > len(rows)}


MAX_LEVELS = 30
_profiles: dict[tuple[str, Any, str], list[dict[str, Any]]] = {}
_profiles_lock = threading.Lock()


def column_profile(store: Store, dataset: Mapping[str, Any]) -> list[dict[str, Any]]:
    """Per visible column: name, label, kind (number, text, boolean, date) and, for a
    text column with few distinct values, its levels (else a few sample values).
    Kept per data version, so a repeated question does not scan the table again."""
    key = (str(dataset["id"]), dataset.get("data_version"), str(dataset["table_name"]))
    with _profiles_lock:
        if key in _profiles:
            return _profiles[key]
    meta = {c["column_name"]: c for c in list_columns(store, str(dataset["id"]))}
    cur = store.cursor()
    table = quote_ident(dataset["table_name"])
    found = []
    for name, dtype in described(cur, dataset["table_name"]):
        m = meta.get(name) or {}
        if m.get("hidden"):
            continue
        kind = kind_of(dtype)
        entry: dict[str, Any] = {"name": name, "label": m.get("display_name") or name,
                                 "kind": kind, "levels": [], "samples": []}
        col = quote_ident(name)
        if kind in ("text", "boolean"):
            values = cur.execute(f"SELECT DISTINCT CAST({col} AS VARCHAR) FROM {table} "
                                 f"WHERE {col} IS NOT NULL LIMIT {MAX_LEVELS + 1}").fetchall()
            if len(values) <= MAX_LEVELS:
                entry["levels"] = sorted(str(v[0]) for v in values)
            else:
                entry["samples"] = [str(v[0]) for v in values[:5]]
        else:
            entry["samples"] = [str(v[0]) for v in cur.execute(
                f"SELECT {col} FROM {table} WHERE {col} IS NOT NULL LIMIT 5").fetchall()]
        found.append(entry)
    with _profiles_lock:
        if len(_profiles) > 64:
            _profiles.clear()
        _profiles[key] = found
    return found


_WORD = re.compile(r"[^\W_]{3,}", re.UNICODE)
_STOP = {"the", "and", "for", "are", "was", "were", "what", "which", "who", "how", "why", "does",
         "did", "with", "about", "this", "that", "these", "those", "from", "have", "has", "say",
         "said", "tell", "show", "any", "there", "their", "they", "them", "rows", "row", "data"}
MAX_TERMS = 12


def search_terms(question: str) -> list[str]:
    seen: list[str] = []
    for word in _WORD.findall(question.casefold()):
        if word not in _STOP and word not in seen:
            seen.append(word)
    return seen[:MAX_TERMS]


def keyword_search(store: Store, dataset: Mapping[str, Any], question: str, top_k: int
                   ) -> dict[str, Any]:
    """The `top_k` rows whose text columns best match the question's words, scored by
    TF-IDF in SQL (term counts in the row times the log inverse share of rows holding
    the term). Words are bound as parameters; the dataset scope applies."""
    cols = shown_columns(store, dataset)
    texts = [c for c, t in cols.items() if kind_of(t) == "text"]
    terms = search_terms(question)
    if not texts or not terms:
        return {"rows": [], "columns": texts, "retrieval": "keyword"}
    scope = scope_conditions(store, dataset)
    where, params = compile_conditions(scope, _columns(store, dataset))
    table = quote_ident(dataset["table_name"])
    doc = "lower(concat_ws(' ', " + ", ".join(f"CAST({quote_ident(c)} AS VARCHAR)"
                                                for c in texts) + "))"
    cur = store.cursor()
    counts = ", ".join("count(*) FILTER (WHERE contains(__orven_doc, ?))" for _ in terms)
    found = first_row(cur.execute(f"SELECT count(*), {counts} FROM (SELECT {doc} AS __orven_doc FROM {table} "
                                  f"WHERE {where})", [*terms, *params]))
    total = int(found[0])
    weights = [math.log((1 + total) / (1 + int(df))) + 1 for df in found[1:]]
    usable = [(t, w) for t, w, df in zip(terms, weights, found[1:], strict=True) if df]
    if not usable:
        return {"rows": [], "columns": texts, "retrieval": "keyword"}
    score = " + ".join("(len(string_split(__orven_doc, ?)) - 1) * ?" for _ in usable)
    shown = list(shown_columns(store, dataset))
    items = ", ".join(quote_ident(c) for c in shown)
    sql = (f"SELECT * FROM (SELECT {quote_ident(ROW_KEY)} AS __orven_row_id, {items}, {score} "
           f"AS __orven_score FROM (SELECT *, {doc} AS __orven_doc FROM {table} WHERE {where})) "
           "WHERE __orven_score > 0 ORDER BY __orven_score DESC, __orven_row_id LIMIT ?")
    score_params = [v for t, w in usable for v in (t, w)]
    rows = [cited(shown, r) for r in cur.execute(sql, [*score_params, *params, top_k]).fetchall()]
    return {"rows": rows, "columns": texts, "retrieval": "keyword"}

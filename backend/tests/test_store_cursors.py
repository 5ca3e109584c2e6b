"""Every cursor on the database is one the store made: a cursor made from another cursor
would miss the store's set-up (with encryption on, the `USE` of the attached file) and
find no tables. Code that needs a cursor of its own asks `store.own_cursor()`.

A computation reads its rows on its own thread's cursor and writes nothing: SQL over a
relation goes through `query_over`, never through a view in the database."""

from __future__ import annotations

import ast
import re
import threading
from pathlib import Path

import duckdb
import numpy as np
import pandas as pd
import pytest

import orven_backend
from orven_backend.analysis import import_checks
from orven_backend.chat import group_comparison
from orven_backend.chat import sql as chat_sql
from orven_backend.core.relations import query_over, relations_on
from orven_backend.enrichment import signal_discovery
from orven_backend.store import tables
from orven_backend.store.columns import column_facts
from orven_backend.store.datasets import scopes

PACKAGE = Path(orven_backend.__file__).resolve().parent
# Readers open files on a connection of their own, which holds none of the store's tables.
OWN_CONNECTIONS = {"ingest/columnar.py"}


def _receiver(node: ast.expr) -> str:
    return node.attr if isinstance(node, ast.Attribute) else getattr(node, "id", "")


# Every call and statement the tests below look for names one of these: a module whose
# text holds none of them is not parsed (most of the package).
LOOKED_FOR = re.compile(r"cursor|view|query", re.IGNORECASE)


@pytest.fixture(scope="module")
def package_nodes() -> list[tuple[str, list[ast.AST]]]:
    """Every module of ours that may hold what the tests below look for (its path in
    the package) with every node of its tree, parsed once for them and let go when
    they are done."""
    found = []
    for path in sorted(PACKAGE.rglob("*.py")):
        text = path.read_text(encoding="utf-8")
        if LOOKED_FOR.search(text):
            found.append((path.relative_to(PACKAGE).as_posix(), list(ast.walk(ast.parse(text)))))
    return found


def test_cursors_come_from_the_store(package_nodes):
    found = []
    for where, nodes in package_nodes:
        if where == "store/__init__.py" or where in OWN_CONNECTIONS:
            continue
        for node in nodes:
            if (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
                    and node.func.attr == "cursor" and not node.args
                    and _receiver(node.func.value) != "store"):
                found.append(f"{where}:{node.lineno}")
    assert not found, f"cursors made from something other than the store: {found}"


def test_no_code_names_a_view_for_a_relation(package_nodes):
    # `rel.query(name, sql)` and `rel.create_view(name)` make a view in the database
    # file: a write on every read, seen by every cursor and left behind.
    found = []
    for where, nodes in package_nodes:
        for node in nodes:
            if not (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)):
                continue
            # AnalysisRows.query(store, sql) runs its SQL as query_over does.
            if node.func.attr in ("create_view", "to_view") or (
                    node.func.attr == "query" and not (
                        node.args and _receiver(node.args[0]) == "store")):
                found.append(f"{where}:{node.lineno}")
    assert not found, f"views made for a relation's SQL: {found}"


# The one lasting view the backend makes is on a connection in memory, which plans a
# chat question against an empty copy of the dataset's table.
# The chat planner's views live on in-memory connections of its own (kept for reuse).
IN_MEMORY_VIEWS = {("chat/sql.py", "_planner")}
LASTING_VIEW = re.compile(r"CREATE\s+(OR\s+REPLACE\s+)?VIEW", re.IGNORECASE)


def test_no_statement_makes_a_lasting_view_in_the_database(package_nodes):
    found = []
    for where, nodes in package_nodes:
        for func in nodes:
            if not isinstance(func, (ast.FunctionDef, ast.AsyncFunctionDef)):
                continue
            for node in ast.walk(func):
                if (isinstance(node, ast.Constant) and isinstance(node.value, str)
                        and LASTING_VIEW.search(node.value)
                        and (where, func.name) not in IN_MEMORY_VIEWS):
                    found.append(f"{where}:{node.lineno}")
    assert not found, f"statements that make a view in the database: {found}"


def _groups(n: int, shift: float) -> pd.DataFrame:
    rng = np.random.default_rng(int(shift))
    return pd.DataFrame({"g": rng.choice(["a", "b", "c"], n), "x": rng.normal(shift, 1, n),
                         "t": ["none"] + [str(i % 7) for i in range(1, n)]})


@pytest.mark.both_stores
def test_a_computation_leaves_no_view_in_the_database(client, store, upload):
    dataset = upload(_groups(300, 0.0), "clinic")
    # A scope, so the rows are a relation with bound values.
    scopes.save(store, dataset, [{"column": "x", "op": "gt", "value": -2.5}])
    for chart_type in ("box", "violin"):
        reply = client.post("/charts/build", json={"dataset_id": dataset["id"],
                                                   "chart_type": chart_type, "x": "g", "y": "x"})
        assert reply.status_code == 200, reply.text
    found = group_comparison.compare_groups(store, dataset, "g", "x", None)
    assert found is not None and len(found["groups"]) == 3
    values = column_facts.group_values(store, dataset, "g", 10, True)
    assert sorted(values["values"]) == ["a", "b", "c"]
    kept = import_checks.kept_as_text(tables.relation(store, dataset, ordered=False))
    assert [a["column"] for a in kept] == ["t"]
    searched = signal_discovery.run(store, dataset, signal_discovery.Request(target_column="x"))
    assert searched["meta"]["n_tested"] > 0
    # A chat question reads the dataset through a temporary view of this thread's cursor.
    view = chat_sql.quote_ident(chat_sql.view_name(dataset))
    asked = chat_sql.run(store, dataset, f"SELECT count(*) AS n FROM {view}", [])
    assert asked["rows"][0][0] > 0
    assert store.rows("SELECT view_name FROM duckdb_views() WHERE NOT internal") == []
    assert store.rows("SELECT table_name FROM duckdb_tables() WHERE temporary") == []


def test_computations_on_two_threads_each_read_their_own_rows(store, upload):
    made = [upload(_groups(400, shift), f"site{shift:g}") for shift in (0.0, 50.0)]

    def means(dataset):
        found = group_comparison.compare_groups(store, dataset, "g", "x", None)
        return [(g["group"], g["mean"]) for g in found["groups"]]
    expected = [means(d) for d in made]
    assert expected[0] != expected[1]
    start = threading.Barrier(2)
    wrong: list[object] = []

    def work(dataset, want):
        for _ in range(40):
            try:
                start.wait(timeout=30)
                got = means(dataset)
            except Exception as exc:  # noqa: BLE001 - a conflict is the fault looked for
                wrong.append(exc)
                start.abort()
                return
            if got != want:
                wrong.append(got)
    threads = [threading.Thread(target=work, args=pair) for pair in zip(made, expected, strict=True)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


def _shapes(store, dataset, spool):
    """Relations as the backend builds them, by name."""
    cur = store.cursor()
    name = '"it\'s"'
    return {
        "table in key order": lambda: tables.relation(store, dataset),
        "scope with bound values": lambda: scopes.scoped_relation(
            store, dataset, include_row_key=True, lazy=True, conditions=[
                {"column": "it's", "op": "in", "value": ["o'k", "naïve ?"]},
                {"column": "x", "op": "between", "value": [-1.5, 0.30000000000000004]}]),
        "spool file filtered, projected, ordered": lambda: cur.read_parquet(str(spool))
            .filter(f"{name} <> 'a''b' AND x IS NOT NULL")
            .project(f'g, x * 2 AS "x two", {name}').order('"x two" DESC NULLS LAST').limit(40),
        "registered frame": lambda: (cur.register("frame_rows", pd.DataFrame({"a": [1, 2]})),
                                     cur.sql("SELECT a, 'x' || a AS b FROM frame_rows"))[1],
    }


def test_sql_over_a_relation_reads_the_relation_it_was_given(store, upload):
    frame = _groups(120, 0.0).rename(columns={"t": "it's"})
    frame.loc[::7, "it's"] = "o'k"
    frame.loc[::11, "it's"] = "naïve ?"
    dataset = upload(frame, "shapes")
    spool = store.path.parent / "uploads" / "shapes.parquet"
    spool.parent.mkdir(exist_ok=True)
    frame.to_parquet(spool)
    try:
        for name, make in _shapes(store, dataset, spool).items():
            rel = make()
            over = query_over(rel, "SELECT * FROM __orven_rows")
            assert over.columns == rel.columns, name
            assert sorted(map(repr, over.fetchall())) == sorted(map(repr, rel.fetchall())), name
            assert over.fetchall(), name
    finally:
        store.cursor().unregister("frame_rows")
        spool.unlink()


def test_query_over_refuses_what_it_cannot_run_again_and_takes_another_connection_in_its_block(
        store, upload):
    dataset = upload(_groups(30, 0.0), "refused")
    scopes.save(store, dataset, [{"column": "x", "op": "gt", "value": -2.5}])
    held = scopes.scoped_relation(store, dataset)
    with pytest.raises(RuntimeError, match="holds its rows"):
        query_over(held, "SELECT count(*) FROM __orven_rows")
    in_place = store.cursor().from_df(pd.DataFrame({"a": [1]}))
    with pytest.raises(RuntimeError, match="Python object"):
        query_over(in_place, "SELECT * FROM __orven_rows")
    own, private = store.own_cursor(), duckdb.connect()
    try:
        # What only that connection sees: a temporary table of its own.
        for conn in (own, private):
            conn.execute("CREATE TEMP TABLE mine AS SELECT 41 AS n")
            rel = conn.sql("SELECT n FROM mine")
            with pytest.raises(RuntimeError, match="none of this thread's connections"):
                query_over(rel, "SELECT n + 1 FROM __orven_rows")
            with relations_on(conn):
                assert query_over(rel, "SELECT n + 1 FROM __orven_rows").fetchall() == [(42,)]
    finally:
        own.close()
        private.close()

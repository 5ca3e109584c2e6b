"""A new database is made in one transaction; it must come out as the steps one by
one make it."""

from __future__ import annotations

from pathlib import Path

import duckdb

from orven_backend.store import schema

CATALOG = [
    "SELECT table_name, column_name, column_index, data_type, column_default, is_nullable "
    "FROM duckdb_columns() WHERE schema_name = 'main' ORDER BY ALL",
    "SELECT table_name, constraint_type, constraint_text FROM duckdb_constraints() "
    "WHERE schema_name = 'main' ORDER BY ALL",
    "SELECT index_name, table_name, is_unique, sql FROM duckdb_indexes() ORDER BY ALL",
    "SELECT view_name, sql FROM duckdb_views() WHERE NOT internal ORDER BY ALL",
    "SELECT sequence_name, start_value FROM duckdb_sequences() ORDER BY ALL",
]


def _made(path: Path) -> tuple[int, list, dict]:
    conn = duckdb.connect(str(path))
    try:
        version = schema.migrate(conn)
        catalog = [conn.execute(q).fetchall() for q in CATALOG]
        tables = [r[0] for r in conn.execute("SELECT table_name FROM duckdb_tables()").fetchall()]
        rows = {t: conn.execute(f'SELECT * FROM "{t}" ORDER BY ALL').fetchall() for t in tables}
    finally:
        conn.close()
    return version, catalog, rows


def test_a_new_database_in_one_go_equals_one_made_step_by_step(tmp_path, monkeypatch):
    at_once = _made(tmp_path / "once.duckdb")
    monkeypatch.setattr(schema, "_all_at_once", lambda conn: False)
    stepwise = _made(tmp_path / "steps.duckdb")
    assert at_once[0] == stepwise[0] == len(schema.MIGRATIONS)
    assert at_once[1][0], "the catalog query found no columns"
    assert at_once == stepwise


def test_a_failing_step_in_a_new_database_keeps_the_steps_before_it(tmp_path, monkeypatch):
    monkeypatch.setattr(schema, "MIGRATIONS", [
        "CREATE TABLE first_made (x INTEGER)",
        "CREATE TABLE second_made (x INTEGER); INSERT INTO second_made VALUES ('not a number')",
        "CREATE TABLE third_made (x INTEGER)"])
    conn = duckdb.connect(str(tmp_path / "x.duckdb"))
    failures: list[dict[str, str]] = []
    assert schema.migrate(conn, failures) == 1
    tables = {r[0] for r in conn.execute("SELECT table_name FROM duckdb_tables()").fetchall()}
    assert tables == {"schema_version", "first_made"}
    assert failures[0]["step"].startswith("2: CREATE TABLE second_made")
    assert conn.execute("SELECT list(version) FROM schema_version").fetchall() == [([1],)]

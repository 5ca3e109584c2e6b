"""The ground floor: one reading of DuckDB's type names, taken from the engine's own
DESCRIBE; the SQL pieces every statement shares; neither imports anything of ours, and
no other module keeps a type list of its own."""

from __future__ import annotations

import ast
import datetime as dt
import decimal
import re
from pathlib import Path

import duckdb
import pyarrow as pa
import pytest

from orven_backend import dtypes, sql

PACKAGE = Path(dtypes.__file__).resolve().parent

# Each column's declared type (in several of DuckDB's spellings) and what it holds. The
# type names tested are the ones DuckDB's DESCRIBE gives for a table made with them.
DECLARED = [
    ("TINYINT", "number"), ("SMALLINT", "number"), ("INTEGER", "number"),
    ("BIGINT", "number"), ("HUGEINT", "number"), ("UTINYINT", "number"),
    ("USMALLINT", "number"), ("UINTEGER", "number"), ("UBIGINT", "number"),
    ("UHUGEINT", "number"), ("INT8", "number"), ("REAL", "number"), ("FLOAT", "number"),
    ("DOUBLE", "number"), ("DECIMAL(10,2)", "number"), ("NUMERIC", "number"),
    ("DECIMAL(38,0)", "number"),
    ("BOOLEAN", "boolean"), ("BOOL", "boolean"),
    ("DATE", "date"),
    ("TIMESTAMP", "datetime"), ("DATETIME", "datetime"), ("TIMESTAMPTZ", "datetime"),
    ("TIMESTAMP_S", "datetime"), ("TIMESTAMP_MS", "datetime"), ("TIMESTAMP_NS", "datetime"),
    ("TIME", "time"), ("TIMETZ", "time"),
    ("VARCHAR", "text"), ("TEXT", "text"), ("CHAR(3)", "text"), ("UUID", "text"),
    ("mood", "text"), ("JSON", "text"),
    ("INTERVAL", "other"), ("BLOB", "other"), ("BIT", "other"), ("INTEGER[]", "other"),
    ("DOUBLE[3]", "other"), ("STRUCT(x INTEGER)", "other"), ("MAP(VARCHAR, INTEGER)", "other"),
    ("UNION(n INTEGER, s VARCHAR)", "other"), ("VARINT", "other"),
]


@pytest.fixture(scope="module")
def described() -> list[tuple[str, str, str]]:
    """(declared type, DESCRIBE's type name, expected kind) for every row of DECLARED."""
    conn = duckdb.connect()
    conn.execute("CREATE TYPE mood AS ENUM ('low', 'high')")
    columns = ", ".join(f"c{i} {t}" for i, (t, _) in enumerate(DECLARED))
    conn.execute(f"CREATE TABLE every_type ({columns})")
    shown = [str(r[1]) for r in conn.execute("DESCRIBE every_type").fetchall()]
    conn.close()
    return [(t, s, k) for (t, k), s in zip(DECLARED, shown, strict=True)]


def test_every_type_duckdb_describes_has_its_kind(described):
    wrong = [(t, s, dtypes.kind(s), k) for t, s, k in described if dtypes.kind(s) != k]
    assert not wrong, wrong
    # The other spellings DuckDB takes read as the type it makes of them.
    wrong = [(t, s) for t, s, _ in described
             if t.isupper() and "(" not in t and "[" not in t and dtypes.base(t) != dtypes.base(s)]
    assert not wrong, wrong


def test_the_finer_questions_agree_with_the_kind(described):
    shown = {s for _, s, _ in described}
    assert {s for s in shown if dtypes.is_whole(s)} == {
        "TINYINT", "SMALLINT", "INTEGER", "BIGINT", "HUGEINT", "UTINYINT", "USMALLINT",
        "UINTEGER", "UBIGINT", "UHUGEINT"}
    # Only binary floating point can be NaN; DECIMAL has a fraction but no NaN.
    assert {s for s in shown if dtypes.is_float(s)} == {"FLOAT", "DOUBLE"}
    assert {s for s in shown if dtypes.is_fractional(s)} == {
        "FLOAT", "DOUBLE", "DECIMAL(10,2)", "DECIMAL(18,3)", "DECIMAL(38,0)"}
    assert {s for s in shown if dtypes.is_huge(s)} == {"HUGEINT", "UHUGEINT"}
    assert {s for s in shown if dtypes.is_temporal(s)} == {
        "DATE", "TIMESTAMP", "TIMESTAMP WITH TIME ZONE", "TIMESTAMP_S", "TIMESTAMP_MS",
        "TIMESTAMP_NS"}
    assert {s for s in shown if dtypes.is_temporal(s, time_of_day=True)} - \
        {s for s in shown if dtypes.is_temporal(s)} == {"TIME", "TIME WITH TIME ZONE"}
    # Text that can be edited in place is VARCHAR; an ENUM's levels are text all the same.
    assert {s for s in shown if dtypes.is_varchar(s)} == {"VARCHAR"}
    assert {s for s in shown if dtypes.is_text(s)} == {"VARCHAR", "UUID", "ENUM('low', 'high')", "JSON"}
    for _, s, k in described:
        assert dtypes.is_number(s) == (k == "number"), s
        assert dtypes.is_boolean(s) == (k == "boolean"), s
    # Type names as files and stored descriptions write them: any case, spaces, aliases.
    assert dtypes.kind(" decimal(5, 1) ") == "number"
    assert dtypes.kind("real") == dtypes.kind("float4") == "number"
    assert dtypes.kind("timestamp with time zone") == "datetime"
    assert dtypes.kind(None) == dtypes.kind("") == "other"


def test_the_classifier_mends_what_copies_of_it_got_wrong():
    from orven_backend.analysis import column_formula, quality
    from orven_backend.core import conditions
    from orven_backend.store.models import model_inputs
    # REAL is a number to the quality figures, as to everything else.
    assert quality.column_kind("REAL") == "numeric"
    # The widest unsigned whole numbers are whole numbers to the model's inputs, not labels.
    assert model_inputs._kind("UHUGEINT") == "integer"
    # A list of numbers is not a number, and an INTERVAL (which has "INT" in its name) is not.
    assert column_formula.kind_of("INTEGER[]") == "text"
    assert not dtypes.is_number("INTERVAL")
    assert conditions.kind_of("INT8") == "number"


def test_nan_reads_as_empty():
    conn = duckdb.connect()
    x = "x"
    got = conn.execute(
        f"SELECT {sql.nan_as_null(x)}, {sql.is_filled(x)}, {sql.is_empty(x)} "
        "FROM (VALUES (1.5::DOUBLE), ('NaN'::DOUBLE), (NULL::DOUBLE)) AS t(x) ORDER BY x NULLS LAST"
    ).fetchall()
    conn.close()
    # DuckDB orders NaN above every number.
    assert got == [(1.5, True, False), (None, False, True), (None, False, True)]


def test_ids_of_ours_are_written_and_other_values_bound():
    own = "0123456789abcdef0123456789abcdef"
    assert sql.id_equals("id", own) == (f"id = '{own}'", [])
    assert sql.id_equals("id", "x' OR '1'='1") == ("id = ?", ["x' OR '1'='1"])
    assert sql.quote_ident('a"b') == '"a""b"'
    assert sql.is_internal("__ORVEN_Row") and sql.ROW_KEY == "__orven_row"
    assert sql.reserved_names(["a", "__orven_x", "b"]) == ["__orven_x"]


@pytest.mark.parametrize("module", [dtypes, sql], ids=lambda m: m.__name__)
def test_the_ground_floor_imports_nothing_of_ours(module):
    tree = ast.parse(Path(module.__file__).read_text(encoding="utf-8"))
    ours = []
    for node in ast.walk(tree):
        if isinstance(node, ast.ImportFrom) and (node.level or (node.module or "").startswith("orven")):
            ours.append(node.module or ".")
        elif isinstance(node, ast.Import):
            ours += [a.name for a in node.names if a.name.startswith("orven")]
    assert not ours, ours


_NUMBERS = {"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "HUGEINT", "UTINYINT", "USMALLINT",
            "UINTEGER", "UBIGINT", "UHUGEINT", "FLOAT", "REAL", "DOUBLE", "DECIMAL", "NUMERIC",
            "FLOAT4", "FLOAT8", "INT"}
_MOMENTS = {"DATE", "TIME", "TIMESTAMP", "TIMESTAMPTZ", "TIMESTAMP WITH TIME ZONE", "DATETIME",
            "TIMESTAMP_S", "TIMESTAMP_MS", "TIMESTAMP_NS"}
# Lists of type names that are not a reading of what a column holds: the types a user may
# choose for a cast, refused before they reach SQL.
_NOT_A_CLASSIFIER = {"ingest/batches.py"}


def _names_in(node: ast.AST) -> set[str]:
    """The type names a literal collection or a pattern string names."""
    if isinstance(node, (ast.Tuple, ast.List, ast.Set)):
        return {e.value.upper() for e in node.elts
                if isinstance(e, ast.Constant) and isinstance(e.value, str)}
    if isinstance(node, ast.Constant) and isinstance(node.value, str) and "|" in node.value:
        return {w.upper() for w in re.split(r"[^A-Za-z0-9_]+", node.value)}
    return set()


def _may_list_types(text: str) -> bool:
    """Whether a module's text holds enough of the type names' words for one of its
    literals to be a type list: four number types, or two of the words of the moment
    types (three of those names may share two words). Most modules are not parsed."""
    words = set(re.findall(r"[A-Z0-9_]+", text.upper()))
    moments = {w for name in _MOMENTS for w in name.split()}
    return len(words & _NUMBERS) >= 4 or len(words & moments) >= 2


def test_no_other_module_keeps_its_own_type_list():
    found = []
    for path in sorted(PACKAGE.rglob("*.py")):
        rel = path.relative_to(PACKAGE).as_posix()
        if rel == "dtypes.py" or rel in _NOT_A_CLASSIFIER:
            continue
        text = path.read_text(encoding="utf-8")
        if not _may_list_types(text):
            continue
        for node in ast.walk(ast.parse(text)):
            names = _names_in(node)
            if len(names & _NUMBERS) >= 4 or len(names & _MOMENTS) >= 3:
                found.append(f"{rel}:{getattr(node, 'lineno', '?')}")
    assert not found, f"ask orven_backend.dtypes instead: {found}"


def test_replies_that_list_columns_give_each_ones_kind(client, upload):
    rows = pa.table({
        "count": pa.array([1, 2], pa.uint64()),
        "share": pa.array([0.5, 0.25], pa.float32()),
        "price": pa.array([decimal.Decimal("1.25"), decimal.Decimal("2.50")], pa.decimal128(10, 2)),
        "seen": pa.array([dt.date(2024, 1, 2), dt.date(2024, 2, 3)]),
        "at": pa.array([dt.datetime(2024, 1, 2, 3, 4), dt.datetime(2024, 2, 3, 4, 5)]),
        "ok": pa.array([True, False]),
        "name": pa.array(["a", "b"]),
    })
    dataset = upload(rows, "kinds")
    expected = {"count": "number", "share": "number", "price": "number", "seen": "date",
                "at": "datetime", "ok": "boolean", "name": "text"}
    listed = client.get("/janitor/columns", params={"dataset_id": dataset["id"]}).json()["data"]
    assert {c["column_name"]: c["kind"] for c in listed["columns"]} == expected
    assert all(c["dtype"] for c in listed["columns"])
    schema = client.get("/janitor/schema", params={"dataset_id": dataset["id"]}).json()["data"]
    assert schema["kinds"] == expected and set(schema["columns"]) == set(expected)
    grid = client.get("/janitor/rows", params={"dataset_id": dataset["id"]}).json()["data"]
    assert grid["kinds"] == expected
    wide = client.get("/shape/wide-format", params={"dataset_id": dataset["id"]}).json()["data"]
    assert {c["name"]: c["kind"] for c in wide["columns"]} == expected

"""Exports: DuckDB writes only inside the data folder (lockdown.py), so every file made
for the user is written under <data>/exports first and then handed to the user
through the shell's save flow."""

from __future__ import annotations

import re
import shutil
import uuid
from pathlib import Path
from typing import Any

import duckdb

from ...core import export_cells
from ...core.errors import Invalid
from .. import ROW_KEY, Store, quote_ident

EXPORTS = "exports"
FORMATS = ("csv", "parquet")
_UNSAFE = re.compile(r"[\x00-\x1f\x7f/\\]")


def safe_file_name(name: str, fallback: str = "export") -> str:
    """A file name that can only ever be one file in one folder: the last path part,
    without control characters; "." and ".." and blanks give the fallback."""
    last = re.split(r"[/\\]", name or "")[-1]
    cleaned = _UNSAFE.sub("", last).strip()
    if cleaned in ("", ".", ".."):
        return fallback
    return cleaned[:200]


def download_stem(name: str, fallback: str = "dataset") -> str:
    """The name a downloaded export file is offered under: each run of characters other
    than ASCII letters, digits, "_" and "-" becomes "_"."""
    return re.sub(r"[^A-Za-z0-9_-]+", "_", name or "").strip() or fallback


def export_path(store: Store, file_name: str) -> Path:
    """A fresh path under <data>/exports for a file of this name."""
    folder = store.data_dir / EXPORTS / uuid.uuid4().hex
    folder.mkdir(parents=True, mode=0o700)
    return folder / safe_file_name(file_name)


def write(store: Store, relation: duckdb.DuckDBPyRelation, file_name: str,
          fmt: str = "csv") -> Path:
    """Writes a relation to a new export file and returns its path."""
    if fmt not in FORMATS:
        raise Invalid(f"Exports can be written as {' or '.join(FORMATS)}, not {fmt}.",
                      code="export_format")
    path = export_path(store, file_name)
    if fmt == "csv":
        export_cells.safe_relation(relation).write_csv(str(path), header=True)
    else:
        relation.write_parquet(str(path))
    return path


def csv_rows(conn: duckdb.DuckDBPyConnection, store: Store,
             dataset: dict[str, Any]) -> tuple[str, int]:
    """The query of the dataset's rows as the CSV export writes them, in key order,
    without the row key, with cells a spreadsheet would run quoted (see export_cells),
    and how many cells it quotes; asked in `conn`'s open transaction, in which the
    export's COPY then runs.

    A table whose rows lie in key order already (an import, and the steps that keep
    or drop rows in place) is written as it lies, on all of the engine's threads; only
    one whose rows were rearranged is sorted first. Whether they lie in order is seen
    in one streaming pass over the key alone, in the same snapshot as the COPY."""
    # the bounded readers load with the application, after the process has taken its port
    from .. import tables
    key, table = quote_ident(ROW_KEY), quote_ident(dataset["table_name"])
    back = conn.execute(f"SELECT count(*) FROM (SELECT {key} < lag({key}) OVER () AS back "
                        f"FROM {table}) WHERE back").fetchall()[0][0]
    unordered = conn.sql(tables.relation(store, dataset, ordered=False).sql_query())
    quoted = export_cells.quoted_count(unordered)
    rows = unordered if not back else \
        conn.sql(tables.relation(store, dataset, ordered=True).sql_query())
    return export_cells.safe_relation(rows).sql_query(), quoted


def copy_csv(select: str, path: Path, *, in_place: bool = False) -> str:
    """DuckDB's COPY of `select` to `path` as the CSV every dataset export is. In place,
    the COPY writes into the file already at the path, never into a temporary file moved
    over it at the end (a file read while it is written); the bytes are the same."""
    # The path is ORVEN's own, under the exports folder; quoted as a SQL string.
    target = str(path).replace("'", "''")
    return f"COPY ({select}) TO '{target}' (FORMAT CSV, HEADER" + \
        (", USE_TMP_FILE false)" if in_place else ")")


def csv_copy(store: Store, dataset: dict[str, Any]) -> tuple[Path, int]:
    """The dataset's rows written by DuckDB's COPY to a new export file (see
    `csv_rows`); answers the file and how many cells were quoted."""
    path = export_path(store, f"{download_stem(dataset['display_name'])}.csv")
    conn = store.own_cursor()
    try:
        conn.execute("BEGIN TRANSACTION")
        select, quoted = csv_rows(conn, store, dataset)
        conn.execute(copy_csv(select, path))
        conn.execute("COMMIT")
    except BaseException:
        shutil.rmtree(path.parent, ignore_errors=True)
        raise
    finally:
        conn.close()
    return path, quoted

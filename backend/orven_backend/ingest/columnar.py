"""Parquet and JSON files, read by DuckDB (read_parquet, read_json) as relations.

A JSON file is one table when it is a list of records or one record per line (JSON
Lines, also under .json: its first line is a whole value with more lines after it);
DuckDB streams both. A JSON document whose top level is an object is searched
for lists of records, at any depth of objects (not inside lists): each is offered as
its own "json_list" entry, named by its keys joined with dots ("data.patients"). Such
a document is one JSON value to DuckDB, held whole while its lists are read, so it is
bounded by OBJECT_DOCUMENT_LIMIT; a larger one is refused with a plain message. An
object with no list of records is read as a table of one row. The records of a chosen
list are written out as JSON Lines in the staging area and read from there, so their
columns and types are found as in any JSON Lines file.
"""

from __future__ import annotations

import json
from pathlib import Path
from typing import Any, Callable

import duckdb

from ..core.errors import Invalid
from .batches import (
    closing,
    private_duckdb,
    readable_copy,
    remove_folder,
    scratch_folder,
    shown,
    with_column_types,
)
from .formats import NotThisFormat, Opened, Preview, ReadOptions, SheetInfo, check_width, register

OBJECT_DOCUMENT_LIMIT = 512 * 1024 * 1024
LINE_PROBE = 1024 * 1024
# A list of records or a JSON Lines file is counted for the listing up to this size; a
# larger one would be read whole just to count it, so its count is left unknown.
COUNT_BYTES = 64 * 1024 * 1024

_LINES = (".jsonl", ".ndjson")


def _relation_preview(rel: duckdb.DuckDBPyRelation, limit: int, count: int | None) -> Preview:
    rows = shown(rel.limit(limit).fetchall())
    return Preview(columns=list(rel.columns), rows=rows,
                   types={n: str(t) for n, t in zip(rel.columns, rel.types, strict=True)},
                   row_count=count, row_count_exact=count is not None,
                   detected={"header_rows": 0, "header_rows_applicable": False})


class ParquetReader:
    format_name = "a Parquet file"

    def _check(self, path: Path) -> int:
        import pyarrow as pa
        import pyarrow.parquet as pq
        with path.open("rb") as handle:
            start = handle.read(4)
        if start != b"PAR1":
            raise NotThisFormat(self.format_name, path)
        try:
            found = pq.ParquetFile(path)
            rows, columns = int(found.metadata.num_rows), len(found.schema_arrow)
        except (pa.ArrowException, OSError) as exc:
            raise NotThisFormat(self.format_name, path, str(exc)) from exc
        check_width(path, columns)
        return rows

    def sheets(self, path: Path, options: ReadOptions) -> list[SheetInfo]:
        import pyarrow.parquet as pq
        rows = self._check(path)
        columns = len(pq.ParquetFile(path).schema_arrow)
        return [SheetInfo(name=path.stem, index=0, row_count=rows, column_count=columns,
                          status="ok" if rows else "empty")]

    def preview(self, path: Path, sheet: str | None, options: ReadOptions, limit: int) -> Preview:
        rows = self._check(path)
        with private_duckdb(path.parent) as conn:
            return _relation_preview(conn.read_parquet(str(path)), limit, rows)

    def open(self, conn: duckdb.DuckDBPyConnection, path: Path, sheet: str | None,
             options: ReadOptions) -> Opened:
        rows = self._check(path)
        copy, remove = readable_copy(path, options)
        try:
            rel = with_column_types(conn, conn.read_parquet(str(copy)), options.column_types)
        except duckdb.Error as exc:
            remove()
            raise NotThisFormat(self.format_name, path, str(exc)) from exc
        except BaseException:
            remove()
            raise
        return Opened(source=rel, expected_rows=rows, close=remove)


def _pointer(keys: list[str]) -> str:
    """A JSON pointer to the value under `keys` (RFC 6901 escapes)."""
    return "".join("/" + k.replace("~", "~0").replace("/", "~1") for k in keys)


def _lists(structure: Any, keys: list[str]) -> list[tuple[list[str], int]]:
    """Where the document holds lists of records, and how many fields their records have."""
    found: list[tuple[list[str], int]] = []
    if isinstance(structure, dict):
        for key, value in structure.items():
            here = [*keys, key]
            if isinstance(value, list) and len(value) == 1 and isinstance(value[0], dict):
                found.append((here, len(value[0])))
            elif isinstance(value, dict):
                found.extend(_lists(value, here))
    return found


class JsonReader:
    def __init__(self, format_name: str, lines: bool) -> None:
        self.format_name = format_name
        self.lines = lines

    def _first_byte(self, path: Path) -> bytes:
        with path.open("rb") as handle:
            start = handle.read(4096).lstrip(b"\xef\xbb\xbf \t\r\n")
        if not start:
            raise Invalid(f"{path.name} is empty.", code="empty_file")
        if start[:1] not in (b"{", b"["):
            raise NotThisFormat(self.format_name, path)
        return start[:1]

    def _one_per_line(self, path: Path) -> bool:
        """True when the file holds a record per line: its first line is a whole JSON
        value with more after it. A line longer than LINE_PROBE is taken for a document."""
        if self.lines:
            return True
        with path.open("rb") as handle:
            first = handle.readline(LINE_PROBE)
            if not first.endswith(b"\n"):
                return False
            try:
                json.loads(first)
            except ValueError:
                return False
            return bool(handle.read(4096).strip())

    def _document(self, conn: duckdb.DuckDBPyConnection, path: Path) -> dict[str, Any] | None:
        """The lists of records of a document whose top level is one object, by name;
        None when the file is a list or has a record per line."""
        if self._first_byte(path) == b"[" or self._one_per_line(path):
            return None
        size = path.stat().st_size
        if size > OBJECT_DOCUMENT_LIMIT:
            raise Invalid(f"{path.name} is one JSON object of {size // 2 ** 20:,} MB. ORVEN reads such a "
                          f"document up to {OBJECT_DOCUMENT_LIMIT // 2 ** 20} MB; save its records as "
                          "JSON Lines (one record per line) or as a list, and import that.",
                          code="json_document_too_large")
        source = ("FROM read_json_objects(?, format='unstructured', "
                  f"maximum_object_size={int(size) + 1})")
        values = conn.sql(f"SELECT json_structure(json) {source}", params=[str(path)]).fetchall()
        if len(values) != 1:
            return None      # several objects one after another: a table of them
        structure = json.loads(values[0][0])
        found = {}
        for keys, width in _lists(structure, []):
            pointer = _pointer(keys)
            rows = conn.sql(f"SELECT json_array_length(json, ?) {source}",
                            params=[pointer, str(path)]).fetchall()[0][0]
            found[".".join(keys)] = {"pointer": pointer, "rows": int(rows or 0), "columns": width}
        return {"lists": found, "source": source} if found else None

    def _fail(self, path: Path, exc: Exception) -> Exception:
        if isinstance(exc, duckdb.Error) and not isinstance(exc, duckdb.PermissionException):
            return NotThisFormat(self.format_name, path, str(exc).splitlines()[0])
        return exc

    def sheets(self, path: Path, options: ReadOptions) -> list[SheetInfo]:
        self._first_byte(path)
        with private_duckdb(path.parent) as conn:
            try:
                document = self._document(conn, path)
                if document is None:
                    rel = self._table(conn, path)
                    rows: int | None = None
                    if path.stat().st_size <= COUNT_BYTES:
                        rows = int(rel.aggregate("count(*)").fetchall()[0][0])
                    return [SheetInfo(name=path.stem, index=0, row_count=rows,
                                      row_count_exact=rows is not None, column_count=len(rel.columns),
                                      status="empty" if rows == 0 else "ok")]
            except Exception as exc:
                raise self._fail(path, exc) from exc
        return [SheetInfo(name=name, index=i, kind="json_list", row_count=entry["rows"],
                          column_count=entry["columns"], status="ok" if entry["rows"] else "empty")
                for i, (name, entry) in enumerate(document["lists"].items())]

    def _table(self, conn: duckdb.DuckDBPyConnection, path: Path) -> duckdb.DuckDBPyRelation:
        if self._one_per_line(path):
            return conn.read_json(str(path), format="newline_delimited")
        return conn.read_json(str(path), format="auto")

    def _list_file(self, conn: duckdb.DuckDBPyConnection, path: Path, document: dict[str, Any],
                   name: str | None, folder: Path, limit: int | None) -> Path:
        """The records of one list of the document, written as JSON Lines into `folder`."""
        lists = document["lists"]
        if name is None:
            name = next(iter(lists))
        if name not in lists:
            raise Invalid(f"{path.name} has no list of records called '{name}'.", code="sheet_not_found",
                          detail={"sheet": name})
        query = (f"SELECT CAST(unnest(CAST(json_extract(json, ?) AS JSON[])) AS VARCHAR) "
                 f"{document['source']}" + (f" LIMIT {int(limit)}" if limit is not None else ""))
        target = folder / "records.jsonl"
        cur = conn.cursor()
        try:
            cur.execute(query, [lists[name]["pointer"], str(path)])
            with target.open("w", encoding="utf-8") as out:
                while rows := cur.fetchmany(10_000):
                    out.writelines(row[0] + "\n" for row in rows)
        finally:
            cur.close()
        return target

    def preview(self, path: Path, sheet: str | None, options: ReadOptions, limit: int) -> Preview:
        self._first_byte(path)
        with private_duckdb(path.parent) as conn:
            try:
                document = self._document(conn, path)
                if document is None:
                    rel = self._table(conn, path)
                    return _relation_preview(rel, limit, None)
                folder = scratch_folder(path, options)
                try:
                    with private_duckdb(folder) as inner:
                        records = self._list_file(conn, path, document, sheet, folder, max(limit, 1))
                        rel = inner.read_json(str(records), format="newline_delimited")
                        rows = document["lists"][sheet or next(iter(document["lists"]))]["rows"]
                        return _relation_preview(rel, limit, rows)
                finally:
                    remove_folder(folder)()
            except Exception as exc:
                raise self._fail(path, exc) from exc

    def open(self, conn: duckdb.DuckDBPyConnection, path: Path, sheet: str | None,
             options: ReadOptions) -> Opened:
        self._first_byte(path)
        copy, remove = readable_copy(path, options)
        cleanups: list[Callable[[], None]] = [remove]
        try:
            document = self._document(conn, copy)
            expected = None
            if document is None:
                rel = self._table(conn, copy)
            else:
                folder = scratch_folder(copy, options)
                cleanups.insert(0, remove_folder(folder))
                records = self._list_file(conn, copy, document, sheet, folder, None)
                expected = document["lists"][sheet or next(iter(document["lists"]))]["rows"]
                rel = conn.read_json(str(records), format="newline_delimited")
            source = with_column_types(conn, rel, options.column_types)
        except Exception as exc:
            for step in cleanups:
                step()
            raise self._fail(path, exc) from exc
        return closing(Opened(source=source, expected_rows=expected), *cleanups)


register([".parquet"], ParquetReader())
register([".json"], JsonReader("a JSON file", lines=False))
register(list(_LINES), JsonReader("a JSON Lines file", lines=True))

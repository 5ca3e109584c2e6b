"""Statistics-package files: SPSS (.sav, .zsav), Stata (.dta), SAS (.sas7bdat, .xpt).

pyreadstat reads the file in chunks (`read_file_in_chunks`); each chunk's frame is
turned into one Arrow record batch and let go, so at most one chunk is ever held.

What the file says beyond its values goes into `ColumnMeta`: each variable's label
(the column's description) and its value labels. Missing-value codes become NULL:
SPSS user-missing values (discrete values and ranges declared per variable), and the
extended missing values of Stata (.a to .z) and special missing values of SAS (.A to
.Z, ._). The codes are kept in `ColumnMeta.missing_codes`, and once the rows have been
read to the end `Opened.notices` holds one `missing_codes_notice` counting the cells
that held them. A blank text cell is missing too, as in a text file.

Column types: text variables are VARCHAR; numbers DOUBLE, or BIGINT where the file
stores whole numbers (Stata byte, int and long); variables with a date, date-time or
time display format are DATE, TIMESTAMP or TIME, as pyreadstat converts them.
"""

from __future__ import annotations

import re
from pathlib import Path
from typing import TYPE_CHECKING, Any, Callable, Iterator

from ..core.errors import Invalid
from .batches import batch_rows, duckdb_types, shown, with_column_types
from .formats import (
    ColumnMeta,
    NotThisFormat,
    Opened,
    Preview,
    ReadOptions,
    SheetInfo,
    check_width,
    register,
)

if TYPE_CHECKING:
    import duckdb
    import pandas as pd
    import pyarrow as pa

# Display formats that pyreadstat reads as dates, date-times and times; a column whose
# first chunk holds no value at all is typed by these (as pyreadstat names them).
_FORMAT = re.compile(r"^([A-Z][A-Z0-9]+[A-Z])(\d+)?(?(2)(?:\.\d*)?$|\.?$)")
_SAS = {"date": {"WEEKDATE", "MMDDYY", "DDMMYY", "YYMMDD", "DATE", "DDMMYYB", "DDMMYYC", "DDMMYYD",
                 "DDMMYYN", "DDMMYYP", "DDMMYYS", "MMDDYYB", "MMDDYYC", "MMDDYYD", "MMDDYYN",
                 "MMDDYYP", "MMDDYYS", "WEEKDATX", "DTDATE", "IS8601DA", "E8601DA", "B8601DA",
                 "YYMMDDB", "YYMMDDD", "YYMMDDN", "YYMMDDP", "YYMMDDS"},
        "datetime": {"DATETIME", "E8601DT", "DATEAMPM", "MDYAMPM", "IS8601DT", "B8601DT", "B8601DN"},
        "time": {"TIME", "HHMM", "TOD", "TIMEAMPM", "IS8601TM", "E8601TM", "B8601TM"}}
_SPSS = {"date": {"DATE", "ADATE", "EDATE", "JDATE", "SDATE"}, "datetime": {"DATETIME", "YMDHMS"},
         "time": {"TIME", "DTIME"}}
_STATA = {"date": {"%td", "%d", "%tdD_m_Y", "%tdCCYY-NN-DD"}, "datetime": {"%tC", "%tc"},
          "time": {"%tcHH:MM:SS", "%tcHH:MM"}}
_WHOLE = {"int8", "int16", "int32"}
_MEASURES = ("nominal", "ordinal", "scale")


class StatReader:
    def __init__(self, format_name: str, function: str, family: str) -> None:
        self.format_name = format_name
        self.function = function
        self.family = family            # "spss", "stata", "sas"

    # -- reading -----------------------------------------------------------------------

    def _read(self) -> Callable[..., Any]:
        # loads the statistics-file reader when such a file is first read
        import pyreadstat
        return getattr(pyreadstat, self.function)

    def _kwargs(self, options: ReadOptions) -> dict[str, Any]:
        kwargs: dict[str, Any] = {}
        if self.function != "read_xport":
            kwargs["user_missing"] = True
        if options.encoding:
            kwargs["encoding"] = options.encoding
        return kwargs

    def _call(self, path: Path, fn: Callable[[], Any]) -> Any:
        # loads the statistics-file reader when such a file is first read
        import pyreadstat
        try:
            return fn()
        except pyreadstat.ReadstatError as exc:
            raise NotThisFormat(self.format_name, path, str(exc)) from exc
        except (UnicodeDecodeError, LookupError) as exc:
            raise Invalid(f"{path.name} could not be read with the text encoding chosen: {exc}.",
                          code="encoding_failed") from exc
        except pyreadstat.PyreadstatError as exc:
            raise Invalid(f"{path.name} could not be read: {exc}.", code="file_unreadable") from exc

    def _meta(self, path: Path, options: ReadOptions) -> Any:
        read = self._read()
        _frame, meta = self._call(path, lambda: read(str(path), metadataonly=True, **self._kwargs(options)))
        check_width(path, len(meta.column_names))
        return meta

    def _kind(self, fmt: str | None) -> str | None:
        fmt = fmt or ""
        if self.family == "stata":
            table = _STATA
            key = fmt
        else:
            table = _SAS if self.family == "sas" else _SPSS
            match = _FORMAT.match(fmt.upper())
            key = match.group(1) if match else ""
        for kind, names in table.items():
            if key in names:
                return kind
        return None

    def _schema(self, meta: Any, first: pd.DataFrame | None) -> pa.Schema:
        import pyarrow as pa
        fields = []
        for name in meta.column_names:
            stored = meta.readstat_variable_types.get(name)
            kind = self._kind(meta.original_variable_types.get(name))
            if stored == "string":
                arrow: pa.DataType = pa.string()
            elif kind == "date":
                arrow = pa.date32()
            elif kind == "datetime":
                arrow = pa.timestamp("us")
            elif kind == "time":
                arrow = pa.time64("us")
            elif stored in _WHOLE:
                arrow = pa.int64()
            else:
                arrow = pa.float64()
            if first is not None and kind is not None and stored != "string":
                # pyreadstat decides the conversion; follow what it gave where it gave values.
                values = first[name].dropna()
                if values.dtype == object:
                    values = values[[not isinstance(v, str) for v in values]]
                if len(values):
                    seen = pa.array(values.iloc[:1], from_pandas=True).type
                    if not pa.types.is_null(seen):
                        arrow = pa.timestamp("us") if pa.types.is_timestamp(seen) else seen
            fields.append(pa.field(name, arrow))
        return pa.schema(fields)

    # -- missing codes -------------------------------------------------------------------

    def _columns(self, meta: Any) -> dict[str, ColumnMeta]:
        columns: dict[str, ColumnMeta] = {}
        ranges = getattr(meta, "missing_ranges", None) or {}
        for name in meta.column_names:
            label = (meta.column_names_to_labels or {}).get(name) or None
            labels = {_key(k): str(v) for k, v in (meta.variable_value_labels or {}).get(name, {}).items()}
            codes: list[Any] = []
            for r in ranges.get(name, []):
                lo, hi = _key(r["lo"]), _key(r["hi"])
                codes.append(lo if lo == hi else {"low": lo, "high": hi})
            measure = (getattr(meta, "variable_measure", None) or {}).get(name)
            columns[name] = ColumnMeta(label=label, value_labels=labels, missing_codes=codes,
                                       measure=measure if measure in _MEASURES else None)
        return columns

    def _clean(self, frame: pd.DataFrame, meta: Any, columns: dict[str, ColumnMeta],
               counts: dict[tuple[str, Any], int]) -> pd.DataFrame:
        """The chunk with missing-value codes set to missing, counting the cells."""
        import numpy as np
        ranges = getattr(meta, "missing_ranges", None) or {}
        for name in frame.columns:
            series = frame[name]
            stored = meta.readstat_variable_types.get(name)
            if stored == "string":
                mask = series.isna() & False
                for r in ranges.get(name, []):
                    mask |= series == r["lo"]
                blank = series.fillna("").astype(str).str.strip() == ""
                hits = series[mask]
                series = series.where(~(mask | blank), None)
            else:
                if series.dtype == object:
                    # Stata's .a-.z and SAS's .A-.Z come as their letters.
                    mask = series.map(lambda v: isinstance(v, str)).astype(bool)
                    hits = series[mask].map(lambda v: "." + v)
                else:
                    mask = np.zeros(len(series), dtype=bool)
                    hits = series.iloc[0:0]
                if ranges.get(name) and series.dtype != object:
                    numbers = series.astype("float64")
                    for r in ranges[name]:
                        mask |= ((numbers >= r["lo"]) & (numbers <= r["hi"])).to_numpy()
                    hits = series[mask]
                series = series.where(~mask, None) if mask.any() else series
            if len(hits):
                for code, n in hits.value_counts().items():
                    key = (name, _key(code))
                    counts[key] = counts.get(key, 0) + int(n)
                    if isinstance(code, str) and code not in columns[name].missing_codes:
                        columns[name].missing_codes.append(code)
            frame[name] = series
        return frame

    # -- the reader ----------------------------------------------------------------------

    def sheets(self, path: Path, options: ReadOptions) -> list[SheetInfo]:
        meta = self._meta(path, options)
        rows = meta.number_rows
        return [SheetInfo(name=path.stem, index=0, row_count=rows, row_count_exact=rows is not None,
                          column_count=meta.number_columns,
                          status="ok" if rows != 0 else "empty")]

    def preview(self, path: Path, sheet: str | None, options: ReadOptions, limit: int) -> Preview:
        read = self._read()
        frame, meta = self._call(path, lambda: read(str(path), row_limit=max(1, limit),
                                                    **self._kwargs(options)))
        columns = self._columns(meta)
        counts: dict[tuple[str, Any], int] = {}
        frame = self._clean(frame, meta, columns, counts)
        schema = self._schema(meta, frame)
        batch = _batch(frame, schema)
        rows = [list(r.values()) for r in batch.to_pylist()][:limit]
        return Preview(columns=list(schema.names), rows=shown(rows), types=duckdb_types(schema),
                       row_count=meta.number_rows, row_count_exact=meta.number_rows is not None,
                       detected={"header_rows": 0, "header_rows_applicable": False,
                                 "labels": {n: c.label for n, c in columns.items() if c.label}})

    def open(self, conn: duckdb.DuckDBPyConnection, path: Path, sheet: str | None,
             options: ReadOptions) -> Opened:
        # loads the statistics-file reader when such a file is first read
        import pyarrow as pa
        import pyreadstat
        meta = self._meta(path, options)
        columns = self._columns(meta)
        size = batch_rows(len(meta.column_names))
        read = self._read()
        kwargs = self._kwargs(options)
        # The first chunk is read now: it settles the types and shows a broken file early.
        chunks = self._call(path, lambda: pyreadstat.read_file_in_chunks(
            read, str(path), chunksize=size, **kwargs))
        first = self._call(path, lambda: next(chunks, None))
        counts: dict[tuple[str, Any], int] = {}
        frame = self._clean(first[0], meta, columns, counts) if first is not None else None
        schema = self._schema(meta, frame)
        opened = Opened(source=pa.RecordBatchReader.from_batches(schema, iter(())),
                        expected_rows=meta.number_rows, columns=columns)

        def batches() -> Iterator[pa.RecordBatch]:
            chunk = frame
            while chunk is not None:
                if len(chunk):
                    yield _batch(chunk, schema)
                step = self._call(path, lambda: next(chunks, None))
                chunk = self._clean(step[0], meta, columns, counts) if step is not None else None
            notice = _notice(counts)
            if notice is not None:
                opened.notices.append(notice)

        opened.source = with_column_types(conn, pa.RecordBatchReader.from_batches(schema, batches()),
                                          options.column_types)
        return opened


def _key(value: Any) -> Any:
    """A code or a value-label key as a plain number where it is one (1.0 becomes 1)."""
    if isinstance(value, float) and value.is_integer():
        return int(value)
    if hasattr(value, "item"):
        return _key(value.item())
    return value


def _batch(frame: pd.DataFrame, schema: pa.Schema) -> pa.RecordBatch:
    import pyarrow as pa
    arrays = [pa.array(frame[f.name], type=f.type, from_pandas=True) for f in schema]
    return pa.RecordBatch.from_arrays(arrays, schema=schema)


def _notice(counts: dict[tuple[str, Any], int]) -> dict[str, Any] | None:
    if not counts:
        return None
    per_column: dict[str, dict[str, Any]] = {}
    for (column, code), n in counts.items():
        entry = per_column.setdefault(column, {"column": column, "codes": [], "cells": 0,
                                               "breakdown": []})
        entry["codes"].append(code)
        entry["cells"] += n
        entry["breakdown"].append({"code": code, "count": n})

    def order(c: Any) -> tuple[bool, Any, str]:
        return (isinstance(c, str), 0 if isinstance(c, str) else c, str(c))
    for entry in per_column.values():
        entry["codes"].sort(key=order)
        entry["breakdown"].sort(key=lambda b: order(b["code"]))
    cells = sum(counts.values())
    k = len(per_column)
    examples = ", ".join(f"{e['codes'][0]} in {e['column']}" for e in list(per_column.values())[:3])
    message = (f"{cells:,} {'cell' if cells == 1 else 'cells'} in {k} {'column' if k == 1 else 'columns'} "
               f"held the file's own missing-value codes ({examples}) and "
               f"{'was' if cells == 1 else 'were'} stored as empty.")
    return {"kind": "missing_codes_notice", "message": message, "cells": cells,
            "counts": {c: e["cells"] for c, e in per_column.items()},
            "columns": list(per_column.values())}


register([".sav", ".zsav"], StatReader("an SPSS data file", "read_sav", "spss"))
register([".dta"], StatReader("a Stata data file", "read_dta", "stata"))
register([".sas7bdat"], StatReader("a SAS data file", "read_sas7bdat", "sas"))
register([".xpt"], StatReader("a SAS transport file", "read_xport", "sas"))

"""R data files: .rds (one object) and .rdata / .rda (several named objects), read by
pyreadr.

R's file format cannot be read in parts: pyreadr unpacks the whole file and builds
every column of an object in memory before the first row can be handed on. So an R
file is bounded: files above R_FILE_LIMIT bytes on disk (64 MiB, which R's
compression makes a few hundred megabytes in memory) are refused with a message
saying how to bring the data in another way. Below the bound, the object's columns
are handed to the import as Arrow record batches.

Factors become text columns of their level names. Row names that are not just the
row numbers (a data frame such as mtcars names its rows) become a first column
`rownames`.
"""

from __future__ import annotations

from pathlib import Path
from typing import TYPE_CHECKING, Any

from ..core.errors import Invalid
from .batches import batch_rows, duckdb_types, shown, with_column_types
from .formats import NotThisFormat, Opened, Preview, ReadOptions, SheetInfo, register

if TYPE_CHECKING:
    import duckdb
    import pandas as pd
    import pyarrow as pa

R_FILE_LIMIT = 64 * 1024 * 1024


class RDataReader:
    def __init__(self, format_name: str, single: bool) -> None:
        self.format_name = format_name
        self.single = single

    def _read(self, path: Path, options: ReadOptions, **kwargs: Any) -> dict[Any, pd.DataFrame]:
        # loads the R-data reader when such a file is first read
        import pyreadr
        size = path.stat().st_size
        if size > R_FILE_LIMIT:
            raise Invalid(f"{path.name} is {size / 2 ** 20:,.0f} MB. ORVEN reads R data files up to "
                          f"{R_FILE_LIMIT // 2 ** 20} MB, because R's format has to be unpacked whole in "
                          "memory. Save the data from R as Parquet (arrow::write_parquet) or CSV "
                          "and import that.", code="file_too_large", detail={"limit": R_FILE_LIMIT})
        if options.encoding:
            kwargs["encoding"] = options.encoding
        try:
            return dict(pyreadr.read_r(str(path), **kwargs))
        except (pyreadr.LibrdataError, pyreadr.PyreadrError) as exc:
            raise NotThisFormat(self.format_name, path, str(exc)) from exc

    def _object(self, path: Path, options: ReadOptions, sheet: str | None,
                **kwargs: Any) -> tuple[str, pd.DataFrame]:
        if self.single:
            frames = self._read(path, options, **kwargs)
            if not frames:
                raise Invalid(f"{path.name} holds no data frame ORVEN can read.", code="empty_file")
            return path.stem, next(iter(frames.values()))
        if sheet is None:
            names = self._names(path, options)
            if not names:
                raise Invalid(f"{path.name} holds no data frame ORVEN can read.", code="empty_file")
            sheet = names[0]
        frames = self._read(path, options, use_objects=[sheet], **kwargs)
        if sheet not in frames:
            raise Invalid(f"{path.name} has no data frame called '{sheet}'.", code="sheet_not_found",
                          detail={"sheet": sheet})
        return sheet, frames[sheet]

    def _names(self, path: Path, options: ReadOptions) -> list[str]:
        # loads the R-data reader when such a file is first read
        import pyreadr
        if path.stat().st_size > R_FILE_LIMIT:
            self._read(path, options)      # refuses with the message
        try:
            return [o["object_name"] for o in pyreadr.list_objects(str(path))]
        except (pyreadr.LibrdataError, pyreadr.PyreadrError) as exc:
            raise NotThisFormat(self.format_name, path, str(exc)) from exc

    def sheets(self, path: Path, options: ReadOptions) -> list[SheetInfo]:
        frames = self._read(path, options)
        if self.single:
            frames = {path.stem: next(iter(frames.values()))} if frames else {}
        return [SheetInfo(name=str(name), index=i, row_count=len(frame),
                          column_count=len(_plain(frame).columns), status="ok" if len(frame) else "empty")
                for i, (name, frame) in enumerate(frames.items())]

    def preview(self, path: Path, sheet: str | None, options: ReadOptions, limit: int) -> Preview:
        name, frame = self._object(path, options, sheet)
        table = _arrow(_plain(frame.head(limit)))
        return Preview(columns=list(table.schema.names),
                       rows=shown(r.values() for r in table.to_pylist()),
                       types=duckdb_types(table.schema), row_count=len(frame),
                       detected={"header_rows": 0, "header_rows_applicable": False,
                                 "imported_sheet": name})

    def open(self, conn: duckdb.DuckDBPyConnection, path: Path, sheet: str | None,
             options: ReadOptions) -> Opened:
        _name, frame = self._object(path, options, sheet)
        table = _arrow(_plain(frame))
        del frame
        reader = table.to_reader(max_chunksize=batch_rows(table.num_columns))
        return Opened(source=with_column_types(conn, reader, options.column_types),
                      expected_rows=table.num_rows)


def _plain(frame: pd.DataFrame) -> pd.DataFrame:
    """The frame with factors as text and meaningful row names as a first column."""
    import pandas as pd
    frame = frame.copy(deep=False)
    for name in frame.columns:
        if isinstance(frame[name].dtype, pd.CategoricalDtype):
            column = frame[name]
            frame[name] = column.astype(object).where(column.notna(), None)
    if not isinstance(frame.index, pd.RangeIndex) and "rownames" not in frame.columns:
        names = pd.Series(frame.index.astype(str), index=frame.index)
        numbered = names.tolist() == [str(i) for i in range(1, len(frame) + 1)]
        if not numbered:
            frame.insert(0, "rownames", names.to_numpy())
    return frame.reset_index(drop=True)


def _arrow(frame: pd.DataFrame) -> pa.Table:
    import pyarrow as pa
    frame.columns = [str(c) for c in frame.columns]
    try:
        return pa.Table.from_pandas(frame, preserve_index=False)
    except (pa.ArrowInvalid, pa.ArrowTypeError):
        for name in frame.columns:
            if frame[name].dtype == object:
                column = frame[name]
                frame[name] = column.map(str).where(column.notna(), None)
        return pa.Table.from_pandas(frame, preserve_index=False)


register([".rds"], RDataReader("an R data file", single=True))
register([".rdata", ".rda"], RDataReader("an R data file", single=False))

"""The one way rows come into a new dataset.

`import_table` reads a `Query` DuckDB runs itself (a text file: read into a staging
table, keyed as the rows come, which then becomes the dataset's table), or a DuckDB relation
or an Arrow record-batch reader batch by batch, into a new dataset table, giving each
row its key in the order the rows come, and records the table's columns, the dataset
and the first entry of its history, all in one transaction. The rows are written once:
the copy replay starts from and reset restores is made from the table at the dataset's
first change (see history.base_source), so a dataset never changed holds one copy.
Between batches (for a query: every quarter second, interrupting the statement) it
asks whether to stop (a job's `check`) and reports how far it got; a cancel or any
failure rolls the transaction back, so no table, metadata or history is left behind.
Imports run one at a time, on the store's import connection.
"""

from __future__ import annotations

import contextlib
import logging
import threading
import uuid
from dataclasses import dataclass, field
from datetime import datetime, timezone
from typing import TYPE_CHECKING, Any, Callable, Iterator, TypeAlias, TypeVar

import duckdb

from ...core import changes
from ...core.errors import Invalid, NotFound
from ...core.reserved import refuse_internal
from .. import ROW_KEY, DatabaseUnavailable, Store, history, projects, quote_ident
from ..columns import column_sync
from ..locks import dataset_lock
from ..projects import journal
from ..results import first_row
from ..tables import arrow_reader, described

# numpy, pandas and pyarrow load with the first import, not with the application.
if TYPE_CHECKING:
    import pandas as pd
    import pyarrow as pa

log = logging.getLogger("orven.import")

CancelCheck = Callable[[], None]
Progress = Callable[[float, str], None]
T = TypeVar("T")


@dataclass(frozen=True)
class Query:
    """Rows as one SELECT (with its parameters) that any connection of the store can
    run, such as a file DuckDB reads itself. The import then runs inside the database,
    on the import's own connection: no rows pass through Python, and DuckDB writes
    them out as it reads, within its memory limit."""

    sql: str
    params: list[Any] = field(default_factory=list)
    # The SELECT's first column is the row key already (unique, in the rows' order, not
    # necessarily without gaps): rows built from keyed tables keep their order so without
    # a sort of whole rows.
    keyed: bool = False
    # Text columns the caller knows hold only a few different values (an unpivot's period
    # labels, repeated on every row): stored dictionary-encoded outright. Left to choose,
    # DuckDB tries each of its text encodings on every row group of the column first.
    few_values: tuple[str, ...] = ()
    # For a keyed query whose keys are computed from a source's keys: a SELECT answering
    # a key past every key of the rows, read (after they were written) instead of every
    # key of the rows; NULL or None: the largest key of the rows + 1.
    next_key_sql: str | None = None
    next_key_params: list[Any] = field(default_factory=list)


Source: TypeAlias = "duckdb.DuckDBPyRelation | pa.RecordBatchReader | Query"


def base_table(table: str) -> str:
    """The copy of the dataset as imported: where replay starts, and what reset restores."""
    return f"{table}__base"


def import_table(store: Store, project_id: str, display_name: str, source: Source, *,
                 file_id: str | None = None, sheet_name: str | None = None,
                 sheet_index: int | None = None, file_size_bytes: int | None = None,
                 actor: str = "ingest", actor_label: str | None = None,
                 check: CancelCheck | None = None, progress: Progress | None = None,
                 expected_rows: int | None = None, rows_per_batch: int | None = None,
                 base_op: str = "import",
                 then: Callable[[duckdb.DuckDBPyConnection, str], None] | None = None
                 ) -> dict[str, Any]:
    """Stores `source` as a new dataset of the project and returns the dataset.

    `check` is called between batches and stops the import by raising (a job's
    `JobContext.check`); `progress(percent, message)` hears the rows read so far,
    as a share of `expected_rows` when the caller knows it. `base_op` names the first
    entry of the new dataset's history ("fork" for a saved copy). `then(conn,
    dataset_id)` writes what belongs with the new dataset (a derived one's lineage) in
    the same transaction, so the dataset never exists without it."""
    display_name = (display_name or "").strip()
    if not display_name:
        raise Invalid("A dataset needs a name.", code="name_required")
    if store.fault is not None:
        raise DatabaseUnavailable(store.fault)
    dataset_id = uuid.uuid4().hex
    table = f"ds_{dataset_id}"

    def fill(conn: duckdb.DuckDBPyConnection, rows: int) -> None:
        _record(conn, dataset_id, project_id, table, rows, display_name=display_name,
                file_id=file_id, sheet_name=sheet_name, sheet_index=sheet_index,
                file_size_bytes=file_size_bytes, actor=actor, actor_label=actor_label,
                base_op=base_op, next_key=_next_key(conn, source, table))
        if then is not None:
            then(conn, dataset_id)

    _stream_in(store, source, table, fill, check=check, progress=progress,
               expected_rows=expected_rows, rows_per_batch=rows_per_batch,
               lock=dataset_lock(dataset_id), project_id=project_id)
    projects.touch(store, project_id)
    changes.dataset_changed(dataset_id, "import")
    # a cycle: store.datasets imports the importer
    from .. import datasets
    return datasets.get(store, dataset_id)


def stage_rows(store: Store, table: str, source: Source, *, check: CancelCheck | None = None,
               progress: Progress | None = None, expected_rows: int | None = None) -> int:
    """Reads `source` into table `table`, keyed 0, 1, ... in the order the rows come:
    rows waiting to be appended to a dataset or to replace its rows. Like an import it
    stops between batches when asked and then leaves no table. Answers the row count."""
    if store.fault is not None:
        raise DatabaseUnavailable(store.fault)

    def fill(conn: duckdb.DuckDBPyConnection, rows: int) -> int:
        return rows

    return _stream_in(store, source, table, fill, check=check, progress=progress,
                      expected_rows=expected_rows)


def _stream_in(store: Store, source: Source, table: str,
               fill: Callable[[duckdb.DuckDBPyConnection, int], T], *,
               check: CancelCheck | None, progress: Progress | None,
               expected_rows: int | None, rows_per_batch: int | None = None,
               lock: contextlib.AbstractContextManager[object] | None = None,
               project_id: str | None = None) -> T:
    """Reads `source` into `table`, then runs `fill`
    with the row count, in one transaction that a cancel (`check` raising) or any
    failure rolls back. Runs on the store's import connection, never on a cursor a
    source may be streaming from: a relation streams on the connection it was made
    on, which stays busy until the stream has ended. Closes the reader; database and
    reader failures reach the caller as `_failure` tells them."""
    import pyarrow as pa
    held = contextlib.ExitStack()
    conn = held.enter_context(store.bulk_connection(check))
    reader: pa.RecordBatchReader | None = None
    staging: str | None = None
    staged_rows = 0
    try:
        if project_id is not None and not conn.execute(
                "SELECT count(*) FROM projects WHERE id = ?", [project_id]).fetchall()[0][0]:
            raise NotFound(f"No project with id {project_id}.", code="project_not_found")
        if isinstance(source, Query):
            staging, staged_rows = _stage_query(store, conn, source, check, progress,
                                                expected_rows)
        else:
            reader = _reader(source, rows_per_batch)
        with lock or contextlib.nullcontext():
            conn.execute("BEGIN TRANSACTION")
            try:
                if staging is not None:
                    rows = _load_staged(conn, table, staging, staged_rows, progress)
                else:
                    assert reader is not None
                    rows = _load(conn, table, reader, check, progress, expected_rows)
                result = fill(conn, rows)
                if check is not None:
                    check()
            except BaseException:
                conn.execute("ROLLBACK")
                raise
            # The commit may fold the log into the database file; a backup copying that
            # file holds the store's write lock, so the two never overlap.
            with store.transaction_lock():
                conn.execute("COMMIT")
    except _Stopped as stopped:
        cause = stopped.cause
        if isinstance(cause, (duckdb.Error, pa.ArrowException)):
            raise _failure(store, cause) from cause
        raise cause from None
    except (duckdb.Error, pa.ArrowException, OSError) as exc:
        raise _failure(store, exc) from exc
    finally:
        if reader is not None:
            with contextlib.suppress(Exception):
                reader.close()
        _drop_staging(conn, staging)
        held.close()
    return result


def drop_staged(store: Store, table: str) -> None:
    with store.transaction() as cur:
        cur.execute(f"DROP TABLE IF EXISTS {quote_ident(table)}")


def _failure(store: Store, exc: BaseException) -> Exception:
    """What the caller is told: a full disk or a failing database as such (the store
    takes note of it), anything else as data that could not be read."""
    store.note_error(exc)
    if store.fault is not None:
        return DatabaseUnavailable(store.fault)
    return Invalid(f"The data could not be read: {exc}", code="import_failed")


def _reader(source: Source, rows_per_batch: int | None) -> pa.RecordBatchReader:
    import pyarrow as pa
    if isinstance(source, pa.RecordBatchReader):
        return source
    if isinstance(source, duckdb.DuckDBPyRelation):
        return arrow_reader(source, rows_per_batch or ROW_GROUP)
    raise TypeError("import_table reads a Query, a DuckDB relation or a pyarrow RecordBatchReader")


def _check_names(schema: pa.Schema) -> None:
    names = list(schema.names)
    refuse_internal(names)
    folded = [n.lower() for n in names]
    dupes = sorted({n for n in names if folded.count(n.lower()) > 1})
    if dupes:
        raise Invalid(f"Two columns are called '{dupes[0]}'; column names must differ.",
                      code="duplicate_column", detail={"column": dupes[0]})


class _Stopped(Exception):
    """Carries what ended the stream (a cancel, a reader's failure) past DuckDB, which
    sees only that its input failed."""

    def __init__(self, cause: BaseException) -> None:
        super().__init__(str(cause))
        self.cause = cause


# DuckDB stores rows in groups of this many. Feeding it whole groups lets a large
# statement write each group out as it fills; ragged batches keep partial groups in
# memory much longer (measured: half as much memory again on a 10 M-row file).
ROW_GROUP = 122_880


def _whole_groups(reader: pa.RecordBatchReader) -> Iterator[pa.RecordBatch]:
    """The reader's rows as batches of exactly one row group (the last may be short)."""
    import pyarrow as pa
    pending: list[pa.RecordBatch] = []
    held = 0
    for batch in reader:
        pending.append(batch)
        held += batch.num_rows
        while held >= ROW_GROUP:
            rows = pa.Table.from_batches(pending, schema=reader.schema)
            yield rows.slice(0, ROW_GROUP).combine_chunks().to_batches()[0]
            rest = rows.slice(ROW_GROUP)
            pending, held = rest.to_batches(), rest.num_rows
        yield None  # lets the caller look for a cancel after every batch read
    if held:
        yield pa.Table.from_batches(pending, schema=reader.schema).combine_chunks().to_batches()[0]


def _keyed_stream(reader: pa.RecordBatchReader, check: CancelCheck | None,
                  progress: Progress | None, expected: int | None,
                  state: dict[str, Any]) -> pa.RecordBatchReader:
    """The reader's rows with the row key in front, numbered in the order the rows
    come, asking whether to stop after every batch read and reporting progress."""
    import numpy as np
    import pyarrow as pa
    schema = reader.schema.insert(0, pa.field(ROW_KEY, pa.int64()))

    def batches() -> Iterator[pa.RecordBatch]:
        try:
            for batch in _whole_groups(reader):
                if check is not None:
                    check()
                if batch is None or batch.num_rows == 0:
                    continue
                first = state["rows"]
                keys = pa.array(np.arange(first, first + batch.num_rows, dtype=np.int64))
                yield pa.RecordBatch.from_arrays([keys, *batch.columns], schema=schema)
                state["rows"] = first + batch.num_rows
                if progress is not None:
                    share = min(99.0, 100.0 * state["rows"] / expected) if expected else 0.0
                    progress(share, f"Read {state['rows']:,} rows")
        except BaseException as exc:
            state["stopped"] = exc
            raise

    return pa.RecordBatchReader.from_batches(schema, batches())


def _load(conn: duckdb.DuckDBPyConnection, table: str, reader: pa.RecordBatchReader,
          check: CancelCheck | None, progress: Progress | None, expected: int | None) -> int:
    _check_names(reader.schema)
    # One statement consumes the whole keyed stream. DuckDB then writes whole row
    # groups out as they fill, so memory stays flat however large the file; a view
    # registered per chunk instead would keep every chunk alive until the commit.
    state: dict[str, Any] = {"rows": 0, "stopped": None}
    view = f"{table}__incoming"
    conn.register(view, _keyed_stream(reader, check, progress, expected, state))
    try:
        conn.execute(f"CREATE TABLE {quote_ident(table)} AS SELECT * FROM {quote_ident(view)}")
    except Exception as exc:
        if state["stopped"] is not None:
            raise _Stopped(state["stopped"]) from exc
        raise
    finally:
        # After a failed statement the transaction refuses even this; the connection
        # is closed with the rollback anyway.
        with contextlib.suppress(duckdb.Error):
            conn.unregister(view)
    return state["rows"]


STAGING_PREFIX = "import_staging_"


def _stage_query(store: Store, conn: duckdb.DuckDBPyConnection, query: Query,
                 check: CancelCheck | None, progress: Progress | None,
                 expected: int | None) -> tuple[str, int]:
    """The rows of `query` into a staging table of their own, committed, keyed 0, 1,
    ... in the order the query gives them. The rows are read on all of the engine's
    threads into a table whose key column (the first) is left empty; DuckDB keeps the
    query's order as it inserts, so each row's row id is its place in that order, and
    one UPDATE sets the key from it. (ROW_NUMBER() OVER () would number them in the
    same statement, but it is a streaming window that runs the whole read on one
    thread: three times as long on a file of ten million rows.) Answers the name and
    the number of rows written, as the statement itself reports it.

    The UPDATE runs under the store's write lock. Its commit folds the new keys into
    the database file at once only when no other transaction is open (a read left
    open elsewhere still prevents it); a write under way then (a job's progress being
    saved, several times a second while an import runs) made it write every key to
    the log instead, 250 MB for ten million rows, which the next commit (the
    project's, just after the import's) then folded into the file while the user
    waited (measured: 6 seconds from numbering to imported on a busy machine, against
    1 to 3 under the lock)."""
    import pyarrow as pa
    # Imports run one at a time on this connection: a staging table found now was
    # left by an import that never ended (the application was stopped meanwhile).
    for (name,) in conn.execute("SELECT table_name FROM duckdb_tables() WHERE schema_name = "
                                "'main' AND starts_with(table_name, ?)", [STAGING_PREFIX]).fetchall():
        conn.execute(f"DROP TABLE IF EXISTS {quote_ident(name)}")
    names = [d[0] for d in conn.execute(f"SELECT * FROM ({query.sql}) WHERE false",
                                        query.params).description]
    if query.keyed and (not names or names[0] != ROW_KEY):
        raise ValueError(f"a keyed query starts with the column {ROW_KEY}")
    _check_names(pa.schema([pa.field(n, pa.null()) for n in names[1 if query.keyed else 0:]]))
    staging = f"{STAGING_PREFIX}{uuid.uuid4().hex}"
    key = "" if query.keyed else f"CAST(NULL AS BIGINT) AS {quote_ident(ROW_KEY)}, "
    declared = bool(query.few_values) and _declare(conn, staging, key, query)
    with _Watch(conn, check, progress, expected, 0.0, 95.0, "Reading rows") as watch:
        try:
            if declared:
                written = conn.execute(f"INSERT INTO {quote_ident(staging)} SELECT {key}* "
                                       f"FROM ({query.sql})", query.params).fetchall()
            else:
                written = conn.execute(f"CREATE TABLE {quote_ident(staging)} AS SELECT {key}* "
                                       f"FROM ({query.sql})", query.params).fetchall()
            if not query.keyed:
                watch.span = (95.0, 99.0, "Numbering rows")
                with store.transaction_lock():
                    conn.execute(f"UPDATE {quote_ident(staging)} SET {quote_ident(ROW_KEY)} = rowid")
        except Exception as exc:
            watch.finish()
            _drop_staging(conn, staging)
            if watch.stopped is not None:
                raise _Stopped(watch.stopped) from exc
            raise
    if watch.stopped is not None:
        conn.execute(f"DROP TABLE IF EXISTS {quote_ident(staging)}")
        raise _Stopped(watch.stopped)
    return staging, int(written[0][0])


def _declare(conn: duckdb.DuckDBPyConnection, staging: str, key: str, query: Query) -> bool:
    """Creates the empty staging table with the columns and types the query gives,
    its `few_values` text columns dictionary-encoded. Answers False, leaving no table,
    when the declared table would not have exactly the query's columns and types (the
    rows are then stored as DuckDB chooses)."""
    s = quote_ident(staging)
    conn.execute(f"CREATE TABLE {s} AS SELECT {key}* FROM ({query.sql}) LIMIT 0", query.params)
    want = [(r[0], r[1]) for r in conn.execute(f"DESCRIBE {s}").fetchall()]
    conn.execute(f"DROP TABLE {s}")
    columns = ", ".join(
        f"{quote_ident(name)} {dtype}"
        + (" USING COMPRESSION dictionary" if name in query.few_values and dtype == "VARCHAR"
           else "") for name, dtype in want)
    try:
        conn.execute(f"CREATE TABLE {s} ({columns})")
        if [(r[0], r[1]) for r in conn.execute(f"DESCRIBE {s}").fetchall()] == want:
            return True
    except duckdb.Error:
        pass
    conn.execute(f"DROP TABLE IF EXISTS {s}")
    return False


def _drop_staging(conn: duckdb.DuckDBPyConnection, staging: str | None) -> None:
    if staging is not None:
        with contextlib.suppress(duckdb.Error):
            conn.execute(f"DROP TABLE IF EXISTS {quote_ident(staging)}")


def _load_staged(conn: duckdb.DuckDBPyConnection, table: str, staging: str, rows: int,
                 progress: Progress | None) -> int:
    """The `rows` staged rows become `table` (a rename, in this transaction)."""
    conn.execute(f"ALTER TABLE {quote_ident(staging)} RENAME TO {quote_ident(table)}")
    if progress is not None:
        progress(99.0, f"Stored {rows:,} rows")
    return rows


class _Watch:
    """While one long statement runs on `conn`, asks every quarter second whether to
    stop (then interrupts the statement) and reports DuckDB's own estimate of how far
    it got. Only DuckDB's documented cross-thread calls (interrupt, query_progress) are
    made on the connection from the watching thread."""

    EVERY_S = 0.25

    def __init__(self, conn: duckdb.DuckDBPyConnection, check: CancelCheck | None,
                 progress: Progress | None, expected: int | None, low: float, high: float,
                 what: str) -> None:
        self.conn = conn
        self.span = (low, high, what)
        self.check = check
        self.progress = progress
        self.expected = expected
        self.stopped: BaseException | None = None
        self._done = threading.Event()
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._run, name="orven-import-watch", daemon=True)

    def __enter__(self) -> "_Watch":
        self._thread.start()
        return self

    def __exit__(self, *exc: object) -> None:
        self.finish()

    def finish(self) -> None:
        with self._lock:
            self._done.set()
        if self._thread.is_alive():
            self._thread.join()

    def _run(self) -> None:
        while not self._done.wait(self.EVERY_S):
            try:
                if self.check is not None:
                    self.check()
                if self.progress is not None:
                    low, high, what = self.span
                    share = min(100.0, max(0.0, float(self.conn.query_progress())))
                    rows = f" (about {int(self.expected * share / 100):,} of {self.expected:,})" \
                        if self.expected else ""
                    self.progress(low + (high - low) * share / 100, f"{what}{rows}")
            except BaseException as exc:  # a cancel: the statement is told to stop
                with self._lock:
                    if not self._done.is_set():
                        self.stopped = exc
                        self.conn.interrupt()
                return


def _record(conn: duckdb.DuckDBPyConnection, dataset_id: str, project_id: str, table: str,
            rows: int, *, display_name: str, file_id: str | None, sheet_name: str | None,
            sheet_index: int | None, file_size_bytes: int | None, actor: str,
            actor_label: str | None, base_op: str = "import", next_key: int) -> None:
    now = datetime.now(timezone.utc)
    columns = described(conn, table)
    conn.execute(
        "INSERT INTO datasets (id, project_id, file_id, display_name, table_name, sheet_name, "
        "sheet_index, row_count, col_count, file_size_bytes, ingested_at, data_version, "
        "next_row_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
        [dataset_id, project_id, file_id, display_name, table, sheet_name, sheet_index,
         rows, len(columns), file_size_bytes, now, next_key])
    column_sync.sync(conn, dataset_id, table)
    history.record_base(conn, dataset_id, rows, len(columns), actor=actor, actor_label=actor_label,
                        op=base_op)
    if base_op != "import":
        return
    journal.record(conn, project_id, "dataset_edit",
                   f"Imported {display_name}: {rows:,} rows, {len(columns)} columns.",
                   dataset_name=display_name, link="/files")


def _next_key(conn: duckdb.DuckDBPyConnection, source: Source, table: str) -> int:
    """The next new row's key: past the largest (a keyed query's keys may have gaps)."""
    if isinstance(source, Query) and source.next_key_sql is not None:
        bound = conn.execute(source.next_key_sql, source.next_key_params).fetchall()[0][0]
        if bound is not None:
            return int(bound)
    return int(conn.execute(f"SELECT coalesce(max({quote_ident(ROW_KEY)}) + 1, 0) FROM "
                            f"{quote_ident(table)}").fetchall()[0][0])


def frame_reader(frame: pd.DataFrame) -> pa.RecordBatchReader:
    """A small in-memory frame as Arrow batches. A text column holding mixed values
    (numbers among words) is read as text, as DuckDB would read it from a file."""
    import numpy as np
    import pyarrow as pa
    frame = frame.copy()
    frame.columns = [str(c) for c in frame.columns]
    try:
        arrow = pa.Table.from_pandas(frame, preserve_index=False)
    except (pa.ArrowInvalid, pa.ArrowTypeError):
        for name in frame.columns:
            if frame[name].dtype == object:
                frame[name] = frame[name].map(lambda v: None if v is None or
                                              (isinstance(v, float) and np.isnan(v)) else str(v))
        arrow = pa.Table.from_pandas(frame, preserve_index=False)
    return arrow.to_reader()


def adopt_unkeyed(store: Store, dataset: dict[str, Any]) -> None:
    """Gives a dataset stored before tables carried a row key its key (in stored order,
    which is file order: such tables were written once and never changed), its base
    copy and the first entry of its history."""
    dataset_id, table = dataset["id"], dataset["table_name"]
    with dataset_lock(dataset_id), store.transaction() as cur:
        if first_row(cur.execute("SELECT next_row_key FROM datasets WHERE id = ?",
                                 [dataset_id]))[0] is not None:
            return
        names = [r[0] for r in cur.execute(f"DESCRIBE {quote_ident(table)}").fetchall()]
        if ROW_KEY not in names:
            cur.execute(f"ALTER TABLE {quote_ident(table)} ADD COLUMN {quote_ident(ROW_KEY)} BIGINT")
            cur.execute(f"UPDATE {quote_ident(table)} SET {quote_ident(ROW_KEY)} = rowid")
            items = ", ".join(quote_ident(n) for n in [ROW_KEY] + names)
            cur.execute(f"CREATE TABLE {quote_ident(table + '__keyed')} AS SELECT {items} "
                        f"FROM {quote_ident(table)} ORDER BY {quote_ident(ROW_KEY)}")
            cur.execute(f"DROP TABLE {quote_ident(table)}")
            cur.execute(f"ALTER TABLE {quote_ident(table + '__keyed')} RENAME TO {quote_ident(table)}")
        rows = int(first_row(cur.execute(f"SELECT count(*) FROM {quote_ident(table)}"))[0])
        cur.execute(f"CREATE TABLE IF NOT EXISTS {quote_ident(base_table(table))} AS "
                    f"SELECT * FROM {quote_ident(table)}")
        n_cols = column_sync.sync(cur, dataset_id, table)
        cur.execute("UPDATE datasets SET next_row_key = ?, data_version = greatest(data_version, 1), "
                    "row_count = ?, col_count = ? WHERE id = ?", [rows, rows, n_cols, dataset_id])
        if not first_row(cur.execute("SELECT count(*) FROM dataset_ops WHERE dataset_id = ?",
                                     [dataset_id]))[0]:
            history.record_base(cur, dataset_id, rows, n_cols, actor="ingest", actor_label=None)
    log.info("gave dataset %s its row key", dataset_id)


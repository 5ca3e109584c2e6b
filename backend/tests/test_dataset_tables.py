"""Dataset tables: the import path, the row key and the bounded readers."""

from __future__ import annotations

import threading

import pandas as pd
import pyarrow as pa
import pytest

from orven_backend.core.errors import Invalid, NotFound
from orven_backend.jobs import JobCancelled
from orven_backend.sql import ROW_KEY
from orven_backend.store import datasets, history, tables
from orven_backend.store.datasets import importer


def leftovers(store) -> dict[str, int]:
    """Everything an import writes; all zero before the first one."""
    return {
        "tables": store.scalar("SELECT count(*) FROM duckdb_tables() "
                               "WHERE starts_with(table_name, 'ds_')"),
        "datasets": store.scalar("SELECT count(*) FROM datasets"),
        "column_meta": store.scalar("SELECT count(*) FROM column_meta"),
        "dataset_ops": store.scalar("SELECT count(*) FROM dataset_ops"),
        "staging": store.scalar("SELECT count(*) FROM duckdb_tables() "
                                f"WHERE starts_with(table_name, '{importer.STAGING_PREFIX}')"),
    }


NOTHING = {"tables": 0, "datasets": 0, "column_meta": 0, "dataset_ops": 0, "staging": 0}


def batches(n_batches: int, rows: int = 100, fail_at: int | None = None):
    schema = pa.schema([("n", pa.int64()), ("word", pa.string())])

    def generate():
        for b in range(n_batches):
            if b == fail_at:
                raise pa.ArrowInvalid("the file ends in the middle of a row")
            start = b * rows
            yield pa.record_batch([pa.array(range(start, start + rows)),
                                   pa.array([f"w{i}" for i in range(start, start + rows)])],
                                  schema=schema)
    return pa.RecordBatchReader.from_batches(schema, generate())


def uploads_file(store, name: str):
    # The engine reads and writes files only in the data folder's own folders.
    folder = store.data_dir / "uploads"
    folder.mkdir(exist_ok=True)
    return folder / name


# The engine scans the reader's batches on several threads.
@pytest.mark.engine_threads(2)
def test_csv_relation_import_keys_rows_in_file_order(store, project, monkeypatch):
    # Row groups of 1,000 rows cut across the reader's batches of 4,096.
    monkeypatch.setattr(importer, "ROW_GROUP", 1000)
    path = uploads_file(store, "big.csv")
    store.cursor().execute(
        f"COPY (SELECT range AS n, (range * 7) % 1000 AS v FROM range(50000)) TO '{path}'").fetchall()
    rel = store.cursor().read_csv(str(path))
    reports: list[float] = []
    ds = importer.import_table(store, project["id"], "big", rel, rows_per_batch=4096,
                               progress=lambda pct, msg: reports.append(pct), expected_rows=50000)
    assert (ds["row_count"], ds["col_count"], ds["data_version"]) == (50000, 2, 1)
    assert len(reports) > 5 and reports == sorted(reports)
    mismatched = store.scalar(f'SELECT count(*) FROM "{ds["table_name"]}" WHERE {ROW_KEY} <> n')
    assert mismatched == 0
    first = history.timeline(store, ds["id"])
    assert [(e["op"], e["is_base"], e["rows_after"]) for e in first] == [("import", True, 50000)]
    assert history.verify(store, ds["id"])["verified"] is True


# The engine splits the file between its threads.
@pytest.mark.engine_threads(2)
def test_query_import_keys_rows_in_file_order_when_read_in_parallel(store, project):
    path = uploads_file(store, "wide.csv")
    store.cursor().execute(
        f"COPY (SELECT range AS n, md5(range::VARCHAR) AS w FROM range(200000)) TO '{path}'")
    # Small buffers make DuckDB split the file between its threads.
    query = importer.Query("SELECT * FROM read_csv(?, buffer_size = 65536)", [str(path)])
    reports: list[float] = []
    ds = importer.import_table(store, project["id"], "wide", query, expected_rows=200000,
                               progress=lambda pct, msg: reports.append(pct))
    assert (ds["row_count"], ds["col_count"]) == (200000, 2)
    assert reports and reports[-1] > 90
    table = ds["table_name"]
    assert store.scalar(f'SELECT count(*) FROM "{table}" WHERE {ROW_KEY} <> n') == 0
    # The rows are written once: the copy reset starts from waits for the first change.
    assert history.base_source(store.cursor(), table) == table
    assert history.verify(store, ds["id"])["verified"] is True
    # The import connection is free again for the next import.
    again = importer.import_table(store, project["id"], "again", query)
    assert again["row_count"] == 200000


def test_the_keys_are_folded_into_the_file_even_while_another_write_is_under_way(store, project):
    """Numbering the rows touches every row; its commit can fold that into the database
    file only while no other transaction is open. A store write under way then (a job's
    progress being saved) left every key in the log for the import's own commit to fold
    in while the user waited. A million keys make a log past the size folded at commit."""
    open_now, stored = threading.Event(), threading.Event()
    log_when_stored: list[int | None] = []

    def write_under_way():
        with store.transaction() as cur:
            cur.execute("SELECT count(*) FROM datasets").fetchall()
            open_now.set()
            # Long enough for the rows to be read and numbered had they not waited.
            stored.wait(1.0)

    def progress(pct: float, message: str) -> None:
        if message.startswith("Stored"):
            log_when_stored.append(store.wal_bytes())
            stored.set()

    writer = threading.Thread(target=write_under_way)
    writer.start()
    try:
        assert open_now.wait(5)
        query = importer.Query("SELECT range AS n FROM range(1000000)")
        ds = importer.import_table(store, project["id"], "numbered", query, progress=progress)
    finally:
        stored.set()
        writer.join()
    assert log_when_stored[0] is not None and log_when_stored[0] < 1 << 20
    assert store.scalar(f'SELECT count(*) FROM "{ds["table_name"]}" WHERE {ROW_KEY} <> n') == 0


@pytest.mark.parametrize("few_values", [(), ("n",)], ids=["as chosen", "declared"])
def test_a_cancel_stops_a_query_import_midway_and_leaves_nothing(store, project, few_values):
    calls = {"n": 0}

    def check():
        calls["n"] += 1
        if calls["n"] > 2:
            raise JobCancelled()

    # Seconds of work that yields no rows: only an interrupt ends it early.
    query = importer.Query("SELECT range AS n FROM range(4000000000) WHERE range % 1000000007 = -1",
                           few_values=few_values)
    with pytest.raises(JobCancelled):
        importer.import_table(store, project["id"], "long", query, check=check)
    assert leftovers(store) == NOTHING
    with pytest.raises(Invalid) as caught:
        importer.import_table(store, project["id"], "bad", importer.Query(f"SELECT 1 AS {ROW_KEY}"))
    assert caught.value.code == "reserved_column"
    assert leftovers(store) == NOTHING


@pytest.mark.slow
def test_declared_text_is_stored_dictionary_encoded_with_the_same_rows_and_types(
        store, project):
    # More rows than one row group holds (122,880), so the encoding is chosen per group.
    sql = ("SELECT range AS n, 'p' || (range % 7) AS \"the period\", "
           "CAST(range / 8 AS DECIMAL(12, 3)) AS d, "
           "CAST(CASE WHEN range % 2 = 0 THEN 'a' ELSE 'b' END AS ENUM('a', 'b')) AS e, "
           "[range, range + 1] AS l, {'x': range} AS s, "
           "TIMESTAMPTZ '2024-01-01 00:00:00+00' + to_seconds(range) AS t, "
           "md5(range::VARCHAR) AS \"it's\" FROM range(130000)")
    # With the configuration locked, as it runs: no setting can choose the encoding.
    assert store.scalar("SELECT current_setting('lock_configuration')") is True
    plain = importer.import_table(store, project["id"], "plain", importer.Query(sql))
    # A number column named among them is stored as DuckDB chooses.
    hinted = importer.import_table(store, project["id"], "hinted",
                                   importer.Query(sql, few_values=("it's", "n")))
    cur = store.cursor()
    assert cur.execute(f'DESCRIBE "{hinted["table_name"]}"').fetchall() == \
        cur.execute(f'DESCRIBE "{plain["table_name"]}"').fetchall()
    # The same rows, each under the same row key, compared where they are stored: fetched
    # into Python, 130,000 rows of nine columns take seconds a table.
    a, b = hinted["table_name"], plain["table_name"]
    assert store.scalar(f'SELECT count(*) FROM "{a}"') == store.scalar(
        f'SELECT count(*) FROM "{b}"') == 130000
    for one, other in ((a, b), (b, a)):
        assert store.scalar(f'SELECT count(*) FROM (SELECT * FROM "{one}" '
                            f'EXCEPT ALL SELECT * FROM "{other}")') == 0

    def encodings(ds, column):
        return {r[0] for r in cur.execute(
            "SELECT DISTINCT compression FROM pragma_storage_info(?) WHERE column_name = ? "
            "AND segment_type = 'VARCHAR'", [ds["table_name"], column]).fetchall()}
    # Left to choose, DuckDB would compress these hashes otherwise.
    assert "FSST" in encodings(plain, "it's")
    assert encodings(hinted, "it's") <= {"Dictionary", "Constant"}
    assert leftovers(store)["staging"] == 0


@pytest.mark.parametrize("cancel_after", [0, 2, 5], ids=["before", "midway", "at the end"])
def test_cancelled_import_leaves_nothing(store, project, cancel_after):
    calls = {"n": 0}

    def check():
        calls["n"] += 1
        if calls["n"] > cancel_after:
            raise JobCancelled()

    with pytest.raises(JobCancelled):
        importer.import_table(store, project["id"], "half", batches(5), check=check)
    assert leftovers(store) == NOTHING


@pytest.mark.parametrize("source,code", [
    (batches(4, fail_at=2), "import_failed"),
    (pa.table({"a": [1], ROW_KEY: [2]}).to_reader(), "reserved_column"),
    (pa.Table.from_arrays([pa.array([1]), pa.array([2])], names=["Age", "age"]).to_reader(),
     "duplicate_column"),
], ids=["broken stream", "reserved name", "same name twice"])
def test_failed_import_leaves_nothing(store, project, source, code):
    with pytest.raises(Invalid) as caught:
        importer.import_table(store, project["id"], "bad", source)
    assert caught.value.code == code
    assert leftovers(store) == NOTHING


def test_frames_take_the_same_path(store, project):
    ds = datasets.import_frame(store, project["id"], "mixed",
                               pd.DataFrame({"x": [1, "two", None], "y": [0.5, None, 2.0]}))
    assert tables.page(store, ds)["rows"] == [["1", 0.5], ["two", None], [None, 2.0]]
    assert len(history.timeline(store, ds["id"])) == 1


@pytest.fixture
def numbered(store, project):
    return importer.import_table(store, project["id"], "numbered", batches(10, rows=100))


def test_readers_hide_the_key_and_keep_key_order(store, numbered):
    page = tables.page(store, numbered, offset=250, limit=3)
    assert page["columns"] == ["n", "word"] and page["total_rows"] == 1000
    assert page["row_keys"] == [250, 251, 252]
    assert page["rows"] == [[250, "w250"], [251, "w251"], [252, "w252"]]
    assert tables.column_values(store, numbered, "n", offset=998).to_pylist() == [998, 999]
    got = []
    for batch in tables.iter_batches(store, numbered, rows_per_batch=64):
        got.append(batch)
        tables.page(store, numbered, limit=1)  # the store stays usable mid-stream
    streamed = pa.Table.from_batches(got)
    assert streamed.column_names == ["n", "word"]
    assert streamed.column("n").to_pylist() == list(range(1000))
    assert tables.relation(store, numbered).columns == ["n", "word"]


def test_sample_is_bounded_seeded_and_reported(store, numbered):
    first = tables.sample(store, numbered, 50, seed=7)
    again = tables.sample(store, numbered, 50, seed=7)
    other = tables.sample(store, numbered, 50, seed=8)
    assert first.report() == {"sampled": True, "sample_size": 50, "seed": 7, "total_rows": 1000}
    assert list(first.frame.columns) == ["n", "word"]
    assert first.frame.equals(again.frame) and not first.frame.equals(other.frame)
    assert list(first.frame["n"]) == sorted(first.frame["n"])
    everything = tables.sample(store, numbered, 5000, seed=1)
    assert (everything.size, everything.is_sample) == (1000, False)


@pytest.mark.parametrize("call", [
    lambda s, d: tables.page(s, d, offset=-1),
    lambda s, d: tables.page(s, d, limit=0),
    lambda s, d: tables.page(s, d, limit=tables.MAX_PAGE_ROWS + 1),
    lambda s, d: tables.page(s, d, columns=["n", 'x" FROM datasets --']),
    lambda s, d: tables.column_values(s, d, ROW_KEY),
    lambda s, d: tables.sample(s, d, 0),
], ids=["negative offset", "empty page", "huge page", "unknown column", "the key", "empty sample"])
def test_bad_reads_are_refused(store, numbered, call):
    with pytest.raises(Invalid):
        call(store, numbered)


def test_a_table_stored_without_a_key_gets_one_when_first_read(store, project):
    cur = store.cursor()
    cur.execute("CREATE TABLE ds_old AS SELECT * FROM (VALUES (3, 'c'), (1, 'a'), (2, 'b')) v(n, s)")
    cur.execute("INSERT INTO datasets (id, project_id, display_name, table_name, row_count, "
                "col_count, ingested_at) VALUES ('old', ?, 'old', 'ds_old', 3, 2, now())",
                [project["id"]])
    ds = datasets.get(store, "old")
    assert ds["next_row_key"] == 3
    assert tables.page(store, ds)["rows"] == [[3, "c"], [1, "a"], [2, "b"]]
    assert [e["op"] for e in history.timeline(store, "old")] == ["import"]
    history.apply(store, "old", "drop_columns", {"column_names": ["s"]})
    history.undo(store, "old")
    assert history.verify(store, "old")["verified"] is True


def test_an_import_job_cancelled_midway_leaves_nothing(store, project):
    """The import runs as a job: the job's own check and progress stop it between
    batches, and the job ends cancelled with nothing stored."""
    from orven_backend.jobs import CANCELLED, JobManager

    read_one = threading.Event()
    resume = threading.Event()

    def slow():
        schema = pa.schema([("n", pa.int64())])

        def generate():
            for b in range(50):
                yield pa.record_batch([pa.array(range(b * 10, b * 10 + 10))], schema=schema)
                read_one.set()
                resume.wait(5)
        return pa.RecordBatchReader.from_batches(schema, generate())

    manager = JobManager(workers=1)
    try:
        job = manager.start("import", "slow", lambda ctx: importer.import_table(
            store, project["id"], "slow", slow(), check=ctx.check, progress=ctx.progress))
        assert read_one.wait(5)
        manager.cancel(job.id)
        resume.set()
        for _ in range(100):
            if job.status == CANCELLED:
                break
            threading.Event().wait(0.05)
        assert job.status == CANCELLED
    finally:
        resume.set()
        manager.shutdown()
    assert leftovers(store) == NOTHING


def test_an_unknown_project_is_refused_before_anything_is_read(store):
    with pytest.raises(NotFound):
        importer.import_table(store, "no-such-project", "x", batches(2))
    assert leftovers(store) == NOTHING

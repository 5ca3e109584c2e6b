"""The engine's memory: a share of the machine, work larger than it written to disk in
the data folder, and work that still does not fit answered as such, never as a failure
of the engine."""

from __future__ import annotations

import duckdb
import pytest

from orven_backend import store as store_module
from orven_backend.store import memory_limit_mb, spill_folder, thread_count

# What the engine holds in memory, and when it spills, depends on its threads: each holds
# working memory of its own.
pytestmark = pytest.mark.engine_threads(2)


@pytest.mark.parametrize(("total_mb", "cpus", "limit_mb", "threads"), [
    (None, 8, None, None),          # this machine: whatever it has, within the bounds
    (0, 8, 384, 3),                 # a system that does not say: the floor
    (4096, 4, 384, 3),              # a small machine: the floor
    (16384, 8, 819, 6),             # a twentieth, a thread per 128 MB
    (24576, 8, 1228, 8),            # as many threads as cores
    (24576, 2, 1228, 2),
    (262144, 32, 4096, 32),         # the ceiling
])
def test_the_engine_takes_a_share_of_the_machine(total_mb, cpus, limit_mb, threads):
    found = memory_limit_mb(total_mb)
    assert store_module.MEMORY_FLOOR_MB <= found <= store_module.MEMORY_CEILING_MB
    if limit_mb is not None:
        assert found == limit_mb
        assert thread_count(found, cpus) == threads


@pytest.fixture
def engine_memory(request, monkeypatch):
    """The store's engine held to a small memory limit (the test's parameter)."""
    monkeypatch.setattr(store_module, "MEMORY_LIMIT", request.param)


@pytest.mark.parametrize("engine_memory", ["256MB"], indirect=True)
def test_work_larger_than_memory_spills_into_the_data_folder(engine_memory, store):
    # The engine is shut in to the data folder; its overflow must be somewhere it may write.
    assert store.lockdown_state()["armed"]
    cur = store.cursor()
    setting = cur.execute("SELECT current_setting('temp_directory')").fetchall()[0][0]
    assert setting == str(spill_folder(store.data_dir))
    found = cur.execute("SELECT count(*) FROM (SELECT DISTINCT hash(range % 6000000) AS h, "
                        "'x' || (range % 6000000) AS t FROM range(8000000))").fetchall()[0][0]
    assert found == 6_000_000


@pytest.mark.parametrize("engine_memory", ["16MB"], indirect=True)
def test_running_out_of_memory_is_told_plainly_and_changes_nothing(engine_memory, client, store,
                                                                   upload):
    rows = duckdb.sql("SELECT range AS id, 'a longer text value ' || (range % 150000) AS note, "
                      "range % 7 AS g FROM range(300000)")
    dataset = upload(rows, "notes")
    reply = client.post("/janitor/remove-duplicates",
                        json={"dataset_id": dataset["id"], "identifier_columns": ["note", "g"]})
    assert reply.status_code == 503, reply.text
    body = reply.json()
    assert body["error_code"] == "out_of_memory"
    assert body["error"].startswith("Remove Duplicates on notes (300,000 rows, 3 columns) "
                                    "needed more memory than ORVEN's engine may use")
    assert [e["op"] for e in store_module.history.timeline(store, dataset["id"])] == ["import"]
    assert store.scalar(f"SELECT count(*) FROM {store_module.quote_ident(dataset['table_name'])}") \
        == 300_000

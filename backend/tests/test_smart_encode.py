"""Category mappings made in the background: the queue numbers the values of text
columns in use (two values 0/1; more in the order the local model gives, when its
order names exactly the column's values; else in a default order that waits for
review), stores them unapproved and writes the encoded copies as a step of the
operation log. The model here is the scripted stand-in engine."""

from __future__ import annotations

import duckdb
import pandas as pd
import pytest
from kit.waiting import wait_until

from orven_backend.analysis import category_order
from orven_backend.dashboards import overview_sections
from orven_backend.enrichment import smart_encode as kind
from orven_backend.store import columns, datasets, history
from orven_backend.store.columns import encoding_review

ROWS = pd.DataFrame({
    "smoker": ["no", "yes", "no", "no", "yes", "no", None, "yes"],
    "pain": ["mild", "severe", "moderate", "mild", "severe", "mild", "moderate", "mild"],
    "site": ["north", "south", "east", "north", "east", "south", "north", "east"],
    "grade": ["A", "B", "C", "A", "C", "B", "A", "C"],
    "free": ["x", "y", "z", "x", "y", "z", "x", "y"],
    "age": [30, 41, 52, 33, 64, 45, 56, 27],
})
ROLES = {"smoker": "outcome", "pain": "outcome", "site": "collected", "grade": "calculated",
         "free": "identifier", "age": "collected"}


def _run_through_queue(client, dataset_id: str) -> dict:
    # The pass runs this kind alone: what the imports queued is cancelled first.
    client.post("/enrichment/cancel")
    reply = client.post("/enrichment/enqueue", json={"dataset_id": dataset_id,
                                                     "job_types": [kind.KIND]})
    assert reply.status_code == 200, reply.text
    [queued] = reply.json()["data"]["queued"]
    client.post("/enrichment/process", json={"max_jobs": 50})

    def done():
        return next((i for i in client.get("/enrichment/queue").json()["data"]
                     if i["job_id"] == queued["job_id"]
                     and i["status"] not in ("pending", "running")), None)
    item = wait_until(done, "the category mapping job", 90, paced=True)
    return client.get(f"/jobs/{item['job_id']}").json()["data"]


def _asked(engine) -> list[str]:
    return [r.body["messages"][-1]["content"] for r in engine.requests
            if r.path == "/api/chat" and r.body["messages"][0]["content"] == category_order.SYSTEM]


def _codes_in_table(store, dataset: dict, column: str) -> dict[tuple, int]:
    table = datasets.get(store, dataset["id"])["table_name"]
    found = store.cursor().execute(
        f'SELECT "{column}", "{column}_encoded", count(*) FROM "{table}" GROUP BY 1, 2').fetchall()
    return {(v, c): n for v, c, n in found}


def _expected_counts(column: str, codes: dict[str, int]) -> dict[tuple, int]:
    # Counted from the rows as uploaded, by another route than the backend's.
    frame = ROWS[[column]].copy()  # noqa: F841 - read by the query below
    found = duckdb.sql(f'SELECT "{column}", count(*) FROM frame GROUP BY 1').fetchall()
    return {(v, None if v is None else float(codes[v])): n for v, n in found}


@pytest.mark.background
def test_text_columns_in_use_get_checked_mappings_and_encoded_copies(
        client, store, upload, engine):
    ds = upload(ROWS, "visits")
    columns.set_roles(store, ds["id"], ROLES)
    engine.plans.extend([
        # pain: an order naming exactly its values is taken.
        {"ordered": True, "order": ["mild", "moderate", "severe"],
         "reasoning": "Pain rises from mild to severe."},
        # site: no order.
        {"ordered": False, "order": [], "reasoning": "Places have no order."},
        # grade: an order that names a value the column does not hold is refused.
        {"ordered": True, "order": ["A", "B", "D"], "reasoning": "Grades."},
    ])

    job = _run_through_queue(client, ds["id"])
    assert job["status"] == "complete", job["error"]
    assert job["result"]["columns"] == ["grade", "pain", "site", "smoker"]
    assert job["result"]["needs_review"] == ["grade"]
    assert job["step"] == {"current": 4, "total": 4}

    asked = _asked(engine)
    assert len(asked) == 3 and '"moderate"' in asked[0] and '"east"' in asked[1]

    found = {m["column_name"]: m for m in encoding_review.mappings(store, ds["id"])}
    assert set(found) == {"smoker", "pain", "site", "grade"}
    codes = {c: {e["original_value"]: e["encoded_value"] for e in m["mappings"]}
             for c, m in found.items()}
    expected = {
        "smoker": ("binary", {"no": 0, "yes": 1}, False),
        "pain": ("ordinal", {"mild": 1, "moderate": 2, "severe": 3}, False),
        "site": ("nominal", {"east": 1, "north": 2, "south": 3}, False),
        "grade": ("ordinal", {"A": 1, "B": 2, "C": 3}, True),
    }
    for column, (kind_of, mapping, review) in expected.items():
        m = found[column]
        assert (m["encoding_type"], codes[column], m["needs_review"]) == (kind_of, mapping, review)
        assert m["user_approved"] is False and m["levels_not_in_data"] == []
        assert _codes_in_table(store, ds, column) == _expected_counts(column, mapping), column
    assert found["pain"]["llm_reasoning"] == "Pain rises from mild to severe."
    assert "'D'" in found["grade"]["llm_reasoning"]
    assert encoding_review.status(store, ds["id"])["held_columns"] == []

    # The copies are a step of the operation log, marked as ORVEN's.
    meta = {c["column_name"]: c for c in columns.list_columns(store, ds["id"])}
    assert all(meta[f"{c}_encoded"]["orven_written"] for c in expected)
    assert "free_encoded" not in meta and "age_encoded" not in meta
    [step] = [e for e in history.timeline(store, ds["id"]) if e["op"] == "write_encoded_copies"]
    assert step["actor"] == "orven" and not step["undone"]

    # Mapped columns are not asked about again.
    again = _run_through_queue(client, ds["id"])
    assert again["status"] == "complete" and again["result"]["columns"] == []
    assert len(_asked(engine)) == 3


@pytest.mark.parametrize("answer, kind_of, order, review", [
    ('{"ordered": true, "order": ["lo", "hi", "mid"], "reasoning": "r"}',
     "ordinal", ["lo", "hi", "mid"], False),
    ('{"ordered": true, "order": ["lo", "mid"], "reasoning": "r"}',
     "ordinal", ["hi", "lo", "mid"], True),
    ('{"ordered": true, "order": ["lo", "lo", "mid", "hi"], "reasoning": "r"}',
     "ordinal", ["hi", "lo", "mid"], True),
    ('{"ordered": true, "order": ["lo", "medium", "hi"]}', "ordinal", ["hi", "lo", "mid"], True),
    ('It is ordered: lo, mid, hi.', "ordinal", ["hi", "lo", "mid"], True),
    (None, "ordinal", ["hi", "lo", "mid"], True),
    ('{"ordered": false, "order": ["lo"]}', "nominal", ["hi", "lo", "mid"], False),
])
def test_the_models_order_is_checked_against_the_values(answer, kind_of, order, review):
    p = category_order.from_answer(["hi", "lo", "mid"], answer)
    assert (p.encoding_type, [v for v, _ in p.pairs], p.needs_review) == (kind_of, order, review)
    assert [n for _, n in p.pairs] == [1, 2, 3]


def test_without_the_engine_the_work_waits_unless_only_two_valued_columns_need_it(
        client, store, upload, no_engine, runtime, accepted):
    ds = upload(ROWS, "visits")
    assert kind.needing(store, datasets.get(store, ds["id"])) == []
    client.post("/enrichment/cancel")
    # Giving text columns roles that analyses use queues their mappings.
    reply = client.post("/janitor/columns/batch", json={"dataset_id": ds["id"],
                                                        "classifications": ROLES})
    assert reply.status_code == 200, reply.text
    assert kind._blocked(store, ds) == "engine_unreachable"
    client.post("/enrichment/process", json={"max_jobs": 50})
    items = [i for i in client.get("/enrichment/queue").json()["data"]
             if i["job_type"] == kind.KIND and i["dataset_id"] == ds["id"]
             and i["status"] != "cancelled"]
    assert items and all(i["status"] == "pending" and i["pending_reason"] == "engine_unreachable"
                         for i in items)
    job = runtime.jobs.start(kind.KIND, "Preparing categories for analysis",
                             lambda ctx: kind.encode(store, ds["id"], ctx))
    job.done.wait(30)
    assert job.status == "error" and "not running" in job.error
    assert encoding_review.mappings(store, ds["id"]) == []

    # Only a two-valued column left to map: coded without the model.
    columns.set_roles(store, ds["id"], {"pain": "identifier", "site": "identifier",
                                         "grade": "identifier"})
    assert kind._blocked(store, ds) is None
    job = runtime.jobs.start(kind.KIND, "Preparing categories for analysis",
                             lambda ctx: kind.encode(store, ds["id"], ctx))
    job.done.wait(30)
    assert job.status == "complete", job.error
    assert [m["column_name"] for m in encoding_review.mappings(store, ds["id"])] == ["smoker"]


@pytest.mark.background
def test_a_copy_waiting_for_review_stays_out_of_the_users_columns(client, store, iris_dataset,
                                                                  engine):
    """The mapping is in use at once (analyses read the copy under the source's name),
    but the copy is no column of the user's until the mapping is approved: not in the
    column list, the summary or the grid."""
    import pyarrow as pa

    ds = iris_dataset
    name = ds["display_name"]
    columns.set_roles(store, ds["id"], {"species": "outcome"})
    engine.plans.append({"ordered": False, "order": [], "reasoning": "Species have no order."})
    assert _run_through_queue(client, ds["id"])["status"] == "complete"

    def seen() -> dict[str, bool]:
        listed = client.get("/janitor/columns", params={"dataset_name": name}).json()["data"]
        described = client.get("/describe", params={"dataset_name": name}).json()["data"]
        grid = pa.ipc.open_stream(client.get("/data/arrow", params={"dataset_name": name}).content)
        board = overview_sections.read_columns(store, datasets.get(store, ds["id"]))
        return {"columns": any(c["column_name"] == "species_encoded" for c in listed["columns"]),
                "summary": any(c["name"] == "species_encoded" for c in described["columns"]),
                "grid": "species_encoded" in grid.schema.names,
                "board": "species_encoded" in board.labels}

    assert seen() == {"columns": False, "summary": False, "grid": False, "board": False}
    # the analyses' own view still has it, marked as ORVEN's, and keeps it out of a
    # model of the species
    schema = client.get("/janitor/schema", params={"dataset": name}).json()["data"]
    assert schema["derived"]["species_encoded"] is True
    lineage = client.post("/factors/lineage", json={"dataset_id": ds["id"],
                                                    "target_column": "species"}).json()["data"]
    assert {"name": "species_encoded", "reason": "twin_of_outcome"} in lineage["left_out_derived"]

    reply = client.post("/encodings/approve", json={"dataset_name": name, "column_name": "species"})
    assert reply.status_code == 200, reply.text
    assert seen() == {"columns": True, "summary": True, "grid": True, "board": True}


@pytest.mark.background
def test_one_round_prepares_the_outcomes_and_its_own_copies_queue_no_second(client, store,
                                                                           upload, engine):
    """Writing the encoded copies is a change of the dataset, which queues the kinds that
    follow changes; the mappings' own write queues no mapping run after it, so the
    outcomes are ready once the one run ends."""
    ds = upload(ROWS[["smoker", "age"]], "visits")
    columns.set_roles(store, ds["id"], {"smoker": "outcome", "age": "collected"})
    job = _run_through_queue(client, ds["id"])
    assert job["status"] == "complete" and job["result"]["columns"] == ["smoker"]
    def runs(job_type: str) -> list[tuple[str, str]]:
        return [(i["job_id"], i["status"]) for i in client.get("/enrichment/queue").json()["data"]
                if i["job_type"] == job_type and i["dataset_id"] == ds["id"]
                and i["status"] != "cancelled"]
    # (a finished item gives way to a later one of its kind, so the one run is the one listed)
    assert runs(kind.KIND) == [(job["id"], "complete")]
    # the copies' write is still a change the other kinds follow
    assert runs("data_health_precompute")
    # and a later change of the data queues the mappings again
    history.apply(store, ds["id"], "drop_columns", {"column_names": ["age"]})
    assert len(runs(kind.KIND)) == 2

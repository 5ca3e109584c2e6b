"""Background column descriptions: the queue asks the local model (the scripted
stand-in engine here) about the columns nobody described, from their names, types,
labels and counts, never their rows, and writes its answer as unreviewed guesses that
never replace the user's own text."""

from __future__ import annotations

import json

import pandas as pd
import pytest
from kit.waiting import wait_until
from standin_engine import Script

from orven_backend.analysis import column_descriptions as wording
from orven_backend.enrichment import column_descriptions as kind
from orven_backend.store import columns

ROWS = pd.DataFrame({"age": [30, 40, 51], "site": ["a", "b", "c"], "smoker": [1, 0, 1],
                     "comment": ["zebra-marker one", "zebra-marker two", None]})


def _answer(engine, content: dict | str) -> None:
    text = content if isinstance(content, str) else "Here they are: " + json.dumps(content)
    engine.script("/api/chat", Script(lines=[{"message": {"role": "assistant", "content": text},
                                              "done": True}]))


def _asked(engine) -> list[str]:
    return [r.body["messages"][-1]["content"] for r in engine.requests
            if r.path == "/api/chat" and r.body["messages"][0]["content"] == wording.SYSTEM]


def _run_through_queue(client, dataset_id: str) -> dict:
    # The pass runs this kind alone: what the imports queued is cancelled first.
    client.post("/enrichment/cancel")
    reply = client.post("/enrichment/enqueue", json={"dataset_id": dataset_id,
                                                     "job_types": [kind.KIND]})
    assert reply.status_code == 200, reply.text
    client.post("/enrichment/process", json={"max_jobs": 50})

    def done():
        items = [i for i in client.get("/enrichment/queue").json()["data"]
                 if i["job_type"] == kind.KIND and i["dataset_id"] == dataset_id]
        return items[-1] if items and items[-1]["status"] not in ("pending", "running") else None
    item = wait_until(done, "the column descriptions job", 90, paced=True)
    return client.get(f"/jobs/{item['job_id']}").json()["data"]


@pytest.mark.background
def test_the_queue_asks_the_model_about_undescribed_columns_and_keeps_the_users_text(
        client, store, upload, engine):
    ds = upload(ROWS, "visits")
    columns.set_descriptions(store, ds["id"], {"site": "Clinic where the visit took place"})
    columns.set_value_labels(store, ds["id"], "smoker", {"1": "Smokes", "0": "Does not smoke"})
    _answer(engine, {"age": "Age of the participant, probably in years.",
                     "site": "A guess over the user's text", "smoker": "Whether they smoke.",
                     "ghost": "A column that is not there"})

    job = _run_through_queue(client, ds["id"])
    assert job["status"] == "complete", job
    # The model gave nothing for the comment column: it is left blank, not filled in.
    assert job["result"]["written"] == ["age", "smoker"]
    assert job["result"]["unanswered"] == ["comment"]
    facts = {c["column_name"]: c for c in columns.list_columns(store, ds["id"])}
    assert facts["age"]["description"] == "Age of the participant, probably in years."
    assert facts["site"]["description"] == "Clinic where the visit took place"
    assert [facts[c]["description_unreviewed"] for c in ("age", "site", "smoker")] == [
        True, False, True]

    [question] = _asked(engine)
    assert '"age": type number; 3 of 3 rows filled, 3 different values; from 30 to 51' in question
    assert "value labels 0 = \"Does not smoke\", 1 = \"Smokes\"" in question
    assert '"comment": type text; 2 of 3 rows filled, 2 different values' in question
    # Only what is known about the columns goes out: no row's value, no described column.
    assert "zebra-marker" not in json.dumps([r.body for r in engine.requests])
    assert '"site"' not in question

    # Asked again, only the column still blank goes to the model.
    _answer(engine, {"comment": "Free-text remarks."})
    assert _run_through_queue(client, ds["id"])["result"]["written"] == ["comment"]
    assert len(_asked(engine)) == 2 and '"age"' not in _asked(engine)[-1]


def test_without_the_engine_the_work_waits_and_a_run_fails_saying_why(
        client, store, upload, no_engine, runtime):
    ds = upload(ROWS, "visits")
    assert kind._blocked(store, ds) == "engine_unreachable"
    job = runtime.jobs.start(kind.KIND, "Describing columns",
                             lambda ctx: kind.describe(store, ds["id"], ctx))
    job.done.wait(30)
    assert job.status == "error" and "not running" in job.error
    assert [c["description"] for c in columns.list_columns(store, ds["id"])] == [None] * 4

    # Nothing left to describe: nothing waits for the engine.
    columns.set_descriptions(store, ds["id"], {c: "Mine" for c in ROWS.columns})
    assert kind._blocked(store, ds) is None


@pytest.mark.parametrize("answer, found", [
    ('{"a": " One  line\\nonly. ", "b": 3, "zz": "not asked"}', {"a": "One line only."}),
    ('I think a is an age and b a site.', {}),
    ('["a", "b"]', {}),
    ('{"a": "unfinished', {}),
    ('{"a": "' + "x" * 400 + '"}', {"a": "x" * 299 + "…"}),
])
def test_the_answer_is_read_strictly(answer, found):
    assert wording.read(answer, ["a", "b"]) == found

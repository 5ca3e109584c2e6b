"""The cleaning plan chat offers: steps found by the scan, previewed without writing,
applied through the Clean history and undone back to the exact table."""

from __future__ import annotations

import pandas as pd
import pytest

FRAME = pd.DataFrame({
    "site": ["a", "N/A", "b", "-", "a", "a"],
    "score": [1.0, 2.0, 3.0, 4.0, 1.0, 1.0],
})


def table_hash(store, dataset) -> tuple:
    cur = store.cursor()
    cols = ", ".join(f'"{c}"' for c in FRAME.columns)
    rows = cur.execute(f'SELECT {cols} FROM "{dataset["table_name"]}" ORDER BY ALL').fetchall()
    return tuple(rows)


@pytest.fixture
def messy(upload):
    return upload(FRAME, "messy")


def advice(client, dataset):
    reply = client.get("/advisor", params={"dataset_id": dataset["id"]})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def post(client, path, dataset, **body):
    return client.post(path, json={"dataset_id": dataset["id"], **body})


def test_the_plan_comes_from_the_scan_and_previews_without_writing(client, store, messy):
    before = table_hash(store, messy)
    found = advice(client, messy)
    assert found["mutate_enabled"] is True
    steps = {s["id"]: s for s in found["steps"]}
    assert set(steps) == {"nulls:site", "duplicates"}
    assert steps["nulls:site"]["params"]["column_names"] == ["site"]
    # Rows 0, 4 and 5 are the same ("a", 1.0): two of them are duplicates.
    previews = {sid: post(client, "/advisor/step/preview", messy, step_id=sid).json()["data"]
                for sid in steps}
    assert previews["nulls:site"]["changed"] == 2
    assert previews["duplicates"]["changed"] == 2
    assert table_hash(store, messy) == before


def test_two_applied_steps_undo_back_to_the_exact_table(client, store, messy):
    original = table_hash(store, messy)
    first = post(client, "/advisor/step/apply", messy, step_id="nulls:site")
    assert first.status_code == 200, first.text
    after_first = table_hash(store, messy)
    assert sum(1 for r in after_first if r[0] is None) == 2
    second = post(client, "/advisor/step/apply", messy, step_id="duplicates")
    assert second.status_code == 200, second.text
    assert len(table_hash(store, messy)) == 4

    # Only the latest step can be undone; naming the earlier one changes nothing.
    stale = post(client, "/advisor/undo", messy, op_id=first.json()["data"]["op_id"])
    assert stale.status_code == 422
    assert len(table_hash(store, messy)) == 4
    for reply, expected in ((second, after_first), (first, original)):
        undone = post(client, "/advisor/undo", messy, op_id=reply.json()["data"]["op_id"])
        assert undone.status_code == 200, undone.text
        assert table_hash(store, messy) == expected


def test_apply_all_is_one_change_and_undo_all_restores(client, store, messy):
    original = table_hash(store, messy)
    done = post(client, "/advisor/plan/apply", messy)
    assert done.status_code == 200, done.text
    data = done.json()["data"]
    assert set(data["applied"]) == {"nulls:site", "duplicates"}
    changed = table_hash(store, messy)
    assert len(changed) == 4 and sum(1 for r in changed if r[0] is None) == 2
    assert advice(client, messy)["steps"] == []
    undone = post(client, "/advisor/undo", messy, op_id=data["op_id"])
    assert undone.status_code == 200, undone.text
    assert table_hash(store, messy) == original


def test_no_change_while_the_clean_page_holds_the_dataset(client, store, messy):
    held = client.post("/janitor/session/start", json={"dataset_id": messy["id"]})
    assert held.status_code == 200, held.text
    original = table_hash(store, messy)
    assert advice(client, messy)["mutate_enabled"] is False
    for path, body in (("/advisor/step/apply", {"step_id": "duplicates"}),
                       ("/advisor/plan/apply", {})):
        assert post(client, path, messy, **body).status_code == 403
    assert table_hash(store, messy) == original
    stale = post(client, "/advisor/step/preview", messy, step_id="nope")
    assert stale.status_code == 422


@pytest.mark.parametrize("question, routed", [
    ("How should I clean this data?", True),
    ("Can you fix the dataset?", True),
    ("What is the average score?", False),
])
def test_a_cleaning_question_is_answered_with_the_plan(client, engine, messy, store, question,
                                                       routed):
    from orven_backend.analysis.advisor import asks_for_cleaning

    assert asks_for_cleaning(question) is routed
    if not routed:
        return
    reply = client.post("/chat/query", json={"question": question, "dataset_id": messy["id"]})
    assert reply.status_code == 200, reply.text
    data = reply.json()["data"]
    assert data["routed_to"] == "advisor"
    assert [s["id"] for s in data["advice"]["steps"]] == [s["id"] for s in advice(client, messy)["steps"]]
    assert engine.plans == []

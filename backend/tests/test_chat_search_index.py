"""Open chat questions find their rows by the engine's embedding vectors once the
dataset is indexed, and by keyword search (TF-IDF) until then; each answer's
citations say which ran."""

from __future__ import annotations

import time

import numpy as np
import pandas as pd
import pytest
from standin_engine import _vector

from orven_backend.chat import vectors as chat_vectors
from orven_backend.store import datasets
from orven_backend.store.columns import column_edits
from orven_backend.store.settings import kv

MODEL = "qwen2.5:3b"
EMBED = "nomic-embed-text:latest"
# The index is built by background work at low priority: on a crowded machine it can
# wait its turn for a while, so the limit only catches an index that never comes.
INDEXED_WITHIN_S = 120

FRAME = pd.DataFrame({
    "comment": ["the nurse was kind", "long wait in the hall", "parking was hard",
                "kind staff, short wait", "billing was confusing", "great food",
                "the wait was too long", "clean rooms"],
    "score": [5, 2, 3, 5, 1, 4, 2, 4],
})
SEARCH = {"intent": "search", "measure": None, "aggregate": None, "group_by": [],
          "filters": [], "order": None, "limit": None}


def ask(client, engine, dataset, question):
    engine.plans.append(SEARCH)
    reply = client.post("/chat/query", json={"question": question, "dataset_id": dataset["id"],
                                              "top_k": 3})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def queued(store, dataset):
    return store.scalar("SELECT count(*) FROM enrichment_queue WHERE dataset_id = ? "
                        "AND job_type = 're_embed'", [dataset["id"]])


def test_keyword_search_without_the_search_model_and_nothing_queued(client, engine, upload,
                                                                    store):
    kv.put(store, "settings.model", MODEL)
    dataset = upload(FRAME, "feedback")
    data = ask(client, engine, dataset, "What do people say about the wait?")
    assert data["routed_to"] == "rag" and data["citations"]
    assert {c["_retrieval"] for c in data["citations"]} == {"keyword"}
    assert all("wait" in c["comment"] for c in data["citations"])
    assert queued(store, dataset) == 0


@pytest.mark.background
def test_rows_are_indexed_then_found_by_cosine_similarity_in_scope(client, engine, upload,
                                                                  store):
    kv.put(store, "settings.model", MODEL)
    engine.models.append({"name": EMBED, "model": EMBED, "size": 270_000_000})
    dataset = upload(FRAME.assign(email=[f"p{i}@example.org" for i in range(len(FRAME))]),
                     "feedback")
    column_edits.set_hidden(store, dataset["id"], ["email"], True)
    question = "What do people say about the wait?"

    first = ask(client, engine, dataset, question)
    assert {c["_retrieval"] for c in first["citations"]} == {"keyword"}
    assert all("email" not in c for c in first["citations"])
    assert queued(store, dataset) == 1

    client.post("/enrichment/process", json={})
    dataset = datasets.get(store, dataset["id"])
    deadline = time.monotonic() + INDEXED_WITHIN_S
    model = None
    while time.monotonic() < deadline:
        model = store.scalar("SELECT any_value(model) FROM chat_row_vectors WHERE dataset_id = ?",
                             [dataset["id"]])
        if model and chat_vectors.indexed(store, dataset, model) == len(FRAME):
            break
        time.sleep(0.1)
    else:
        raise AssertionError("the rows were not indexed in time")

    # The nearest rows by cosine similarity, worked out here with numpy.
    stored = store.cursor().execute(
        "SELECT row_key, vec FROM chat_row_vectors WHERE dataset_id = ? ORDER BY row_key",
        [dataset["id"]]).fetchall()
    keys = np.array([k for k, _ in stored])
    vecs = np.array([v for _, v in stored], dtype=float)
    q = np.array(_vector(question))
    sims = vecs @ q / (np.linalg.norm(vecs, axis=1) * np.linalg.norm(q))
    order = sorted(range(len(keys)), key=lambda i: (-round(sims[i], 5), keys[i]))[:3]

    data = ask(client, engine, dataset, question)
    assert data["answer_facts"] is None   # every row is indexed: nothing to say
    cited = data["citations"]
    assert {c["_retrieval"] for c in cited} == {"semantic"}
    assert [c["_row_id"] for c in cited] == [int(keys[i]) for i in order]
    # A hidden column is neither indexed nor shown.
    assert all("email" not in c for c in cited)
    assert not any("example.org" in text for _, text in chat_vectors.documents(store, dataset, 99))
    assert [c["_score"] for c in cited] == [
        pytest.approx(sims[i], rel=1e-5) for i in order]

    # The row filter applies to the nearest rows too.
    reply = client.put(f"/scope/{dataset['display_name']}", json={
        "dataset_id": dataset["id"],
        "conditions": [{"column": "score", "op": "gte", "value": 4}]})
    assert reply.status_code == 200, reply.text
    scoped = ask(client, engine, dataset, question)
    assert scoped["citations"] and all(c["score"] >= 4 for c in scoped["citations"])


def test_a_search_over_part_of_the_rows_says_how_many_were_indexed(client, engine, upload,
                                                                    store):
    from orven_backend.chat.search import build_index
    from orven_backend.jobs import Job, JobContext

    kv.put(store, "settings.model", MODEL)
    engine.models.append({"name": EMBED, "model": EMBED, "size": 270_000_000})
    frame = pd.DataFrame({"comment": [f"note number {i} about the wait" for i in range(120)]})
    dataset = upload(frame, "many")
    kv.put(store, f"embed_row_limit:{dataset['id']}", 50)
    result = build_index(store, dataset["id"], JobContext(Job("j", "re_embed", "x", None)))
    assert result["indexed"] == 50
    data = ask(client, engine, datasets.get(store, dataset["id"]), "What about the wait?")
    assert {c["_retrieval"] for c in data["citations"]} == {"semantic"}
    assert all(c["_row_id"] <= max(k for k, _ in chat_vectors.documents(
        store, dataset, 50)) for c in data["citations"])
    assert [c["text"] for c in data["answer_facts"]["caveats"]] == [
        "Searched the 50 indexed rows of 120 (the search index's row limit, which Settings "
        "can raise)."]

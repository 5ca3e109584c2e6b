"""Setting one measurement level for many columns at once: the named columns change,
marked as the user's choice, and a request with anything wrong changes nothing."""

from __future__ import annotations

import pytest

BULK = "/schema/measurement-levels/bulk"


def levels(client, dataset):
    return client.get("/schema/measurement-levels",
                      params={"dataset_id": dataset["id"]}).json()["data"]


def test_named_columns_take_the_level_and_the_rest_keep_theirs(client, accepted, dataset):
    before = levels(client, dataset)
    reply = client.post(BULK, json={"dataset_name": dataset["display_name"],
                                    "dataset_id": dataset["id"], "level": "ordinal",
                                    "column_names": ["age", "satisfied", "age"]})
    assert reply.status_code == 200 and reply.json()["data"] == {"count": 2}
    after = levels(client, dataset)
    assert after["age"] == after["satisfied"] == {"level": "ordinal", "source": "user"}
    assert {c: after[c] for c in ("clinic", "wait_minutes")} == {
        c: before[c] for c in ("clinic", "wait_minutes")}


REFUSED = [
    ({"column_names": ["age", "nope"], "level": "nominal"}, "'nope'"),
    ({"column_names": ["age"], "level": "loud"}, "level must be one of"),
    ({"column_names": [], "level": "nominal"}, "non-empty list"),
    ({"column_names": "age", "level": "nominal"}, "non-empty list"),
]


@pytest.mark.parametrize("body, words", REFUSED)
def test_bad_requests_change_no_level(client, accepted, dataset, body, words):
    before = levels(client, dataset)
    reply = client.post(BULK, json={"dataset_id": dataset["id"], **body})
    assert reply.status_code == 422 and words in reply.json()["error"]
    assert levels(client, dataset) == before


def test_unknown_dataset_is_404(client, accepted):
    reply = client.post(BULK, json={"dataset_id": "nope", "column_names": ["a"], "level": "nominal"})
    assert reply.status_code == 404

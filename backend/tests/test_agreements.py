"""A dataset's agreement: the survey weight and the agreement's other fields are
kept per dataset, changed field by field, and refused whole when any field is wrong."""

from __future__ import annotations

import pytest

from orven_backend.store import datasets
from orven_backend.store.datasets import agreements

# Each test keeps the agreement of the survey of its own project: they share one
# application.
pytestmark = pytest.mark.shared_app(own_project=True)


def url(dataset):
    return f"/agreements/{dataset['id']}"


def test_weight_is_recorded_changed_and_cleared(client, accepted, dataset):
    assert client.get(url(dataset)).json()["data"] is None
    put = client.put(url(dataset), json={"weight_column": "wait_minutes"})
    assert put.status_code == 200 and put.json()["data"]["weight_column"] == "wait_minutes"
    saved = put.json()["data"]
    assert saved.pop("raised_to_parent") is False
    assert client.get(url(dataset)).json()["data"] == saved

    # A change names only its fields; the rest of the agreement stays.
    client.put(url(dataset), json={"agreement_type": "irb", "small_cell_threshold": 11,
                                   "expiry_date": "2027-01-31", "no_cloud_storage": True})
    client.put(url(dataset), json={"weight_column": None})
    data = client.get(url(dataset)).json()["data"]
    assert data["weight_column"] is None
    assert (data["agreement_type"], data["small_cell_threshold"], data["expiry_date"],
            data["no_cloud_storage"], data["require_aggregation"]) == ("irb", 11, "2027-01-31",
                                                                      True, False)


def test_agreements_are_kept_per_dataset(client, accepted, dataset, store, project,
                                         survey_frame):
    other = datasets.import_frame(store, project["id"], "second", survey_frame)
    client.put(url(dataset), json={"weight_column": "age"})
    assert client.get(url(other)).json()["data"] is None


REFUSED = [
    ({"weight_column": "no_such"}, "no_such"),
    ({"weight_column": "clinic"}, "does not hold numbers"),
    ({"weight": "age"}, "no field weight"),
    ({"agreement_type": "verbal"}, "agreement_type must be one of"),
    ({"small_cell_threshold": 0}, "whole number"),
    ({"small_cell_threshold": 2.5}, "whole number"),
    ({"no_cloud_storage": "yes"}, "true or false"),
    ({"expiry_date": "2027-02-30"}, "YYYY-MM-DD"),
    ({"notes": "fine", "weight_column": 3}, "weight by"),
    (["weight_column", "age"], "object"),
]


@pytest.mark.parametrize("body, words", REFUSED)
def test_bad_changes_are_refused_and_change_nothing(client, accepted, dataset, body, words):
    client.put(url(dataset), json={"weight_column": "age", "notes": "kept"})
    before = client.get(url(dataset)).json()["data"]
    reply = client.put(url(dataset), json=body)
    assert reply.status_code == 422 and words in reply.json()["error"]
    assert client.get(url(dataset)).json()["data"] == before


# Before the Terms, which the module's application has accepted.
@pytest.mark.shared_app(False)
def test_unknown_dataset_and_the_terms(client, dataset):
    assert client.put(url(dataset), json={"weight_column": "age"}).status_code == 402
    assert client.get(url(dataset)).json()["data"] is None
    assert client.get("/agreements/nope").status_code == 404


def test_deleting_the_dataset_removes_its_agreement(client, accepted, dataset, store):
    client.put(url(dataset), json={"weight_column": "age"})
    datasets.delete(store, dataset["id"])
    assert agreements.get(store, dataset["id"]) is None

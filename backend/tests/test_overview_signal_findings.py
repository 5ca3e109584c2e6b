"""The Overview's "groups that stand out" section: the outcome of the user's latest
Predict or Deep Analysis run, the stored search over every row for it, and the groups
the data agreement withholds."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from kit.jobs import finished

from orven_backend.dashboards import overview_sections
from orven_backend.store import datasets, signals
from orven_backend.store.models import automl

# Each test reads the overview of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


@pytest.fixture
def visits(store, project):
    rng = np.random.default_rng(11)
    n = 400
    site = rng.choice(["north", "south", "east", "west"], size=n)
    shift = pd.Series(site).map({"north": 8.0, "south": 0.0, "east": 0.0, "west": 0.0}).to_numpy()
    frame = pd.DataFrame({"site": site, "plan": rng.choice(["basic", "plus"], size=n),
                          "cost": rng.normal(20, 2, n) + shift, "age": rng.normal(50, 9, n)})
    return datasets.import_frame(store, project["id"], "visits", frame)


def _trained(store, dataset, target, triggered_by="user"):
    automl.save_model(store, dataset_id=dataset["id"], project_id=dataset["project_id"],
                      target_column=target, feature_columns=["site"], task_type="regression",
                      model_path=None, kind="quick", run_id=None, triggered_by=triggered_by,
                      data_version=1, result={})


def _section(store, dataset):
    return overview_sections.section(store, datasets.get(store, dataset["id"]), "signal_findings",
                                     lambda: overview_sections.read_columns(store, dataset))


def test_the_outcome_is_the_latest_run_by_the_user(store, visits):
    assert overview_sections.latest_outcome(store, visits["id"]) is None
    _trained(store, visits, "age")
    _trained(store, visits, "cost")
    _trained(store, visits, "age", triggered_by="pretrain_baseline")
    assert overview_sections.latest_outcome(store, visits["id"]) == "cost"
    body = _section(store, visits)["signal_findings"]
    assert (body["outcome_column"], body["outcome_searched"], body["findings"]) == ("cost", False, [])


def test_check_now_fills_the_section_and_small_groups_are_withheld(client, ready_project, store, visits):
    _trained(store, visits, "cost")
    reply = client.post("/signal/discover", json={"dataset_name": "visits", "target_column": "cost",
                                                  "ignore_scope": True})
    assert reply.status_code == 200, reply.text
    job = finished(client, reply, what="discovery")
    assert job["status"] == "complete", job
    searched = [f for f in job["result"]["findings"] if f["target"] == "cost"]
    assert any(c["value"] == "north" for f in searched for c in f["conditions"])

    body = _section(store, visits)["signal_findings"]
    assert body["outcome_searched"] is True and body["stale"] is False
    assert [f["id"] for f in body["findings"]] == [f["id"] for f in searched]
    assert body["suppression"] is None

    # An agreement whose smallest shown group is larger than every group found.
    largest = max(f["group_size"] for f in searched)
    client.put(f"/agreements/{visits['id']}", json={"small_cell_threshold": largest + 1})
    body = _section(store, visits)["signal_findings"]
    assert body["findings"] == []
    assert body["suppression"]["withheld_count"] == len(searched)
    assert body["suppression"]["threshold"] == largest + 1


def test_a_filtered_search_is_not_taken_for_every_row(store, visits):
    _trained(store, visits, "cost")
    found = {"findings": [{"id": "x", "target": "cost", "group_size": 50}], "meta": {"targets": ["cost"]}}
    signals.save(store, visits["id"], '{"scope": {"conditions": []}, "target_column": "cost"}', 1,
                 "full", found)
    assert _section(store, visits)["signal_findings"]["outcome_searched"] is False
    signals.save(store, visits["id"], signals.AUTOMATIC, -1, "fast", found)
    body = _section(store, visits)["signal_findings"]
    assert body["outcome_searched"] is True and body["stale"] is True


def _tiles(store, dataset):
    got = overview_sections.section(store, datasets.get(store, dataset["id"]), "kpi_row",
                                    lambda: overview_sections.read_columns(store, dataset))
    return {t["id"]: t for t in got["tiles"]}, got.get("suppression")


def test_the_headline_numbers_show_the_latest_outcome(store, project, visits):
    from orven_backend.store.datasets import agreements

    assert "outcome" not in _tiles(store, visits)[0]
    _trained(store, visits, "cost")
    frame = pd.DataFrame({"paid": [True, False, True, True, None, False, True, True],
                          "late": [0, 1, 0, 0, 1, 0, 0, 1],
                          "spent": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]})
    tiles, _ = _tiles(store, visits)
    cost = store.cursor().execute(f'SELECT cost FROM "{visits["table_name"]}"').df()["cost"]
    assert tiles["outcome"]["stat"] == "mean" and tiles["outcome"]["label"] == "cost"
    assert tiles["outcome"]["value"] == pytest.approx(cost.mean())

    bills = datasets.import_frame(store, project["id"], "bills", frame)
    _trained(store, bills, "paid")
    tiles, suppression = _tiles(store, bills)
    assert (tiles["outcome"]["stat"], suppression) == ("rate", None)
    assert tiles["outcome"]["value"] == pytest.approx(round(100 * frame["paid"].dropna().mean(), 1))
    _trained(store, bills, "late")
    tiles, _ = _tiles(store, bills)
    assert (tiles["outcome"]["stat"], tiles["outcome"]["value"]) == ("rate", 37.5)
    _trained(store, bills, "paid")
    # Two unpaid bills are fewer than the agreement lets be shown: the rate is withheld.
    agreements.update(store, datasets.get(store, bills["id"]), {"small_cell_threshold": 3})
    tiles, suppression = _tiles(store, bills)
    assert tiles["outcome"]["value"] is None and suppression["threshold"] == 3

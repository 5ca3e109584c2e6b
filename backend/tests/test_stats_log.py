"""The statistics log as the test runs fill it: what each run records, when it goes
stale, removing one, the row filter and small-cell threshold the tests honour, and the
measurement-level vocabulary the test tab reads."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

from orven_backend.store import columns, history
from orven_backend.store.datasets import agreements, scopes

# Each test fits the rows of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)

ROWS = pd.DataFrame({"ward": ["a"] * 6 + ["b"] * 6 + ["c"] * 3,
                     "wait": [1.0, 2, 3, 4, 5, 6, 4, 5, 6, 7, 8, 9, 20, 30, 25],
                     "after": [2.0, 2, 4, 4, 6, 7, 5, 5, 6, 9, 8, 9, 21, 33, 26],
                     "w": [1.0] * 15})


def post(client, path, ds, **body):
    return client.post(path, json={"dataset_name": ds["display_name"], "dataset_id": ds["id"], **body})


def logged(client, ds):
    reply = client.get("/stats/log", params={"dataset_id": ds["id"]})
    assert reply.status_code == 200
    return reply.json()["data"]["runs"]


def test_a_run_is_logged_with_its_figures_and_goes_stale_when_the_data_changes(client, upload, store):
    ds = upload(ROWS, "wards")
    reply = post(client, "/stats/ttest", ds, col_a="wait", col_b="after").json()["data"]
    ref = reply["_orven_stats_run_ref"]
    assert ref["dataset_id"] == ds["id"]
    assert reply["provenance"]["library"] == "scipy" and reply["provenance"]["rows_used"] == 30
    assert reply["provenance"]["library_version"]
    [run] = logged(client, ds)
    assert run["id"] == ref["id"] and run["test_type"] == "ttest"
    assert run["p_value"] == reply["p_value"] and run["effect_kind"] == "cohens_d"
    assert run["effect_size"] == reply["cohens_d"]
    assert run["stale"] is False and run["freshness_reason"] is None
    assert run["carried_from_refresh"] is False and run["ran_at"]

    history.apply(store, ds["id"], "rename_column", {"old_name": "after", "new_name": "later"})
    [run] = logged(client, ds)
    assert run["stale"] is True and "data has changed" in run["freshness_reason"]

    assert client.delete(f"/stats/log/{run['id']}").status_code == 200
    assert logged(client, ds) == []
    assert client.delete(f"/stats/log/{run['id']}").status_code == 404


def test_declaring_a_weight_makes_earlier_runs_stale_and_is_said_in_the_reply(client, upload, store):
    ds = upload(ROWS, "weighted")
    post(client, "/stats/anova", ds, numeric_col="wait", group_col="ward")
    agreements.update(store, ds, {"weight_column": "w"})
    [run] = logged(client, ds)
    assert run["stale"] is True and "weight" in run["freshness_reason"]
    again = post(client, "/stats/anova", ds, numeric_col="wait", group_col="ward").json()["data"]
    assert any("not applied" in c for c in again["caveats"])
    assert [r["stale"] for r in logged(client, ds)] == [False, True]


def test_tests_run_on_the_filtered_rows_and_withhold_small_groups(client, upload, store):
    ds = upload(ROWS, "filtered")
    scopes.save(store, ds, [{"column": "wait", "op": "lt", "value": 28}])
    agreements.update(store, ds, {"small_cell_threshold": 3, "require_aggregation": True})
    data = post(client, "/stats/anova", ds, numeric_col="wait", group_col="ward").json()["data"]
    # the filter leaves ward c 2 rows: below the threshold its mean and size are not shown
    assert data["group_means"]["c"] is None and data["group_sizes"]["c"] is None
    assert data["n_total"] == 14 and data["scope"]["n"] == 14
    assert data["group_means"]["a"] == 3.5
    ref = np.mean(ROWS.wait[ROWS.ward == "b"])
    assert data["group_means"]["b"] == ref


def test_levels_use_the_interval_ratio_vocabulary(client, upload, store):
    ds = upload(ROWS, "levels")
    levels = client.get("/schema/measurement-levels", params={"dataset_id": ds["id"]}).json()["data"]
    assert levels["wait"]["level"] == "interval_ratio"
    # a level inferred under the older vocabulary reads in the new one
    columns.set_measurement_level(store, ds["id"], "after", "scale", "inferred")
    levels = client.get("/schema/measurement-levels", params={"dataset_id": ds["id"]}).json()["data"]
    assert levels["after"] == {"level": "interval_ratio", "source": "inferred"}
    reply = client.post("/schema/measurement-levels/bulk", json={
        "dataset_name": ds["display_name"], "dataset_id": ds["id"],
        "column_names": ["wait", "after"], "level": "ordinal"})
    assert reply.status_code == 200
    levels = client.get("/schema/measurement-levels", params={"dataset_id": ds["id"]}).json()["data"]
    assert levels["wait"] == {"level": "ordinal", "source": "user"}


# Before the Terms are accepted.
@pytest.mark.shared_app(False)
def test_every_test_route_waits_for_the_terms(client, store, project):
    for path in ("/stats/ttest", "/stats/anova", "/stats/chi2"):
        assert client.post(path, json={}).status_code == 402
    assert client.get("/stats/log").status_code == 402


def test_a_run_logged_elsewhere_carries_the_version_too(client, upload, store):
    from orven_backend.store.stats import stats_log

    ds = upload(ROWS, "elsewhere")
    stats_log.record(store, ds["id"], "welch_t", {"column": "wait"}, {"p_value": 0.3}, p_value=0.3)
    [run] = logged(client, ds)
    assert run["stale"] is False and run["p_value"] == 0.3

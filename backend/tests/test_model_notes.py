"""A saved model tells its user what changed in the data since it trained: missing-value
codes turned blank afterwards, its outcome marked as unordered categories, new columns."""

from __future__ import annotations

from datetime import datetime, timedelta, timezone

import numpy as np
import pyarrow as pa
import pytest
from kit.jobs import WHOLE_SEARCH_S, finished
from kit.waiting import wait_until

from orven_backend.predict import notes as model_notes
from orven_backend.store import columns, history

# Each test reads the models of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)

TRAINED = datetime(2026, 5, 1, 12, tzinfo=timezone.utc)


def step(op, minutes, pairs, undone=False):
    return {"op": op, "applied_at": (TRAINED + timedelta(minutes=minutes)).isoformat(),
            "undone": undone, "params": {"pairs": pairs}}


@pytest.mark.parametrize("steps, expected", [
    # converted after training, in a column the model uses: it learned -99 as a number
    ([step("missing_code", 5, [["x", -99]])], ["x"]),
    # converted before training: the model never saw the code
    ([step("missing_code", -5, [["x", -99]])], None),
    # undone afterwards: the data is back as the model saw it
    ([step("missing_code", 5, [["x", -99]], undone=True)], None),
    # a column the model does not use, and another kind of step
    ([step("missing_code", 5, [["other", -99]]), step("fill_empty", 5, [["x", 0]])], None),
    # each column named once, in the order the steps name them
    ([step("missing_code", 5, [["z", 9], ["x", -99]]), step("missing_code", 9, [["x", -98]])],
     ["z", "x"]),
])
def test_codes_turned_blank_after_training(steps, expected):
    found = model_notes.codes_stale(steps, TRAINED.isoformat(), ["y", "x", "z"])
    assert (found and found["columns"]) == expected


def test_nominal_outcome_and_added_columns():
    levels = {"grade": {"level": "nominal"}, "score": {"level": "interval_ratio"}}
    assert model_notes.nominal_regression("regression", "grade", levels)
    assert not model_notes.nominal_regression("classification", "grade", levels)
    assert not model_notes.nominal_regression("regression", "score", levels)
    assert not model_notes.nominal_regression("regression", "unknown", levels)
    assert model_notes.columns_added(["a", "b", "c"], ["a", "b"]) == ["c"]
    # a model that did not record its columns claims nothing
    assert model_notes.columns_added(["a", "b"], None) == []


def test_saved_model_listing_reports_what_changed_since_training(client, upload, store):
    rng = np.random.default_rng(3)
    x = rng.normal(50, 10, 300)
    x[:20] = -99.0
    y = 2 * x + rng.normal(0, 1, 300)
    dataset = upload(pa.table({"x": x, "z": rng.normal(0, 1, 300), "y": y}), "codes")
    reply = client.post("/automl/run", json={"dataset_id": dataset["id"], "target_column": "y",
                                             "feature_columns": ["x", "z"],
                                             "time_budget_seconds": WHOLE_SEARCH_S})
    job = finished(client, reply, what="the model job")
    assert job["status"] == "complete", job

    def listed():
        got = client.get("/sandbox/model-meta", params={"dataset_id": dataset["id"]})
        assert got.status_code == 200, got.text
        (model,) = got.json()["data"]["models"]
        return model

    fresh = listed()
    assert (fresh["codes_stale"], fresh["nominal_regression"], fresh["columns_added"]) == \
        (None, False, [])
    history.apply(store, dataset["id"], "missing_code", {"pairs": [["x", -99]]})
    history.apply(store, dataset["id"], "merge_columns",
                  {"column_names": ["x", "z"], "new_col_name": "xz"})
    columns.set_measurement_level(store, dataset["id"], "y", "nominal", "user")
    later = listed()
    assert later["codes_stale"] == {"kind": "counted_as_numbers", "columns": ["x"]}
    assert later["nominal_regression"] is True
    assert later["columns_added"] == ["xz"]


def test_deep_champion_flags(upload, store):
    from types import SimpleNamespace

    from orven_backend.analysis.automl.data import Encoding
    from orven_backend.predict import deep_runs
    from orven_backend.store.datasets import agreements

    number, category = Encoding("x", "number"), Encoding("site", "category", ["a", "b"])
    for family, encodings, source in [
        ("linear", [number, category], "final:linear:grouped"),
        ("linear", [number], "final:linear"),
        ("random_forest", [number, category], "final:random_forest"),
        ("stack", [number, category], "stack:equal"),
    ]:
        assert deep_runs._importance_source(SimpleNamespace(encodings=encodings), family) == source

    dataset = upload(pa.table({"x": [1.0, 2.0, 3.0]}), "few")
    run = {"dataset_id": dataset["id"]}

    def withheld(n_rows):
        return deep_runs._withheld(store, run, SimpleNamespace(rows={"n_rows": n_rows}, y=[]))

    # no agreement: scores show however few the rows
    assert not withheld(3)
    agreements.update(store, dataset, {"require_aggregation": True, "small_cell_threshold": 20})
    assert withheld(19) and not withheld(20)


def test_a_deep_champion_reports_codes_turned_blank_after_it_trained(client, upload, store):
    rng = np.random.default_rng(5)
    x = rng.normal(50, 10, 200)
    x[:10] = -99.0
    site = np.array(["a", "b"])[rng.integers(0, 2, 200)]
    y = 3 * x + (site == "b") * 5 + rng.normal(0, 1, 200)
    dataset = upload(pa.table({"x": x, "site": site, "y": y}), "deep_codes")
    reply = client.post("/automl/deep", json={
        "dataset_id": dataset["id"], "target_column": "y", "feature_columns": ["x", "site"],
        "config": {"n_folds": 3, "max_trials": 2, "families": ["linear"], "seeds": [42]}})
    assert reply.status_code == 200, reply.text
    run_id = reply.json()["data"]["run_id"]

    def status():
        return client.get(f"/automl/deep/{run_id}").json()["data"]

    done = wait_until(lambda: (s := status())["status"] != "running" and s, "the search", 180, paced=True)
    assert done["status"] == "complete", done
    # a linear champion with a category input says its importances are summed per input
    assert done["champion"]["importance_source"] == "final:linear:grouped"
    assert done["champion"]["score_withheld"] is False
    assert done["codes_stale"] is None
    history.apply(store, dataset["id"], "missing_code", {"pairs": [["x", -99]]})
    assert status()["codes_stale"] == {"kind": "counted_as_numbers", "columns": ["x"]}

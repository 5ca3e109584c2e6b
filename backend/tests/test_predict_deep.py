"""Deep Analysis on the real application: a search that is stopped, or cut short by a
restart, resumes with every finished trial counted once; the champion's scores are
out-of-fold; saved models are reached only through the store."""

from __future__ import annotations

import contextlib
import csv
import io
import pickle
from typing import Any

import numpy as np
import pytest
from fastapi.testclient import TestClient
from kit import shipped
from kit.upload import upload as upload_rows
from kit.waiting import wait_until
from sklearn.metrics import accuracy_score, r2_score

from orven_backend.main import create_app
from orven_backend.store import projects
from orven_backend.store.models import automl
from orven_backend.store.settings import legal

DIABETES_X = ["age", "sex", "bmi", "bp", "s1", "s2", "s3", "s4", "s5", "s6"]


@contextlib.contextmanager
def backend(settings):
    """The real application on the data folder; leaving the block shuts it down."""
    app = create_app(settings)
    with TestClient(app, base_url="http://127.0.0.1:8000") as c:
        c.headers["X-ORVEN-Token"] = app.state.runtime.token
        yield c, app.state.runtime.store


def first_start(settings, frame, name):
    with backend(settings) as (c, store):
        legal.accept(store, legal.CURRENT_TERMS_VERSION)
        project = projects.create(store, "Models", "What predicts what?")
        return upload_rows(store, project["id"], frame, name), project


def start(c, dataset, target, features, **config):
    reply = c.post("/automl/deep", json={"dataset_id": dataset["id"], "target_column": target,
                                         "feature_columns": features, "config": config})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]["run_id"]


def status(c, run_id):
    return c.get(f"/automl/deep/{run_id}").json()["data"]


def settled(c, run_id, timeout_s=180.0):
    # The worker records how the search ended just before it lets go of the run, so a
    # poll can read the new status a moment before the worker is gone.
    return wait_until(lambda: (s := status(c, run_id))["status"] != "running"
                      and not s["worker_alive"] and s, "the search to settle", timeout_s,
                      paced=True)


def trial_keys(store, run_id):
    return [(t["family"], t["number"]) for t in automl.trials(store, run_id)]


def test_a_small_search_reports_out_of_fold_scores(settings):
    dataset, _ = first_start(settings, shipped.arrow("breast_cancer"), "tumours")
    features = [c for c in shipped.frame("breast_cancer").columns if c != "diagnosis"]
    with backend(settings) as (c, store):
        run_id = start(c, dataset, "diagnosis", features, n_folds=3, max_trials=3,
                       families=["lightgbm", "linear", "catboost"], seeds=[42, 1], stack=True)
        done = settled(c, run_id)
        assert done["status"] == "complete", done
        assert done["config"]["families_dropped"] == ["catboost"]
        assert done["n_trials_evaluated"] == 6
        assert {e["family"] for e in done["leaderboard"]} >= {"lightgbm", "linear"}
        champion = done["champion"]
        assert champion["cv_metric"] == "accuracy" and champion["n_folds"] == 3
        assert champion["cv_score"] > 0.9
        assert champion["class_weight"] == {"applied": False, "mode": None, "ratio": 1 / 3,
                                             "unsupported_families": []}
        assert champion["cv_score"] == pytest.approx(np.mean(champion["fold_scores"]))
        assert len(champion["cv_seed_means"]) == (2 if champion["family"] != "stack" else 1)
        assert sum(f["importance"] for f in champion["feature_importance"]) == pytest.approx(1.0)
        # the Factors page reads the same importances back for the outcome
        shown = c.get("/automl/deep/feature-importance",
                      params={"dataset_id": dataset["id"], "target_column": "diagnosis"})
        assert [(f["name"], f["importance"]) for f in shown.json()["data"]["features"]] == \
            [(f["feature"], pytest.approx(f["importance"])) for f in champion["feature_importance"]]
        # every row is predicted once by a model that did not train on it
        reply = c.get("/automl/deep-holdout-predictions",
                      params={"dataset_id": dataset["id"], "target_column": "diagnosis"})
        rows = list(csv.DictReader(io.StringIO(reply.text)))
        assert len(rows) == 569 and len({r["row_number"] for r in rows}) == 569
        assert {r["fold"] for r in rows} == {"1", "2", "3"}
        entry = next(e for e in done["leaderboard"] if e["family"] == champion["family"])
        assert entry["oof_score"] == pytest.approx(
            accuracy_score([r["actual"] for r in rows], [r["predicted"] for r in rows]))
        # the champion shows among the saved models
        meta = c.get("/sandbox/model-meta", params={"dataset_id": dataset["id"]}).json()["data"]
        assert [m["kind"] for m in meta["models"]] == ["deep"]
        assert meta["models"][0]["model_path"] == done["champion_model_path"]


@pytest.mark.slow
def test_stop_restart_and_resume_count_each_trial_once(settings):
    dataset, _ = first_start(settings, shipped.arrow("diabetes"), "diabetes")
    config = {"n_folds": 3, "max_trials": 5, "families": ["linear", "random_forest"],
              "seeds": [42], "throttle_seconds": 0.3}
    with backend(settings) as (c, store):
        run_id = start(c, dataset, "target", DIABETES_X, **config)
        wait_until(lambda: automl.trial_count(store, run_id) >= 2, "two trials", 60, paced=True)
        assert c.post(f"/automl/deep/{run_id}/stop").status_code == 200
        paused = settled(c, run_id)
        assert paused["status"] == "paused" and not paused["worker_alive"]
        kept = trial_keys(store, run_id)
    # a restart: the paused search is still there with its trials
    with backend(settings) as (c, store):
        assert status(c, run_id)["status"] == "paused"
        assert trial_keys(store, run_id) == kept
        reply = c.post("/automl/deep", json={"resume_run_id": run_id})
        assert reply.json()["data"]["run_id"] == run_id
        # cut short by a shutdown while it works, which the quit check counts as work
        # in flight
        wait_until(lambda: automl.trial_count(store, run_id) > len(kept), "one more trial", 60,
                   paced=True)
        in_flight = c.get("/system/in-flight-work").json()["data"]
        assert in_flight == {"in_flight": True,
                             "summary": [{"label": "Deep Analysis", "count": 1}]}
    with backend(settings) as (c, store):
        interrupted = status(c, run_id)
        assert interrupted["status"] == "running" and not interrupted["worker_alive"]
        listed = c.get("/automl/deep").json()["data"]["runs"]
        assert [(r["run_id"], r["worker_alive"]) for r in listed] == [(run_id, False)]
        assert c.get("/system/in-flight-work").json()["data"]["in_flight"] is False
        before = trial_keys(store, run_id)
        assert len(before) > len(kept)
        c.post("/automl/deep", json={"resume_run_id": run_id})
        done = settled(c, run_id)
        assert done["status"] == "complete", done
        keys = trial_keys(store, run_id)
        assert sorted(keys) == sorted({(f, n) for f in ("linear", "random_forest")
                                       for n in range(5)})
        assert set(before) <= set(keys)
        # the out-of-fold R² is the one of the downloadable rows
        rows = list(csv.DictReader(io.StringIO(c.get(
            "/automl/deep-holdout-predictions",
            params={"dataset_id": dataset["id"], "target_column": "target"}).text)))
        entry = next(e for e in done["leaderboard"] if e["family"] == done["champion"]["family"])
        assert entry["oof_score"] == pytest.approx(r2_score(
            [float(r["actual"]) for r in rows], [float(r["predicted"]) for r in rows]))


class _Marker:
    """A pickle that would leave a file behind if it were ever loaded."""

    def __init__(self, path: str) -> None:
        self.path = path

    def __reduce__(self) -> tuple[Any, ...]:
        return (open, (self.path, "w"))


def test_a_model_path_the_store_does_not_hold_is_refused(settings, tmp_path):
    marker = tmp_path / "was_loaded"
    foreign = tmp_path / "foreign.joblib"
    foreign.write_bytes(pickle.dumps(_Marker(str(marker))))
    dataset, _ = first_start(settings, shipped.arrow("diabetes"), "diabetes")
    with backend(settings) as (c, _store):
        reply = c.post("/predict/multi/attribution/compare", json={
            "dataset_id": dataset["id"], "feature_columns": DIABETES_X,
            "targets": [{"target_column": "target", "model_path": str(foreign)},
                        {"target_column": "bmi", "model_path": str(foreign)}]})
        assert reply.status_code == 404
        assert reply.json()["error"] == "No saved model with that name."
    assert not marker.exists()


def test_a_challenger_replaces_the_champion_only_on_a_clear_gain(settings):
    dataset, _ = first_start(settings, shipped.arrow("diabetes"), "diabetes")
    with backend(settings) as (c, store):
        first = start(c, dataset, "target", DIABETES_X, n_folds=3, max_trials=2,
                      families=["linear"])
        finished = settled(c, first)
        # a finished search on rows that have not changed since is current
        assert finished["status"] == "complete" and finished["data_current"] is True
        reply = c.post("/automl/deep/challenger",
                       json={"dataset_id": dataset["id"], "target_column": "target"})
        second = reply.json()["data"]["run_id"]
        done = settled(c, second)
        decision = done["decision"]
        # the same family on the same folds: any gain is within the noise, so it is kept
        assert decision["replaced"] is False and decision["old_score"] is not None
        # both searches' row filters travel with the decision, for the page to compare
        assert decision["previous_scope"]["checked"] and decision["scope"]["checked"]
        meta = c.get("/sandbox/model-meta", params={"dataset_id": dataset["id"]}).json()["data"]
        assert len(meta["models"]) == 1
        # the model is shown as belonging to the project it was trained in
        assert meta["models"][0]["project_name"] == "Models"
        compared = c.post("/automl/deep/compare", json={"run_ids": [first, second]}).json()["data"]
        assert compared["not_finalized"] == [] and compared["best_run_id"] in (first, second)
        # each run carries the row filter it started under, for the scope comparison
        assert all(r["scope"] and r["scope"]["checked"] for r in compared["runs"])
        refit = c.post("/automl/deep/refit",
                       json={"dataset_id": dataset["id"], "target_column": "target"}).json()["data"]
        assert refit["needs_full_run"] is False
        again = settled(c, refit["run_id"])
        assert again["status"] == "complete" and again["champion"]["refit_of"] == first
        pair = c.get("/sandbox/champion-challenger",
                     params={"dataset_id": dataset["id"], "target_column": "target"}).json()["data"]
        assert pair["comparable"] and pair["metric"] == "r2"


def test_settings_list_the_families_this_build_can_train(client):
    data = client.get("/settings/deep-analysis").json()["data"]
    assert "xgboost" in data["valid_families"] and data["unavailable_families"] == ["catboost"]


def test_chosen_inputs_are_narrowed_to_the_key_factors_and_hand_picked_ones_are_not(settings):
    import pandas as pd

    rng = np.random.default_rng(7)
    n = 600
    frame = pd.DataFrame({f"noise{i}": rng.normal(size=n) for i in range(6)})
    frame["dose"] = rng.normal(size=n)
    frame["age"] = rng.normal(size=n)
    frame["response"] = 3 * frame["dose"] + 2 * frame["age"] + rng.normal(0, 0.3, n)
    features = [c for c in frame.columns if c != "response"]
    dataset, _ = first_start(settings, frame, "trial")
    with backend(settings) as (c, store):
        chosen = settled(c, start(c, dataset, "response", features, n_folds=3, max_trials=2,
                                  families=["linear"], seeds=[42]))
        hand = settled(c, c.post("/automl/deep", json={
            "dataset_id": dataset["id"], "target_column": "response", "feature_columns": features,
            "inputs_manual": True, "config": {"n_folds": 3, "max_trials": 2,
                                              "families": ["linear"], "seeds": [42]}}
        ).json()["data"]["run_id"])
    assert chosen["status"] == hand["status"] == "complete"
    assert "select" in [s["name"] for s in chosen["stages"]]
    assert "select" not in [s["name"] for s in hand["stages"]]
    kept = chosen["champion"]["feature_columns"]
    assert {"dose", "age"} <= set(kept) and len(kept) < len(features)
    assert chosen["champion"]["feature_selection"]["from"] == len(features)
    assert chosen["champion"]["feature_selection"]["kept"] == kept
    assert hand["champion"]["feature_columns"] == features
    # the narrower model scores as well as the one on every input, out of fold
    assert chosen["champion"]["cv_score"] > hand["champion"]["cv_score"] - 0.01

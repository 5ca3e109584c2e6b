"""Quick models on the real application: scores come from held-out rows, agree with
an independent scikit-learn computation, and a meaningless outcome comes out weak."""

from __future__ import annotations

import csv
import io

import numpy as np
import pandas as pd
import pytest
from kit import shipped
from kit.jobs import WHOLE_SEARCH_S, finished
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.metrics import accuracy_score, mean_absolute_error, mean_squared_error, r2_score
from sklearn.model_selection import cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

DIABETES_X = ["age", "sex", "bmi", "bp", "s1", "s2", "s3", "s4", "s5", "s6"]


def train(client, dataset, target, features, **extra):
    reply = client.post("/automl/run", json={"dataset_id": dataset["id"], "target_column": target,
                                             "feature_columns": features,
                                             "time_budget_seconds": WHOLE_SEARCH_S, **extra})
    assert reply.status_code == 200, reply.text
    job = finished(client, reply.json()["data"]["job_id"])
    assert job["status"] == "complete", (job.get("error"), job)
    return job["result"]


def holdout(client, dataset, target):
    reply = client.get("/automl/holdout-predictions",
                       params={"dataset_id": dataset["id"], "target_column": target})
    assert reply.status_code == 200
    return list(csv.DictReader(io.StringIO(reply.text)))


def test_regression_scores_come_from_held_out_rows(client, upload, runtime):
    dataset = upload(shipped.arrow("diabetes"), "diabetes")
    result = train(client, dataset, "target", DIABETES_X)
    assert result["task_type"] == "regression"
    rows = holdout(client, dataset, "target")
    # a fifth of the rows is held back, and the reported R² is the one of those rows
    assert len(rows) == result["n_test"] == round(442 * 0.2)
    actual = np.array([float(r["actual"]) for r in rows])
    predicted = np.array([float(r["predicted"]) for r in rows])
    assert result["metrics"]["r2"] == pytest.approx(r2_score(actual, predicted), abs=1e-9)
    lo, hi = result["metrics"]["r2_ci"]
    assert lo < result["metrics"]["r2"] < hi
    # an independent linear model on the same data reaches a comparable cross-validated R²
    frame = shipped.frame("diabetes")
    reference = cross_val_score(LinearRegression(), frame[DIABETES_X], frame["target"],
                                cv=5, scoring="r2").mean()
    assert abs(result["metrics"]["r2"] - reference) < 0.2
    q = result["quality"]
    assert q["band"] in ("moderate", "strong") and q["beats_baseline"]
    assert q["rmse"] < q["baseline_rmse"]
    shares = [f["importance"] for f in result["feature_importance"]]
    assert sum(shares) == pytest.approx(1.0)
    assert result["model_saved"] and result["model_path"].startswith(
        str(runtime.settings.data_dir / "models"))


def test_classification_against_a_plain_logistic_model(client, upload):
    dataset = upload(shipped.arrow("breast_cancer"), "tumours")
    frame = shipped.frame("breast_cancer")
    features = [c for c in frame.columns if c != "diagnosis"]
    result = train(client, dataset, "diagnosis", features)
    assert result["task_type"] == "classification"
    assert result["class_labels"] == ["benign", "malignant"]
    rows = holdout(client, dataset, "diagnosis")
    acc = accuracy_score([r["actual"] for r in rows], [r["predicted"] for r in rows])
    assert result["metrics"]["accuracy"] == pytest.approx(acc)
    reference = cross_val_score(make_pipeline(StandardScaler(), LogisticRegression(max_iter=5000)),
                                frame[features], frame["diagnosis"], cv=5).mean()
    assert abs(result["metrics"]["accuracy"] - reference) < 0.06
    q = result["quality"]
    assert q["band"] == "strong"
    majority = max((frame["diagnosis"] == c).mean() for c in ("benign", "malignant"))
    assert abs(q["baseline_score"] - majority) < 0.05 and q["baseline_basis"] == "held_out"
    assert q["model_auc"] > 0.95 and q["simple_baseline_auc"] > 0.95
    cm = np.array(result["metrics"]["confusion_matrix"])
    assert cm.sum() == len(rows)


@pytest.mark.parametrize("name,target", [("diabetes", "target"), ("breast_cancer", "diagnosis")])
def test_a_shuffled_outcome_comes_out_weak(client, upload, name, target):
    frame = shipped.frame(name)
    frame[target] = frame[target].sample(frac=1.0, random_state=3).to_numpy()
    dataset = upload(frame, f"{name}_shuffled")
    features = [c for c in frame.columns if c != target]
    result = train(client, dataset, target, features)
    assert result["quality"]["band"] == "weak"


def test_balanced_weights_match_scikit_learns_own_class_weighting():
    from orven_backend.analysis.automl import families
    rng = np.random.default_rng(5)
    X = rng.normal(size=(300, 3))
    y = (X[:, 0] + rng.normal(size=300) > 1.6).astype(int)       # about one row in ten
    assert families.imbalanced(y, "classification") and not families.imbalanced(
        np.arange(300) % 2, "classification")
    ours = families.fit(families.build("linear", "classification"), X, y, "classification")
    reference = make_pipeline(StandardScaler(), LogisticRegression(max_iter=2000,
                                                                   class_weight="balanced")).fit(X, y)
    assert ours.steps[-1][1].coef_ == pytest.approx(reference.steps[-1][1].coef_, rel=1e-5)
    assert families.class_weight_record(y, "classification", ["linear", "lightgbm"])[
        "unsupported_families"] == []


@pytest.mark.parametrize("omp, usable, threads", [
    (None, 8, 4), ("", 8, 4), ("1", 8, 1), ("2", 8, 2), ("16", 8, 4), ("3", 2, 2),
    ("0", 8, 4), ("two", 8, 4),
])
def test_training_threads_are_held_to_omp_num_threads(monkeypatch, omp, usable, threads):
    from orven_backend.analysis.automl import families
    monkeypatch.setattr(families.os, "sched_getaffinity", lambda _pid: set(range(usable)))
    if omp is None:
        monkeypatch.delenv("OMP_NUM_THREADS", raising=False)
    else:
        monkeypatch.setenv("OMP_NUM_THREADS", omp)
    assert families.default_threads() == threads
    assert families.build("lightgbm", "regression").get_params()["n_jobs"] == threads


def test_an_imbalanced_outcome_is_trained_with_balanced_classes(client, upload):
    frame = shipped.frame("breast_cancer")
    rare = frame[frame["diagnosis"] == "malignant"].head(60)
    frame = pd.concat([frame[frame["diagnosis"] == "benign"], rare], ignore_index=True)
    features = [c for c in frame.columns if c != "diagnosis"][:8]
    result = train(client, upload(frame, "tumours_rare"), "diagnosis", features)
    weighting = result["provenance"]["class_weight"]
    assert weighting["applied"] and weighting["mode"] == "balanced"
    assert weighting["unsupported_families"] == []
    even = train(client, upload(shipped.arrow("breast_cancer"), "tumours"), "diagnosis", features)
    assert even["provenance"]["class_weight"]["applied"] is False


def test_a_rating_scale_outcome_is_scored_in_points_too(client, upload):
    frame = shipped.frame("diabetes")
    # the disease progression as a rating from 1 to 5
    frame["rating"] = pd.qcut(frame["target"], 5, labels=False).astype(int) + 1
    dataset = upload(frame.drop(columns="target"), "diabetes_rated")
    result = train(client, dataset, "rating", DIABETES_X)
    assert result["task_type"] == "classification"
    rows = holdout(client, dataset, "rating")
    actual = np.array([float(r["actual"]) for r in rows])
    predicted = np.array([float(r["predicted"]) for r in rows])
    m = result["metrics"]
    assert m["accuracy_within_1"] == pytest.approx(np.mean(np.abs(actual - predicted) <= 1))
    assert m["mae"] == pytest.approx(mean_absolute_error(actual, predicted))
    assert m["rmse"] == pytest.approx(np.sqrt(mean_squared_error(actual, predicted)))
    words = train(client, upload(shipped.arrow("iris"), "iris"), "species",
                  ["sepal length (cm)", "petal width (cm)"])
    assert "accuracy_within_1" not in words["metrics"]


def test_a_copy_of_the_outcome_is_flagged(client, upload):
    frame = shipped.frame("diabetes")
    frame["target_again"] = frame["target"] * 2.0
    dataset = upload(frame, "diabetes_leaky")
    result = train(client, dataset, "target", ["target_again", "bmi"])
    notes = result["provenance"]["leakage_notes"]
    assert result["provenance"]["leakage_inflated"]
    assert any("target_again" in n for n in notes)


def test_rows_without_usable_values_are_dropped_and_counted(client, upload):
    frame = shipped.frame("diabetes")
    frame.loc[:29, "bmi"] = np.nan
    frame.loc[30:39, "target"] = np.nan
    frame.loc[40:44, "bp"] = np.inf
    dataset = upload(frame, "diabetes_gaps")
    result = train(client, dataset, "target", DIABETES_X)
    assert result["rows_before_drop"] == 442
    assert result["rows_excluded_no_outcome"] == 10
    assert result["rows_excluded_non_finite"] == 5
    assert result["n_rows"] == 442 - 30 - 10 - 5
    by_column = {e["column"]: e for e in result["rows_excluded_by_column"]}
    assert by_column["bmi"]["rows"] == 30 and by_column["bmi"]["only_rows"] == 30


def test_quick_status_is_satisfied_only_for_the_same_inputs(client, upload):
    dataset = upload(shipped.arrow("diabetes"), "diabetes")
    train(client, dataset, "target", ["bmi", "bp"])

    def status(features):
        return client.get("/automl/quick-status", params={
            "dataset_id": dataset["id"], "target_column": "target",
            "feature_columns": features}).json()["data"]
    assert status("bp,bmi")["satisfied"]
    assert not status("bmi")["satisfied"]


# It counts every model the application holds, so it has an application of its own.
@pytest.mark.shared_app(False)
def test_a_stopped_run_saves_nothing(client, upload, runtime, store):
    rng = np.random.default_rng(0)
    n = 40_000
    X = rng.normal(size=(n, 12))
    frame = pd.DataFrame(X, columns=[f"x{i}" for i in range(12)])
    frame["y"] = X[:, 0] * 2 + rng.normal(size=n)
    dataset = upload(frame, "big")
    reply = client.post("/automl/run", json={"dataset_id": dataset["id"], "target_column": "y",
                                             "feature_columns": [f"x{i}" for i in range(12)]})
    job_id = reply.json()["data"]["job_id"]
    assert client.post(f"/automl/run/{job_id}/stop").status_code == 200
    job = finished(client, job_id)
    assert job["status"] == "cancelled"
    assert store.scalar("SELECT count(*) FROM automl_models") == 0
    folder = runtime.settings.data_dir / "models"
    assert not folder.exists() or not any(folder.iterdir())


# It counts every model the application holds, so it has an application of its own.
@pytest.mark.shared_app(False)
def test_bad_requests_change_nothing(client, upload, store):
    dataset = upload(shipped.arrow("diabetes"), "diabetes")
    for body in ({"target_column": "nope", "feature_columns": ["bmi"]},
                 {"target_column": "target", "feature_columns": ["target"]},
                 {"target_column": "target", "feature_columns": []}):
        reply = client.post("/automl/run", json={"dataset_id": dataset["id"], **body})
        assert reply.status_code == 422, body
    assert store.scalar("SELECT count(*) FROM automl_models") == 0


def test_several_outcomes_plan_refuses_an_outcome_as_input(client, upload):
    dataset = upload(shipped.arrow("diabetes"), "diabetes")
    body = {"dataset_id": dataset["id"], "target_columns": ["target", "bmi"],
            "feature_columns": ["bp", "s1"]}
    plan = client.post("/automl/multi/plan", json=body).json()["data"]
    assert plan["n_targets"] == 2 and plan["cost"]["estimate_label"]
    refused = client.post("/automl/multi/plan", json={**body, "feature_columns": ["bmi", "bp"]})
    assert refused.status_code == 422
    assert refused.json()["detail"]["columns"] == ["bmi"]


@pytest.mark.slow
@pytest.mark.background
def test_an_outcome_gets_one_automatic_baseline(client, upload, store):
    from kit.waiting import wait_until as until

    from orven_backend.store import columns
    dataset = upload(shipped.arrow("diabetes"), "diabetes")
    columns.set_roles(store, dataset["id"], {"target": "outcome",
                                             **{c: "collected" for c in DIABETES_X}})
    # The import queued its dataset's other background work (signal scans, profiles),
    # which this test does not look at: it is cancelled, and the pass below runs the
    # baseline the status request queues.
    client.post("/enrichment/cancel")
    params = {"dataset_id": dataset["id"]}
    first = client.get("/automl/pretrain/status", params=params).json()["data"]
    assert first["baselines"] == [{"target_column": "target", "status": "pending"}]
    client.post("/enrichment/process", json={})

    def baseline():
        found = client.get("/automl/pretrain/status", params=params).json()["data"]["baselines"]
        return found if found and found[0]["status"] == "complete" else None
    found = until(baseline, "the baseline", 300)
    assert found[0]["target_column"] == "target" and found[0]["metric"] == "r2"
    assert len(found) == 1
    # the baseline is ORVEN's own, not a model the user trained
    assert store.scalar("SELECT triggered_by FROM automl_models") == "pretrain_baseline"


def test_several_outcomes_train_one_model_each_and_compare_their_inputs(client, upload):
    dataset = upload(shipped.arrow("diabetes"), "diabetes")
    inputs = ["age", "sex", "bp", "s1", "s2", "s3", "s4", "s5", "s6"]
    reply = client.post("/automl/multi", json={"dataset_id": dataset["id"],
                                               "target_columns": ["target", "bmi"],
                                               "feature_columns": inputs})
    job = finished(client, reply.json()["data"]["job_id"])
    outcomes = job["result"]["outcomes"]
    assert [o["target_column"] for o in outcomes] == ["target", "bmi"]
    assert all(o["status"] == "complete" for o in outcomes)
    # neither outcome is an input of the other
    assert all(set(o["result"]["feature_columns"]) == set(inputs) for o in outcomes)
    targets = [{"target_column": o["target_column"], "model_path": o["result"]["model_path"]}
               for o in outcomes]
    shared = client.post("/predict/multi/attribution/compare", json={
        "dataset_id": dataset["id"], "feature_columns": inputs, "targets": targets}).json()
    tops = [{f["feature"] for f in o["result"]["feature_importance"][:5]} for o in outcomes]
    assert {s["feature"] for s in shared["data"]["shared_features"]} == tops[0] & tops[1]


def test_the_users_own_hold_out_column_scores_the_rows_holding_the_picked_value(client, upload):
    frame = shipped.frame("diabetes")
    # A number column: the picker offers its values as DuckDB writes them ("2.0").
    frame["wave"] = np.where(np.arange(len(frame)) % 4 == 0, 2.0, 1.0)
    dataset = upload(frame, "diabetes_waves")
    values = client.get("/janitor/column-values", params={
        "dataset_id": dataset["id"], "column": "wave"}).json()["data"]["values"]
    picked = next(v for v in values if float(v) == 2.0)
    result = train(client, dataset, "target", [*DIABETES_X, "wave"],
                   split_choice={"mode": "holdout_column", "column": "wave", "value": picked})
    assert result["n_test"] == int((frame["wave"] == 2.0).sum())
    # The column that says which rows are scored is never an input.
    assert "wave" not in {f["feature"] for f in result["feature_importance"]}


def test_a_row_filter_active_at_the_start_is_recorded_and_not_applied(client, upload):
    dataset = upload(shipped.arrow("diabetes"), "diabetes_scoped")
    middle = float(shipped.frame("diabetes")["bmi"].median())
    only = client.put(f"/scope/{dataset['display_name']}", json={
        "dataset_id": dataset["id"], "conditions": [{"column": "bmi", "op": "gt", "value": middle}]})
    assert only.status_code == 200, only.text
    described = only.json()["data"]
    assert 0 < described["n"] < 442
    result = train(client, dataset, "target", ["bmi", "bp"])
    scope = result["provenance"]["scope"]
    assert scope["checked"] and scope["active"]
    assert scope["description"] == described["description"]
    # Every row trained or was scored, not only the filtered ones.
    assert result["n_train"] + result["n_test"] == 442

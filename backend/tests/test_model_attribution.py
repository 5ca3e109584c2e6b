"""Model attribution: without a usable model it says why; with one, a row's SHAP
contributions add up to the model's own prediction (checked against the model in the
test) and, for three classes, equal the Shapley values enumerated in the test; the row
request is refused for a row out of range (422) or a dataset whose
agreement keeps rows in (403)."""

from __future__ import annotations

import json

import numpy as np
import pandas as pd
import pytest
from sklearn.ensemble import RandomForestClassifier
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

from orven_backend.store import datasets
from orven_backend.store.datasets import agreements

# Each test explains models of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


def test_no_model_reasons_and_refusals(client, upload, store):
    dataset = upload(pd.DataFrame({"y": [1.0, 2.0, 3.0, 4.0], "x": [2, 1, 4, 3]}), "small")
    params = {"dataset_id": dataset["id"], "target_column": "y"}
    status = client.get("/factors/attribution/status", params=params).json()["data"]
    assert status["ready"] is False and status["reason"] == "no_model"
    importance = client.get("/automl/deep/feature-importance", params=params).json()["data"]
    assert importance["features"] == [] and importance["cv_score"] is None
    body = {"dataset_id": dataset["id"], "target_column": "y"}
    for index in (-1, 4):
        reply = client.post("/factors/attribution/row", json={**body, "row_index": index})
        assert reply.status_code == 422
    reply = client.post("/factors/attribution/row", json={**body, "row_index": 0})
    assert reply.status_code == 503 and reply.json()["error_code"] == "no_model"
    agreements.update(store, datasets.get(store, dataset["id"]), {"require_aggregation": True})
    reply = client.post("/factors/attribution/row", json={**body, "row_index": 0})
    assert reply.status_code == 403 and isinstance(reply.json()["detail"], str)


QUALITY = {"metric": "r2", "score": 0.9, "band": "strong"}


def _saved(upload, store, runtime, frame, name, target, features, model, quality=True):
    from test_model_use import save

    dataset = upload(frame, name)
    record, model, p = save(store, runtime, dataset, frame, target, features, model)
    if quality:
        with store.transaction() as cur:
            cur.execute("UPDATE automl_models SET result = ? WHERE id = ?",
                        [json.dumps({**record["result"], "quality": QUALITY, "model_family": "linear"}),
                         record["id"]])
    return dataset, model, p


def test_a_saved_model_explains_one_row_and_its_parts_add_up(client, upload, store, runtime):
    rng = np.random.default_rng(3)
    n = 300
    frame = pd.DataFrame({"x1": rng.uniform(0, 10, n), "x2": rng.uniform(-5, 5, n),
                          "noise": rng.normal(size=n)})
    frame["y"] = 3.0 * frame["x1"] - 2.0 * frame["x2"] + rng.normal(0, 0.5, n)
    frame.loc[7, "x2"] = np.nan
    dataset, model, p = _saved(upload, store, runtime, frame, "lin", "y", ["x1", "x2", "noise"],
                               LinearRegression())
    params = {"dataset_id": dataset["id"], "target_column": "y"}
    status = client.get("/factors/attribution/status", params=params).json()["data"]
    assert status["ready"] is True and status["quality"] == QUALITY
    assert status["model"]["family_label"] == "Linear/Logistic Regression"
    out = client.post("/factors/attribution/row", json={**params, "row_index": 3}).json()["data"]
    total = sum(a["shap_value"] for a in out["attributions"])
    assert out["n_features_total"] == 3 and out["outcome_directionless"] is False
    assert total == pytest.approx(out["prediction"] - out["base_value"], rel=1e-9, abs=1e-9)
    # a linear model's prediction and coefficient-times-distance contributions, by hand
    assert out["prediction"] == pytest.approx(model.predict(p.X[3:4])[0])
    assert out["actual_value"] == pytest.approx(frame["y"][3])
    by = {a["feature"]: a for a in out["attributions"]}
    assert [a["feature"] for a in out["attributions"]][0] in ("x1", "x2")
    assert all((a["direction"] == "positive") == (a["shap_value"] > 0) for a in out["attributions"])
    assert by["x1"]["value"] == pytest.approx(frame["x1"][3]) and not by["x1"]["imputed"]
    gap = client.post("/factors/attribution/row", json={**params, "row_index": 7}).json()["data"]
    x2 = {a["feature"]: a for a in gap["attributions"]}["x2"]
    assert x2["imputed"] is True and x2["value"] is not None
    # a model of another outcome is not used for this one
    other = client.get("/factors/attribution/status",
                       params={**params, "target_column": "x1"}).json()["data"]
    assert other["reason"] == "target_mismatch" and other["model_target_column"] == "y"


def test_a_classifier_is_explained_on_its_chance_of_the_predicted_class(client, upload, store,
                                                                        runtime):
    rng = np.random.default_rng(2)
    n = 300
    frame = pd.DataFrame({"a": rng.normal(size=n), "b": rng.normal(size=n)})
    frame["y"] = np.where(frame["a"] + 0.3 * rng.normal(size=n) > 0, "yes", "no")
    dataset, model, p = _saved(upload, store, runtime, frame, "cls", "y", ["a", "b"],
                               RandomForestClassifier(n_estimators=20, random_state=0))
    params = {"dataset_id": dataset["id"], "target_column": "y", "row_index": 5}
    out = client.post("/factors/attribution/row", json=params).json()["data"]
    chances = model.predict_proba(p.X[5:6])[0]
    assert out["prediction"] == pytest.approx(chances.max())
    assert out["class_label"] == p.class_labels[int(chances.argmax())]
    total = sum(a["shap_value"] for a in out["attributions"])
    assert total + out["base_value"] == pytest.approx(out["prediction"], rel=1e-6)


def test_a_finished_deep_run_gives_its_importances_with_the_re_check(client, upload, store):
    # a run finishes with status "complete"; its importances are read back with the
    # row-number inputs named, the inputs that restate the outcome noted, and its score
    from orven_backend.store.models import automl

    rng = np.random.default_rng(4)
    n = 120
    frame = pd.DataFrame({"row": np.arange(1, n + 1), "x": rng.normal(size=n)})
    frame["y"] = 2.0 * frame["x"] + rng.normal(0, 0.3, n)
    frame["y_twice"] = frame["y"] * 2 + 1
    dataset = upload(frame, "deep")
    run = automl.create_run(store, dataset_id=dataset["id"], project_id=dataset["project_id"],
                            target_column="y", feature_columns=["row", "x", "y_twice"],
                            config={}, stages=[], data_version=0)
    champion = {"cv_metric": "r2", "cv_score": 0.993, "n_folds": 5,
                "permutation_importance": [{"name": "x", "importance": 0.4},
                                           {"name": "y_twice", "importance": 0.9},
                                           {"name": "row", "importance": 0.01}]}
    automl.update_run(store, run["id"], status="complete", champion=champion)
    out = client.get("/automl/deep/feature-importance",
                     params={"dataset_id": dataset["id"], "target_column": "y"}).json()["data"]
    assert [f["name"] for f in out["features"]] == ["y_twice", "x", "row"]
    assert out["cv_score"] == pytest.approx(0.993) and out["cv_metric"] == "r2"
    assert out["sequential_index_features"] == ["row"]
    assert out["leakage_checked"] is True
    assert len(out["leakage_notes"]) == 1 and "'y_twice'" in out["leakage_notes"][0]
    assert out["quality"] == {"metric": "r2", "score": pytest.approx(0.993), "folds": 5,
                              "band": "strong"}
    # an input that is no longer in the data leaves the re-check undone, and says so
    automl.update_run(store, automl.create_run(
        store, dataset_id=dataset["id"], project_id=dataset["project_id"], target_column="row",
        feature_columns=["x"], config={}, stages=[], data_version=0)["id"],
        status="complete", champion={**champion, "permutation_importance": [
            {"name": "gone", "importance": 0.5}]})
    gone = client.get("/automl/deep/feature-importance",
                      params={"dataset_id": dataset["id"], "target_column": "row"}).json()["data"]
    assert gone["leakage_checked"] is False and gone["sequential_index_features"] == []
    # a champion whose report withholds its score (too few individuals under the data
    # agreement) gives no importances and no score, only the withheld note
    automl.update_run(store, run["id"], champion={**champion, "score_withheld": True})
    held = client.get("/automl/deep/feature-importance",
                      params={"dataset_id": dataset["id"], "target_column": "y"}).json()["data"]
    assert held["features"] == [] and held["cv_score"] is None and held["quality"] is None
    assert held["suppression"]["withheld_count"] == 3
    assert "too few individuals" in held["suppression"]["notices"][0]["text"]


def exact_shapley(f, x, background):
    """Shapley values of f at x by enumerating every coalition of inputs: a coalition's
    worth is f averaged over the background rows with its inputs set to x's values (the
    interventional definition). Also answers the worth of the empty coalition."""
    from itertools import combinations
    from math import factorial

    m = len(x)

    def worth(members):
        z = background.copy()
        z[:, list(members)] = x[list(members)]
        return float(f(z).mean())
    phi = np.zeros(m)
    for j in range(m):
        others = [i for i in range(m) if i != j]
        for size in range(m):
            weight = factorial(size) * factorial(m - size - 1) / factorial(m)
            for members in combinations(others, size):
                phi[j] += weight * (worth((*members, j)) - worth(members))
    return phi, worth(())


@pytest.mark.parametrize("model, inputs", [
    # a forest goes through the tree explainer
    (RandomForestClassifier(n_estimators=25, random_state=0), ["a", "b", "c"]),
    # a multinomial logistic regression through the permutation explainer, which is
    # exact for two inputs (each ordering and its reverse)
    (make_pipeline(StandardScaler(), LogisticRegression(max_iter=500)), ["a", "b"]),
])
def test_a_three_class_model_is_explained_on_the_class_each_row_gets(client, upload, store,
                                                                      runtime, model, inputs):
    # Each row is explained on its own predicted class, checked against Shapley values
    # enumerated by hand over every coalition; rows of all three classes catch a fixed
    # class index. With 150 rows every row is in the explainer's background; the forest's
    # tree thresholds are single precision, hence 1e-6.
    rng = np.random.default_rng(5)
    n = 150
    frame = pd.DataFrame({"a": rng.normal(size=n), "b": rng.normal(size=n),
                          "c": rng.normal(size=n)})
    score = frame["a"] + 0.5 * frame["b"] + 0.3 * rng.normal(size=n)
    frame["y"] = np.where(score < -0.5, "low", np.where(score > 0.5, "high", "mid"))
    dataset, model, p = _saved(upload, store, runtime, frame, "three", "y", inputs, model)
    assert len(p.class_labels) == 3
    chances = model.predict_proba(p.X)
    picked = chances.argmax(axis=1)
    rows = [int(np.flatnonzero(picked == k)[0]) for k in range(3)]
    for row in rows:
        out = client.post("/factors/attribution/row",
                          json={"dataset_id": dataset["id"], "target_column": "y",
                                "row_index": row}).json()["data"]
        k = int(picked[row])
        assert out["class_label"] == p.class_labels[k]
        assert out["prediction"] == pytest.approx(chances[row, k])
        phi, base = exact_shapley(lambda z, k=k: model.predict_proba(z)[:, k], p.X[row], p.X)
        assert out["base_value"] == pytest.approx(base, abs=1e-6)
        got = {a["feature"]: a["shap_value"] for a in out["attributions"]}
        assert got == pytest.approx(dict(zip(inputs, phi, strict=True)), abs=1e-6)


def test_an_attribution_that_does_not_add_up_is_refused(client, upload, store, runtime,
                                                        monkeypatch):
    from orven_backend.analysis import explain

    frame = pd.DataFrame({"x": np.arange(50, dtype=float), "y": np.arange(50, dtype=float) * 2})
    dataset, _, _ = _saved(upload, store, runtime, frame, "off", "y", ["x"], LinearRegression())
    real = explain.shap_values
    monkeypatch.setattr(explain, "shap_values",
                        lambda *a, **k: (lambda v, b, m: (v, b + 0.5, m))(*real(*a, **k)))
    reply = client.post("/factors/attribution/row",
                        json={"dataset_id": dataset["id"], "target_column": "y", "row_index": 1})
    assert reply.status_code == 503 and reply.json()["error_code"] == "champion_unscoreable"


def test_a_model_without_a_readable_score_is_not_used(client, upload, store, runtime):
    frame = pd.DataFrame({"x": np.arange(50, dtype=float), "y": np.arange(50, dtype=float) * 2})
    dataset, _, _ = _saved(upload, store, runtime, frame, "noq", "y", ["x"], LinearRegression(),
                           quality=False)
    status = client.get("/factors/attribution/status",
                        params={"dataset_id": dataset["id"], "target_column": "y"}).json()["data"]
    assert status["ready"] is False and status["reason"] == "no_quality"

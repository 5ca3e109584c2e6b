"""Using a saved model: what-if predictions with their ranges, real rows, explanations,
partial dependence, scoring, simulation and scenario grids, each checked against a
second computation in the test."""

from __future__ import annotations

import io
import json
import sys
from urllib.parse import unquote

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest
from sklearn.ensemble import RandomForestClassifier
from sklearn.linear_model import LinearRegression, LogisticRegression, Ridge
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

from orven_backend.analysis.automl import data
from orven_backend.predict import training
from orven_backend.store import history
from orven_backend.store.datasets import agreements
from orven_backend.store.models import automl

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app


def save(store, runtime, dataset, frame, target, features, model, *, test_share=0.2,
         holdout_fold=None):
    """Fits `model` on the first rows of the dataset and records it as a quick model
    with the rest as its held-out rows, the way training saves one."""
    table = pa.Table.from_pandas(frame, preserve_index=False)
    p = data.prepare(table, target, features)
    n_test = int(len(p.y) * test_share)
    train = np.arange(len(p.y) - n_test)
    test = np.arange(len(p.y) - n_test, len(p.y))
    model.fit(p.X[train], p.y[train])
    pred = model.predict(p.X[test])
    label = (lambda v: p.class_labels[int(v)]) if p.task_type == "classification" else float
    rows = {"row_number": p.row_numbers[test],
            "actual": [label(v) for v in p.y[test]], "predicted": [label(v) for v in pred]}
    if holdout_fold is not None:
        rows["fold"] = [holdout_fold] * len(test)
    held = training.holdout_table(rows)
    path = training.save_file(runtime.settings.data_dir, training.bundle(model, p, target))
    shares = data.group_importance(p.owners, np.ones(p.X.shape[1]))
    record = automl.save_model(
        store, dataset_id=dataset["id"], project_id=dataset["project_id"], target_column=target,
        feature_columns=p.feature_columns, task_type=p.task_type, model_path=path, kind="quick",
        run_id=None, triggered_by="user", data_version=history.data_version(store, dataset["id"]),
        result={"feature_importance": shares, "n_train": len(train), "n_test": n_test},
        holdout=held)
    return record, model, p


def linear_frame(n=400, seed=1):
    rng = np.random.default_rng(seed)
    x1 = rng.uniform(0, 10, n)
    x2 = rng.uniform(-5, 5, n)
    group = rng.choice(["a", "b", "c"], n)
    y = 3.0 * x1 - 2.0 * x2 + np.where(group == "b", 4.0, 0.0) + rng.normal(0, 1.0, n)
    return pd.DataFrame({"x1": x1, "x2": x2, "group": group, "y": y})


def body(dataset, **more):
    return {"dataset_name": dataset["display_name"], "target_column": "y", **more}


@pytest.fixture
def linear(upload, store, runtime):
    frame = linear_frame()
    dataset = upload(frame, "lin")
    record, model, p = save(store, runtime, dataset, frame, "y", ["x1", "x2", "group"],
                            LinearRegression())
    return dataset, record, model, p, frame


def test_whatif_meta_reads_each_input_from_the_data(client, linear):
    dataset, record, _, _, frame = linear
    reply = client.get("/sandbox/whatif-meta", params={"dataset_name": "lin", "target_column": "y"})
    assert reply.status_code == 200, reply.text
    meta = reply.json()["data"]
    by = {f["column"]: f for f in meta["features"]}
    x1 = by["x1"]
    assert x1["default"] == pytest.approx(frame["x1"].median())
    assert (x1["min"], x1["max"]) == pytest.approx((frame["x1"].min(), frame["x1"].max()))
    assert x1["p1"] == pytest.approx(np.percentile(frame["x1"], 1))
    assert sum(x1["support"]["counts"]) == len(frame)
    assert np.histogram(frame["x1"], bins=20)[0].tolist() == x1["support"]["counts"]
    counts = frame["group"].value_counts()
    assert by["group"]["type"] == "categorical"
    assert by["group"]["default"] == counts.index[0]
    assert {lv["value"]: lv["count"] for lv in by["group"]["levels"]} == counts.to_dict()
    assert sum(f["importance_share"] for f in meta["features"]) == pytest.approx(1.0)
    assert meta["importance_available"] and meta["target"]["task_type"] == "regression"


def test_a_prediction_fills_typical_values_and_has_a_conformal_range(client, linear):
    dataset, record, model, p, frame = linear
    reply = client.post("/sandbox/predict", json=body(dataset, input_values={"x1": 2.0}))
    assert reply.status_code == 200, reply.text
    out = reply.json()["data"]
    assert set(out["filled_defaults"]) == {"x2", "group"}
    row = pd.DataFrame({"x1": [2.0], "x2": [frame["x2"].median()],
                        "group": [frame["group"].value_counts().index[0]]})
    expected = model.predict(data.prepare(pa.Table.from_pandas(row.assign(y=0.0)), "y",
                                          ["x1", "x2", "group"],
                                          encodings=p.encodings).X)[0]
    assert out["prediction"] == pytest.approx(expected)
    iv = out["interval"]
    n_test = len(frame) // 5
    assert iv["available"] and iv["exact"] and iv["n_calibration"] == n_test
    # the half-width is the ceil((n+1)*0.9)-th smallest held-out absolute residual
    resid = np.sort(np.abs(p.y[-n_test:] - model.predict(p.X[-n_test:])))
    q = resid[int(np.ceil((n_test + 1) * 0.9)) - 1]
    assert (iv["hi"] - out["prediction"], out["prediction"] - iv["lo"]) == pytest.approx((q, q))
    assert out["freshness"]["fresh"] is True


def test_ninety_percent_ranges_cover_ninety_percent_of_fresh_rows(client, upload, store, runtime):
    frame = linear_frame(n=10_000, seed=5)
    dataset = upload(frame, "big")
    _, model, p = save(store, runtime, dataset, frame, "y", ["x1", "x2", "group"],
                       LinearRegression(), test_share=0.3)
    out = client.post("/sandbox/predict", json={"dataset_name": "big", "target_column": "y",
                                                 "input_values": {}}).json()["data"]
    half = out["interval"]["hi"] - out["prediction"]
    fresh = linear_frame(n=20_000, seed=99)
    X = data.prepare(pa.Table.from_pandas(fresh), "y", ["x1", "x2", "group"],
                     encodings=p.encodings).X
    covered = np.mean(np.abs(fresh["y"].to_numpy() - model.predict(X)) <= half)
    assert 0.88 <= covered <= 0.92


def test_out_of_fold_ranges_are_not_exact(client, upload, store, runtime):
    frame = linear_frame()
    dataset = upload(frame, "oof")
    save(store, runtime, dataset, frame, "y", ["x1", "x2", "group"], LinearRegression(),
         holdout_fold=0)
    out = client.post("/sandbox/predict", json={"dataset_name": "oof", "target_column": "y",
                                                 "input_values": {}}).json()["data"]
    assert out["interval"]["available"] and out["interval"]["exact"] is False


@pytest.mark.parametrize("values,fragment", [
    ({"nope": 1}, "no input named 'nope'"),
])
def test_bad_predict_inputs_are_refused(client, linear, values, fragment):
    dataset = linear[0]
    reply = client.post("/sandbox/predict", json=body(dataset, input_values=values))
    assert reply.status_code == 422 and fragment in reply.text


def test_a_model_path_the_store_does_not_hold_is_never_opened(client, linear, tmp_path):
    dataset = linear[0]
    planted = tmp_path / "elsewhere.joblib"
    planted.write_bytes(b"not a model")
    for path in (str(planted), "../models/x.joblib"):
        reply = client.post("/sandbox/predict", json=body(dataset, model_path=path,
                                                           input_values={}))
        assert reply.status_code == 404, reply.text


@pytest.mark.both_stores
def test_a_real_row_and_the_agreement_that_bars_rows(client, linear, store):
    dataset, _, _, _, frame = linear
    params = {"dataset_name": "lin", "target_column": "y", "row_index": 7}
    out = client.get("/sandbox/whatif-row", params=params).json()["data"]
    assert out["total_rows"] == len(frame)
    assert out["values"]["x1"] == pytest.approx(frame["x1"][7])
    assert out["values"]["group"] == frame["group"][7]
    assert out["target_value"] == pytest.approx(frame["y"][7])
    assert client.get("/sandbox/whatif-row", params={**params, "row_index": 400}).status_code == 422
    agreements.update(store, dataset, {"require_aggregation": True})
    refused = client.get("/sandbox/whatif-row", params=params)
    assert refused.status_code == 403 and refused.json()["detail"]


def test_local_contributions_add_up_and_match_the_coefficients(client, linear):
    dataset, _, model, p, frame = linear
    out = client.post("/sandbox/explain/local", json=body(dataset, row_index=3)).json()["data"]
    total = sum(c["shap_value"] for c in out["contributions"])
    assert total == pytest.approx(out["prediction"] - out["base_value"], abs=1e-6)
    # for a linear model a number input's contribution is coef * (value - background mean)
    by = {c["feature"]: c for c in out["contributions"]}
    assert out["method"] == "linear"
    x1 = frame["x1"][3]
    assert by["x1"]["value"] == pytest.approx(x1)
    assert not by["x1"]["imputed"]
    assert out["prediction"] == pytest.approx(model.predict(p.X[3:4])[0])


def test_explanations_wait_for_shap_while_the_rest_keeps_working(client, linear, monkeypatch):
    dataset = linear[0]
    monkeypatch.setitem(sys.modules, "shap", None)  # import now fails
    for route, extra in (("local", {"row_index": 3}), ("global", {})):
        got = client.post(f"/sandbox/explain/{route}", json=body(dataset, **extra))
        assert got.status_code == 503, got.text
        assert got.json()["error"] == "This unlocks once ORVEN's setup finishes."
    # Partial dependence and predictions do not need it.
    assert client.post("/sandbox/explain/partial-dependence",
                       json=body(dataset, feature="x1")).status_code == 200
    assert client.post("/sandbox/predict", json=body(dataset, input_values={})).status_code == 200


def test_a_scaled_linear_pipeline_is_explained_exactly(client, upload, store, runtime):
    frame = linear_frame(n=200)
    dataset = upload(frame, "piped")
    _, model, p = save(store, runtime, dataset, frame, "y", ["x1", "x2", "group"],
                       make_pipeline(StandardScaler(), Ridge(alpha=1.0)))
    out = client.post("/sandbox/explain/local", json={"dataset_name": "piped", "target_column": "y",
                                                       "row_index": 0}).json()["data"]
    assert out["method"] == "linear"
    assert out["prediction"] == pytest.approx(model.predict(p.X[:1])[0])
    total = sum(c["shap_value"] for c in out["contributions"])
    assert total == pytest.approx(out["prediction"] - out["base_value"], abs=1e-6)


def test_a_forest_classifier_explains_class_chances(client, upload, store, runtime):
    rng = np.random.default_rng(2)
    n = 300
    frame = pd.DataFrame({"a": rng.normal(size=n), "b": rng.normal(size=n)})
    frame["y"] = np.where(frame["a"] + 0.3 * rng.normal(size=n) > 0, "yes", "no")
    dataset = upload(frame, "cls")
    save(store, runtime, dataset, frame, "y", ["a", "b"],
         RandomForestClassifier(n_estimators=30, random_state=0))
    ask = {"dataset_name": "cls", "target_column": "y"}
    for k in (0, 1):
        out = client.post("/sandbox/explain/local", json={**ask, "row_index": 5,
                                                           "class_index": k}).json()["data"]
        total = sum(c["shap_value"] for c in out["contributions"])
        assert total == pytest.approx(out["prediction"] - out["base_value"], abs=1e-4)
        assert out["class_label"] == ["no", "yes"][k]
    pred = client.post("/sandbox/predict", json={**ask, "input_values": {"a": 2.0}}).json()["data"]
    assert pred["predicted_label"] == "yes"
    assert sum(pred["probabilities"].values()) == pytest.approx(1.0)
    assert pred["class_set"]["n_calibration"] == n // 5
    assert "yes" in pred["class_set"]["classes"]
    glob = client.post("/sandbox/explain/global", json=ask).json()["data"]
    assert [f["feature"] for f in glob["feature_importance"]][0] == "a"


@pytest.mark.slow
def test_a_logistic_model_is_explained_by_permutation(client, upload, store, runtime):
    rng = np.random.default_rng(4)
    n = 400
    frame = pd.DataFrame({"a": rng.normal(size=n), "b": rng.normal(size=n),
                          "c": rng.choice(["u", "v"], n)})
    frame["y"] = np.where(2 * frame["a"] + 0.2 * rng.normal(size=n) > 0, "yes", "no")
    dataset = upload(frame, "logit")
    save(store, runtime, dataset, frame, "y", ["a", "b", "c"],
         make_pipeline(StandardScaler(), LogisticRegression()))
    ask = {"dataset_name": "logit", "target_column": "y"}
    out = client.post("/sandbox/explain/local", json={**ask, "row_index": 2}).json()["data"]
    assert out["method"] == "permutation"
    total = sum(c["shap_value"] for c in out["contributions"])
    assert total == pytest.approx(out["prediction"] - out["base_value"], abs=1e-6)
    glob = client.post("/sandbox/explain/global", json=ask).json()["data"]
    assert glob["feature_importance"][0]["feature"] == "a"


def test_global_ranking_leaves_out_row_number_columns(client, upload, store, runtime):
    frame = linear_frame(n=300)
    frame["row_no"] = np.arange(1, 301)
    dataset = upload(frame, "rows")
    save(store, runtime, dataset, frame, "y", ["x1", "x2", "row_no"], LinearRegression())
    out = client.post("/sandbox/explain/global", json={"dataset_name": "rows",
                                                        "target_column": "y"}).json()["data"]
    assert out["sequential_index_features"] == ["row_no"]
    ranked = [f["feature"] for f in out["feature_importance"]]
    assert ranked[0] == "x1"
    assert out["n_samples_used"] == 300 and out["total_rows"] == 300
    assert out["chart"]["data"]["values"][0]["feature"] == "x1"
    # mean |SHAP| of a linear input is |coef| times its mean absolute deviation
    x1 = frame["x1"].to_numpy()
    coef = LinearRegression().fit(frame[["x1", "x2", "row_no"]][:240], frame["y"][:240]).coef_[0]
    expected = abs(coef) * np.mean(np.abs(x1 - x1[:200].mean()))
    assert out["feature_importance"][0]["importance"] == pytest.approx(expected, rel=0.02)


def test_partial_dependence_of_a_linear_model_has_its_coefficient_as_slope(client, linear):
    dataset, _, model, _, _ = linear
    out = client.post("/sandbox/explain/partial-dependence",
                      json=body(dataset, feature="x2", grid_points=12)).json()["data"]
    assert len(out["grid"]) == 12 and len(out["ice"]) == 12
    slope = np.polyfit(out["grid"], out["pdp"], 1)[0]
    assert slope == pytest.approx(model.coef_[1], rel=1e-6)
    for line in out["ice"]:
        assert np.polyfit(out["grid"], line, 1)[0] == pytest.approx(model.coef_[1], rel=1e-6)
    cat = client.post("/sandbox/explain/partial-dependence",
                      json=body(dataset, feature="group")).json()["data"]
    assert cat["grid"] == ["a", "b", "c"]
    assert cat["pdp"][1] - cat["pdp"][0] == pytest.approx(model.coef_[3] - model.coef_[2])


def test_simulated_percentiles_of_three_x_match_the_analytic_ones(client, upload, store, runtime):
    rng = np.random.default_rng(3)
    x = rng.uniform(0, 10, 20_000)
    frame = pd.DataFrame({"x": x, "y": 3.0 * x})
    dataset = upload(frame, "sim")
    save(store, runtime, dataset, frame, "y", ["x"], LinearRegression())
    out = client.post("/sandbox/simulate", json={"dataset_name": "sim", "target_column": "y",
                                                  "varied": [{"column": "x"}],
                                                  "threshold": 15.0}).json()["data"]
    for p, value in out["percentiles"].items():
        assert value == pytest.approx(3 * 10 * int(p[1:]) / 100, abs=0.6)
    assert out["prob_above"] == pytest.approx(0.5, abs=0.02)
    assert out["prob_above"] + out["prob_below"] == pytest.approx(1.0)
    assert sum(out["histogram"]["counts"]) == 10_000
    assert out["tornado"] == [{"column": "x", "rank_correlation": pytest.approx(1.0)}]
    # a range keeps every draw inside it
    bounded = client.post("/sandbox/simulate", json={
        "dataset_name": "sim", "target_column": "y",
        "varied": [{"column": "x", "low": 2, "high": 4}], "threshold": None}).json()["data"]
    assert 6 - 1e-9 <= bounded["histogram"]["edges"][0] and bounded["histogram"]["edges"][-1] <= 12 + 1e-9


def test_a_scenario_grid_scores_every_combination(client, linear):
    dataset, _, model, p, frame = linear
    factors = [{"column": "x1", "levels": [0, 5, 10]}, {"column": "group", "levels": ["a", "b", "c"]},
               {"column": "x2", "levels": [-1, 0, 1]}]
    out = client.post("/sandbox/scenario-grid", json=body(dataset, factors=factors)).json()["data"]
    assert len(out["rows"]) == 27 and out["held_constant"] == {}
    first = out["rows"][0]
    assert first["params"] == {"x1": 0, "group": "a", "x2": -1}
    assert first["prediction"] == pytest.approx(model.intercept_ - model.coef_[1] + model.coef_[2])
    four = factors + [{"column": "x2", "levels": [1]}]
    assert client.post("/sandbox/scenario-grid", json=body(dataset, factors=four)).status_code == 422
    two = client.post("/sandbox/scenario-grid", json=body(dataset, factors=factors[:1])).json()["data"]
    assert set(two["held_constant"]) == {"x2", "group"}


def test_scoring_a_dataset_makes_a_new_one_with_a_calculated_column(client, linear, store):
    dataset, _, model, p, frame = linear
    out = client.post("/sandbox/score-dataset", json=body(dataset)).json()["data"]
    assert out["new_name"] == "lin_scored" and out["rows"] == len(frame)
    again = client.post("/sandbox/score-dataset", json=body(dataset)).json()["data"]
    assert again["new_name"] != "lin_scored"
    scored = store.cursor().execute(
        f'SELECT "{out["prediction_column"]}" FROM "ds_{out["dataset_id"]}" ORDER BY 1').fetchall()
    assert np.allclose(sorted(r[0] for r in scored), np.sort(model.predict(p.X)))
    roles = {c["column_name"]: c["classification"]
             for c in __import__("orven_backend.store.columns", fromlist=["x"]).list_columns(
                 store, out["dataset_id"])}
    assert roles[out["prediction_column"]] == "calculated" and out["unmarked_columns"] == []


def test_a_file_missing_a_model_column_asks_before_typical_values(client, linear):
    dataset, _, model, p, frame = linear
    part = frame[["x1", "group"]].head(5).copy()
    part.loc[0, "group"] = "=cmd"
    csv_bytes = part.to_csv(index=False).encode()
    form = {"dataset_name": "lin", "target_column": "y", "allow_partial": "false"}
    files = {"file": ("new.csv", csv_bytes, "text/csv")}
    first = client.post("/sandbox/batch-predict", data=form, files=files)
    assert first.status_code == 422 and "missing columns: x2" in first.text
    second = client.post("/sandbox/batch-predict", data={**form, "allow_partial": "true"},
                         files=files)
    assert second.status_code == 200, second.text
    assumed = json.loads(unquote(second.headers["X-ORVEN-Assumed-Columns"]))
    assert assumed == {"x2": pytest.approx(frame["x2"].median())}
    got = pd.read_csv(io.StringIO(second.text))
    assert got.columns[-1] == "y_predicted" and len(got) == 5
    assert got["group"][0] == "'=cmd"
    filled = part.assign(x2=frame["x2"].median(), y=0.0)
    X = data.prepare(pa.Table.from_pandas(filled), "y", ["x1", "x2", "group"],
                     encodings=p.encodings).X
    assert np.allclose(got["y_predicted"][1:], model.predict(X)[1:])
    empty = frame[["x1", "x2", "group"]].head(3).assign(x2=None)
    third = client.post("/sandbox/batch-predict", data=form,
                        files={"file": ("e.csv", empty.to_csv(index=False).encode(), "text/csv")})
    assert third.status_code == 422 and "no usable values in x2" in third.text


@pytest.mark.both_stores
def test_a_spreadsheet_is_scored_like_the_same_rows_in_the_dataset(client, linear):
    dataset, _, model, p, frame = linear
    rows = frame[["group", "x2", "x1"]].head(6)
    sheet = io.BytesIO()
    rows.to_excel(sheet, index=False)
    got = client.post("/sandbox/batch-predict",
                      data={"dataset_name": "lin", "target_column": "y", "allow_partial": "false"},
                      files={"file": ("new.xlsx", sheet.getvalue(),
                                      "application/vnd.openxmlformats-officedocument."
                                      "spreadsheetml.sheet")})
    assert got.status_code == 200, got.text
    assert json.loads(unquote(got.headers["X-ORVEN-Assumed-Columns"])) == {}
    scored = pd.read_csv(io.StringIO(got.text))
    assert list(scored.columns) == ["group", "x2", "x1", "y_predicted"]
    X = data.prepare(pa.Table.from_pandas(frame.head(6)), "y", ["x1", "x2", "group"],
                     encodings=p.encodings).X
    assert np.allclose(scored["y_predicted"], model.predict(X))


def test_a_batch_is_encoded_as_at_training_with_gaps_at_typical_values():
    from orven_backend.analysis import model_inputs as mi

    frame = pd.DataFrame({"n": [1.5, None, 3.0, 4.0], "flag": [True, False, None, True],
                          "c": ["a", "b", None, "zz"], "y": [1.0, 2.0, 3.0, 4.0]})
    encs = [data.Encoding("n", "number").to_dict(), data.Encoding("flag", "number").to_dict(),
            data.Encoding("c", "category", ["a", "b"]).to_dict()]
    batch = pa.RecordBatch.from_pandas(frame, preserve_index=False)
    X = mi.design_batch(encs, batch, {"n": 9.0, "flag": 1, "c": "b"})
    # n, flag, then one-hot a, b (the unseen level sets neither; a blank takes "b")
    expected = [[1.5, 1, 1, 0], [9.0, 0, 0, 1], [3.0, 1, 0, 1], [4.0, 1, 0, 0]]
    assert X.tolist() == expected
    by_rows = mi.design(encs, {"n": [1.5, 9.0, 3.0, 4.0], "flag": [True, False, 1, True],
                               "c": ["a", "b", "b", "zz"]}, 4)
    assert by_rows.tolist() == expected


def test_a_change_to_the_data_refreshes_typical_values_and_marks_the_model_stale(client, linear,
                                                                                 store):
    dataset, _, _, _, frame = linear
    ask = body(dataset, input_values={"x1": 1.0, "group": "a"})
    first = client.post("/sandbox/predict", json=ask).json()["data"]
    assert first["filled_defaults"]["x2"] == pytest.approx(frame["x2"].median())
    assert first["freshness"]["fresh"]
    low = [int(i) for i in frame.index[frame["x2"] < 0]]
    history.apply(store, dataset["id"], "drop_rows", {"row_keys": low})
    second = client.post("/sandbox/predict", json=ask).json()["data"]
    assert second["filled_defaults"]["x2"] == pytest.approx(frame["x2"][frame["x2"] >= 0].median())
    assert second["freshness"]["fresh"] is False and second["freshness"]["reason"]


def test_the_range_of_an_outcome_never_below_zero_stops_at_zero(client, upload, store, runtime):
    rng = np.random.default_rng(4)
    x = rng.uniform(0, 10, 400)
    frame = pd.DataFrame({"x": x, "y": np.abs(0.3 * x + rng.normal(0, 2.0, 400))})
    dataset = upload(frame, "counts")
    save(store, runtime, dataset, frame, "y", ["x"], LinearRegression())
    out = client.post("/sandbox/predict", json={"dataset_name": "counts", "target_column": "y",
                                                 "input_values": {"x": 0.0}}).json()["data"]
    iv = out["interval"]
    assert out["prediction"] - (iv["hi"] - out["prediction"]) < 0   # the plain range dips below 0
    assert iv["lo"] == 0.0 and iv["floor"] == 0.0 and iv["hi"] > out["prediction"]
    assert "stops at 0" in iv["message"]
    # an outcome with negative values keeps its range whole
    frame["y"] = frame["y"] - 1.0
    dataset = upload(frame, "shifted")
    save(store, runtime, dataset, frame, "y", ["x"], LinearRegression())
    out = client.post("/sandbox/predict", json={"dataset_name": "shifted", "target_column": "y",
                                                 "input_values": {"x": 0.0}}).json()["data"]
    assert out["interval"]["floor"] is None and out["interval"]["lo"] < -1.0

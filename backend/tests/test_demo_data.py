"""The shipped demo files: the committed generator writes exactly them, and every
number they state can be recomputed from the shipped rows."""

from __future__ import annotations

import importlib.util
import json
import subprocess
import sys
from pathlib import Path

import lightgbm
import numpy as np
import pandas as pd
import pytest
from scipy import stats
from scipy.stats.contingency import association
from sklearn.metrics import mean_absolute_error, mean_squared_error, r2_score

REPO = Path(__file__).resolve().parents[2]
DEMO = REPO / "frontend" / "public" / "demo"
MODELS = REPO / "backend" / "orven_backend" / "demo_models"
GENERATOR = REPO / "frontend" / "tools" / "make_demo_data.py"
MANIFEST = json.loads((DEMO / "manifest.json").read_text())
LEVELS = [(t, level, info) for t in MANIFEST["types"] for level, info in t["levels"].items()]
# Which value of a text outcome counts as 1 when a number column is correlated with it.
POSITIVE = {"retention": "Dropout", "diabetes": "yes"}


def test_the_generator_writes_the_committed_bytes(tmp_path: Path):
    out, models = tmp_path / "demo", tmp_path / "models"
    subprocess.run([sys.executable, str(GENERATOR), "--out", str(out), "--models", str(models)],
                   check=True, timeout=300)
    written = sorted(p.name for p in out.iterdir())
    assert written == sorted(p.name for p in DEMO.iterdir())
    assert len(written) == 21
    for name in written:
        assert (out / name).read_bytes() == (DEMO / name).read_bytes(), name
    assert sorted(p.name for p in models.iterdir()) == sorted(p.name for p in MODELS.glob("*.lightgbm.txt"))
    for p in models.iterdir():
        assert p.read_bytes() == (MODELS / p.name).read_bytes(), p.name


def test_the_catalogue_credits_the_generator_not_the_public_data():
    for t in MANIFEST["types"]:
        source = t["source"]
        assert source["name"].startswith("Synthetic rows made by ORVEN's demo generator in the shape of ")
        assert source["license"] == "CC0 1.0"
        assert source["license_url"] == "https://creativecommons.org/publicdomain/zero/1.0/"
        assert source["url"].startswith("https://")


@pytest.mark.parametrize("entry,level,info", LEVELS, ids=[f"{t['id']}-{lv}" for t, lv, _ in LEVELS])
def test_each_insight_matches_the_shipped_rows(entry, level, info):
    # "None" is a category of the diabetes tests (no test taken), not a missing value.
    frame = pd.read_csv(DEMO / info["file"], keep_default_na=False, na_values=[""])
    artifacts = json.loads((DEMO / info["artifacts"]).read_text())
    assert frame.shape == (info["rows"], info["columns"])
    outcome = artifacts.get("outcome_column", frame.columns[-1])
    for insight in artifacts["insights"]:
        # "Across <n> rows, <column> and <outcome> ..." names the column the finding is about.
        named = insight["detail"].split(" rows, ", 1)[1].split(" and ", 1)[0]
        column = named.replace(" ", "_")
        x, y = frame[column], frame[outcome]
        if not pd.api.types.is_numeric_dtype(x):
            # A text column has no order: its effect is Cramér's V, never r over codes.
            assert insight["effect_measure"] == "cramers_v"
            table = pd.crosstab(x, y).to_numpy()
            expected = association(table, method="cramer")
            p = stats.chi2_contingency(table, correction=False).pvalue
            assert f"p = {p:.3g}" in insight["evidence"]
        else:
            assert insight["effect_measure"] == "r"
            numeric = pd.api.types.is_numeric_dtype(y)
            target = y if numeric else (y == POSITIVE[entry["id"]]).astype(float)
            expected = stats.pearsonr(x, target).statistic
        assert insight["effect"] == pytest.approx(expected, abs=0.005), insight["title"]
        assert f"n = {len(frame)}" in insight["evidence"]


def _generator_module():
    spec = importlib.util.spec_from_file_location("make_demo_data", GENERATOR)
    assert spec and spec.loader
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.mark.parametrize("level", ["small", "large"])
def test_the_prediction_record_matches_its_model_and_rows(level):
    entry = MANIFEST["types"][0]
    frame = pd.read_csv(DEMO / entry["levels"][level]["file"])
    record = json.loads((DEMO / entry["levels"][level]["artifacts"]).read_text())["predict"]
    assert record["onnx_file"] is None
    assert record["feature_columns"] == list(frame.columns[:-1]) and len(record["feature_columns"]) == 81
    booster = lightgbm.Booster(model_file=str(MODELS / record["native_file"]))
    assert booster.feature_name() == record["feature_columns"]

    train, cal, test = _generator_module().model_split(len(frame))
    assert len(set(train) | set(cal) | set(test)) == len(frame)
    x, y = frame[record["feature_columns"]].to_numpy(float), frame[record["target_column"]].to_numpy(float)
    pred = booster.predict(x[test])
    metrics = record["model_metrics"]
    assert metrics["r2"] == pytest.approx(r2_score(y[test], pred), abs=1e-4)
    assert metrics["rmse"] == pytest.approx(np.sqrt(mean_squared_error(y[test], pred)), abs=1e-4)
    assert metrics["mae"] == pytest.approx(mean_absolute_error(y[test], pred), abs=1e-4)
    assert metrics["r2_ci"][0] < metrics["r2"] < metrics["r2_ci"][1]

    # Split-conformal half-widths: the ceil((n+1)q)/n empirical quantile of the
    # calibration rows' absolute errors.
    errors = np.abs(y[cal] - booster.predict(x[cal]))
    calibration = record["calibration"]
    assert calibration["n"] == len(cal)
    for q, width in calibration["quantiles"].items():
        level_q = min(1.0, np.ceil((len(cal) + 1) * float(q)) / len(cal))
        assert width == pytest.approx(np.quantile(errors, level_q, method="inverted_cdf"), abs=1e-4)
    covered = np.mean(np.abs(y[test] - pred) <= calibration["quantiles"]["0.9"])
    assert covered > 0.8

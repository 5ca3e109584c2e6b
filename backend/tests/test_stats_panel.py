"""Panel regression on Grunfeld's investment data (the 10 firms of Baltagi's Table 2.1):
within estimates and Swamy-Arora random effects as printed there, and the Hausman test
as R's plm reports it (chi-square 2.3304 on 2 df); two-way fixed effects against least
squares with entity and year dummies."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from statsmodels.datasets import grunfeld

# Each test fits the rows of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


def post(client, ds, status=200, **body):
    reply = client.post("/stats/panel-regression", json={"dataset_name": ds["display_name"],
                                                         "dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()["data"] if status == 200 else reply.json()


@pytest.fixture
def firms(upload):
    frame = grunfeld.load_pandas().data
    frame = frame[frame.firm != "American Steel"].reset_index(drop=True)
    frame["year"] = frame.year.astype(int)
    return frame, upload(frame, "grunfeld")


def test_within_random_effects_and_hausman_match_the_published_grunfeld_analysis(client, firms):
    frame, ds = firms
    got = post(client, ds, target_col="invest", feature_cols=["value", "capital"], entity_col="firm",
               time_col="year")
    assert (got["n_entities"], got["n_periods"], got["n_obs"]) == (10, 20, 200)
    fe = {c["term"]: c for c in got["fixed_effects"]["coefficients"]}
    assert fe["value"]["coef"] == pytest.approx(0.1101, abs=5e-5)
    assert fe["value"]["se"] == pytest.approx(0.0119, abs=5e-5)
    assert fe["capital"]["coef"] == pytest.approx(0.3101, abs=5e-5)
    assert fe["capital"]["se"] == pytest.approx(0.0174, abs=5e-5)
    re = {c["term"]: c for c in got["random_effects"]["coefficients"]}
    assert re["value"]["coef"] == pytest.approx(0.1098, abs=5e-5)
    assert re["value"]["se"] == pytest.approx(0.0105, abs=5e-5)
    assert re["capital"]["coef"] == pytest.approx(0.3081, abs=5e-5)
    assert re["const"]["coef"] == pytest.approx(-57.83, abs=5e-3)
    assert got["hausman"]["chi2"] == pytest.approx(2.3304, abs=5e-4) and got["hausman"]["df"] == 2


def test_two_way_fixed_effects_equal_dummies_and_name_absorbed_predictors(client, upload, firms):
    frame, _ = firms
    founded = {f: 1900.0 + i for i, f in enumerate(frame.firm.unique())}
    frame = frame.assign(founded=frame.firm.map(founded))
    ds = upload(frame, "grunfeld_founded")
    got = post(client, ds, target_col="invest", feature_cols=["value", "capital", "founded"],
               entity_col="firm", time_col="year", time_effects=True)
    assert [a["predictor"] for a in got["absorbed"]] == ["founded"]
    X = np.column_stack([frame.value, frame.capital, pd.get_dummies(frame.firm, dtype=float),
                         pd.get_dummies(frame.year, dtype=float).iloc[:, 1:]])
    b = np.linalg.lstsq(X, frame.invest.to_numpy(), rcond=None)[0]
    tw = {c["term"]: c for c in got["two_way"]["coefficients"]}
    assert tw["value"]["coef"] == pytest.approx(b[0], rel=1e-8)
    assert tw["capital"]["coef"] == pytest.approx(b[1], rel=1e-8)
    assert got["two_way"]["n_clusters"] == 10


@pytest.fixture
def banded(firms, upload):
    """Grunfeld with a category that changes within each firm (the year's capital band)
    and one that never does (the firm's sector)."""
    frame, _ = firms
    bands = np.where(frame.capital < 100, "low", np.where(frame.capital < 400, "mid", "high"))
    sector = frame.firm.map({f: ("heavy" if i % 2 else "light") for i, f in enumerate(frame.firm.unique())})
    frame = frame.assign(band=bands, sector=sector)
    return frame, upload(frame, "grunfeld_bands")


def _dummy_fit(frame, formula):
    import statsmodels.formula.api as smf

    return smf.ols(formula, data=frame).fit()


def test_categorical_predictors_enter_as_levels_against_their_reference(client, banded):
    frame, ds = banded
    got = post(client, ds, target_col="invest", feature_cols=["value", "band"], entity_col="firm",
               time_col="year", categorical_cols=["band"], reference_levels={"band": "mid"})
    assert got["reference_levels"] == {"band": "mid"} and got["categorical_cols"] == ["band"]
    # Least squares with a dummy per firm gives the within estimates and their standard errors.
    lsdv = _dummy_fit(frame, "invest ~ value + C(band, Treatment('mid')) + C(firm)")
    fe = {c["term"]: c for c in got["fixed_effects"]["coefficients"]}
    for term, theirs in [("value", "value"), ("band[high]", "C(band, Treatment('mid'))[T.high]"),
                         ("band[low]", "C(band, Treatment('mid'))[T.low]")]:
        assert fe[term]["coef"] == pytest.approx(lsdv.params[theirs], rel=1e-8)
        assert fe[term]["se"] == pytest.approx(lsdv.bse[theirs], rel=1e-8)
    assert got["hausman"]["df"] == 3

    # Without a choice the most common band is the reference; two-way effects match
    # dummies for firms and years, and a category fixed within each firm is absorbed.
    got = post(client, ds, target_col="invest", feature_cols=["value", "band", "sector"],
               entity_col="firm", time_col="year", time_effects=True)
    common = frame.band.value_counts().idxmax()
    assert got["reference_levels"]["band"] == common
    assert [a["predictor"] for a in got["absorbed"]] == ["sector"]
    lsdv = _dummy_fit(frame, f"invest ~ value + C(band, Treatment('{common}')) + C(firm) + C(year)")
    tw = {c["term"]: c for c in got["two_way"]["coefficients"]}
    other = sorted(set(frame.band) - {common})
    for level in other:
        assert tw[f"band[{level}]"]["coef"] == pytest.approx(
            lsdv.params[f"C(band, Treatment('{common}'))[T.{level}]"], rel=1e-8)


@pytest.mark.parametrize("extra, code", [
    ({"categorical_cols": ["sector"]}, "unknown_column"),
    ({"reference_levels": {"value": 3}}, "unknown_reference_level"),
    ({"categorical_cols": ["band"], "reference_levels": {"band": "huge"}}, "unknown_reference_level"),
])
def test_bad_categorical_choices_are_refused(client, banded, extra, code):
    _, ds = banded
    got = post(client, ds, 422, target_col="invest", feature_cols=["value", "band"],
               entity_col="firm", time_col="year", **extra)
    assert got["error_code"] == code, got


def test_a_category_level_below_the_agreements_threshold_is_withheld(client, store, firms, upload):
    from orven_backend.store.datasets import agreements

    frame, _ = firms
    shift = np.where(frame.index.isin([3, 47, 90, 151]), "night", "day")
    ds = upload(frame.assign(shift=shift), "grunfeld_shift")
    body = dict(target_col="invest", feature_cols=["value", "shift"], entity_col="firm", time_col="year")
    assert {c["term"]: c for c in post(client, ds, **body)["fixed_effects"]["coefficients"]}[
        "shift[night]"]["coef"] is not None
    agreements.update(store, ds, {"require_aggregation": True, "small_cell_threshold": 5})
    got = post(client, ds, **body)
    for model in ("fixed_effects", "random_effects"):
        rows = {c["term"]: c for c in got[model]["coefficients"]}
        assert rows["shift[night]"]["withheld"] is True
        assert [rows["shift[night]"][k] for k in ("coef", "se", "p_value")] == [None, None, None]
        assert rows["value"]["coef"] is not None

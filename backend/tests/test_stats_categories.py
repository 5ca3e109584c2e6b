"""Ordinal and multinomial logistic regression by second routes: with two categories
both reduce to the binary logit (same slopes; the ordinal threshold is minus the logit's
intercept), and an order ORVEN cannot read is asked for with the values listed."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

# Each test fits the rows of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


def post(client, path, ds, status=200, **body):
    reply = client.post(path, json={"dataset_name": ds["display_name"], "dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()["data"] if status == 200 else reply.json()


@pytest.fixture
def survey(upload):
    rng = np.random.default_rng(21)
    n = 300
    x = rng.normal(size=n)
    z = rng.normal(size=n)
    latent = 0.8 * x - 0.4 * z + rng.logistic(size=n)
    frame = pd.DataFrame({"x": x, "z": z,
                          "two": np.where(latent > 0.2, "high", "low"),
                          "agree": np.array(["disagree", "neutral", "agree"])[
                              np.digitize(latent, [-0.5, 0.8])],
                          "colour": np.array(["red", "green", "blue"])[np.digitize(latent, [-0.5, 0.8])],
                          "pet": np.array(["cat", "dog", "fish"])[rng.integers(0, 3, n)]})
    return frame, upload(frame, "survey")


def test_two_category_ordinal_and_multinomial_equal_the_binary_logit(client, survey):
    frame, ds = survey
    y = (frame.two == "high").astype(float)
    ref = sm.Logit(y, sm.add_constant(frame[["x", "z"]])).fit(disp=0)
    ordered = post(client, "/stats/ordinal", ds, outcome_col="two", feature_cols=["x", "z"],
                   level_order=["low", "high"])
    c = {r["term"]: r for r in ordered["coefficients"]}
    assert c["x"]["coef"] == pytest.approx(ref.params["x"], rel=1e-4)
    assert c["x"]["se"] == pytest.approx(ref.bse["x"], rel=1e-3)
    assert ordered["thresholds"][0]["value"] == pytest.approx(-ref.params["const"], rel=1e-4)
    multi = post(client, "/stats/multinomial", ds, target_col="two", feature_cols=["x", "z"],
                 reference_category="low")
    m = {r["term"]: r for r in multi["contrasts"][0]["coefficients"]}
    assert m["x"]["coef"] == pytest.approx(ref.params["x"], rel=1e-6)
    assert m["x"]["rrr"] == pytest.approx(np.exp(ref.params["x"]), rel=1e-6)


def test_order_comes_from_a_known_scale_or_is_asked_for(client, survey):
    frame, ds = survey
    got = post(client, "/stats/ordinal", ds, outcome_col="agree", feature_cols=["x"])
    assert got["levels"] == ["disagree", "neutral", "agree"] and got["order_source"] == "known answer scale"
    assert {r["term"]: r for r in got["coefficients"]}["x"]["coef"] > 0
    refused = post(client, "/stats/ordinal", ds, status=422, outcome_col="colour", feature_cols=["x"])
    detail = refused.get("detail")
    assert detail["level_order_required"] is True
    assert detail["distinct_values"] == ["blue", "green", "red"]
    again = post(client, "/stats/ordinal", ds, outcome_col="colour", feature_cols=["x"],
                 level_order=["red", "green", "blue"])
    assert again["order_source"] == "chosen"
    multi = post(client, "/stats/multinomial", ds, target_col="pet", feature_cols=["x"])
    counts = frame.pet.value_counts()
    assert multi["reference_category"] == counts.idxmax()
    assert len(multi["contrasts"]) == 2


def test_three_level_ordinal_fit_maximises_the_proportional_odds_likelihood(client, survey):
    """A second route: the proportional-odds log-likelihood P(y <= j) = F(c_j - x'b)
    written out and maximised with scipy, its standard errors from the numerical
    Hessian of that likelihood."""
    from scipy import optimize, special
    from statsmodels.tools.numdiff import approx_hess

    frame, ds = survey
    X = frame[["x", "z"]].to_numpy()
    codes = frame["agree"].map({"disagree": 0, "neutral": 1, "agree": 2}).to_numpy()

    def nll(theta):
        b, cuts = theta[:2], np.r_[-np.inf, theta[2:], np.inf]
        eta = X @ b
        p = special.expit(cuts[codes + 1] - eta) - special.expit(cuts[codes] - eta)
        return -np.sum(np.log(np.clip(p, 1e-300, None)))

    best = optimize.minimize(nll, np.array([0.0, 0.0, -1.0, 1.0]), method="BFGS", options={"gtol": 1e-9})
    se = np.sqrt(np.diag(np.linalg.inv(approx_hess(best.x, nll))))
    got = post(client, "/stats/ordinal", ds, outcome_col="agree", feature_cols=["x", "z"])
    c = {r["term"]: r for r in got["coefficients"]}
    for i, term in enumerate(["x", "z"]):
        assert c[term]["coef"] == pytest.approx(best.x[i], rel=1e-4), term
        assert c[term]["se"] == pytest.approx(se[i], rel=1e-3), term
    assert [t["value"] for t in got["thresholds"]] == pytest.approx(best.x[2:], rel=1e-4)
    assert [t["between"] for t in got["thresholds"]] == ["disagree|neutral", "neutral|agree"]


@pytest.mark.parametrize("features,code", [
    (["x", "x_twice"], "collinear_predictors"),
    (["x", "site"], "constant_predictor"),
    (["pet", "pet_copy"], "collinear_predictors"),
])
def test_a_design_that_cannot_be_estimated_is_refused(client, upload, survey, features, code):
    frame, _ = survey
    ds = upload(frame.assign(x_twice=2 * frame.x, site="north", pet_copy=frame.pet), "singular")
    for path, outcome in (("/stats/ordinal", {"outcome_col": "agree"}),
                          ("/stats/multinomial", {"target_col": "agree"})):
        refused = post(client, path, ds, status=422, feature_cols=features, **outcome)
        assert refused["error_code"] == code, refused

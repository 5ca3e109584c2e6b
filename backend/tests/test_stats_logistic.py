"""Logistic regression against the printed Spector and Mazzeo estimates (Greene's
Econometric Analysis), and its ROC figures against second computations: the area as
the Mann-Whitney statistic and DeLong's variance by its pairwise definition."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from scipy import stats
from statsmodels.datasets import spector

# Each test fits the rows of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)

# Greene, logit of GRADE on GPA, TUCE, PSI: (estimate, standard error)
SPECTOR = {"const": (-13.021, 4.931), "GPA": (2.826, 1.263), "TUCE": (0.095, 0.142),
           "PSI": (2.379, 1.065)}


def post(client, path, ds, status=200, **body):
    reply = client.post(path, json={"dataset_name": ds["display_name"], "dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()["data"] if status == 200 else reply.json()


@pytest.fixture
def grades(upload):
    frame = spector.load_pandas().data
    return frame, upload(frame, "spector")


def test_logit_matches_the_printed_spector_estimates(client, grades):
    frame, ds = grades
    got = post(client, "/stats/logistic", ds, target_col="GRADE", feature_cols=["GPA", "TUCE", "PSI"])
    c = {r["term"]: r for r in got["coefficients"]}
    for term, (b, se) in SPECTOR.items():
        assert c[term]["coef"] == pytest.approx(b, abs=5e-4), term
        assert c[term]["se"] == pytest.approx(se, abs=5e-4), term
    assert c["GPA"]["odds_ratio"] == pytest.approx(np.exp(c["GPA"]["coef"]))
    assert got["positive_class"] == "1" and got["event_rule"] == "higher_code"
    assert got["n_obs"] == 32 and got["n_positive"] == 11
    # Greene prints log L = -12.890 and the restricted -20.592
    assert got["log_likelihood"] == pytest.approx(-12.890, abs=5e-4)
    assert got["mcfadden_r2"] == pytest.approx(1 - 12.88963 / 20.59173, abs=1e-4)
    n, l1, l0 = 32, got["log_likelihood"], got["ll_null"]
    nag = (1 - np.exp(2 / n * (l0 - l1))) / (1 - np.exp(2 * l0 / n))
    assert got["nagelkerke_r2"] == pytest.approx(nag, rel=1e-12)


def test_roc_area_and_delong_interval_by_second_routes(client, grades):
    frame, ds = grades
    got = post(client, "/stats/logistic", ds, target_col="GRADE", feature_cols=["GPA", "TUCE", "PSI"],
               classification_cutoff=0.3)
    X = sm.add_constant(frame[["GPA", "TUCE", "PSI"]])
    p = sm.Logit(frame.GRADE, X).fit(disp=0).predict(X).to_numpy()
    y = frame.GRADE.to_numpy()
    pos, neg = p[y == 1], p[y == 0]
    psi = (pos[:, None] > neg[None, :]) + 0.5 * (pos[:, None] == neg[None, :])
    auc = psi.mean()
    v10, v01 = psi.mean(axis=1), psi.mean(axis=0)
    var = v10.var(ddof=1) / len(pos) + v01.var(ddof=1) / len(neg)
    assert got["auc"] == pytest.approx(auc, rel=1e-12)
    assert got["auc_se"] == pytest.approx(np.sqrt(var), rel=1e-9)
    k = got["classification"]
    assert k["true_positive"] == int(np.sum((p >= 0.3) & (y == 1)))
    assert k["false_positive"] == int(np.sum((p >= 0.3) & (y == 0)))
    assert got["cutoff_optimistic"] is True
    j = [pt["tpr"] - pt["fpr"] for pt in got["roc"]]
    best = got["roc"][int(np.argmax(j))]
    assert best["threshold"] == pytest.approx(got["youden_cutoff"])


def test_event_rules_and_refusals(client, upload):
    rng = np.random.default_rng(4)
    n = 60
    x = rng.normal(size=n)
    frame = pd.DataFrame({"x": x, "status": np.where(x + rng.normal(size=n) > 0, "yes", "no"),
                          "three": np.array(["a", "b", "c"])[np.arange(n) % 3]})
    ds = upload(frame, "status")
    got = post(client, "/stats/logistic", ds, target_col="status", feature_cols=["x"])
    assert (got["positive_class"], got["event_rule"]) == ("yes", "alphabetical")
    flipped = post(client, "/stats/logistic", ds, target_col="status", feature_cols=["x"],
                   positive_class="no")
    assert flipped["event_rule"] == "chosen"
    a = {r["term"]: r["coef"] for r in got["coefficients"]}
    b = {r["term"]: r["coef"] for r in flipped["coefficients"]}
    assert a["x"] == pytest.approx(-b["x"], rel=1e-6)
    assert "outcome_not_binary" in str(post(client, "/stats/logistic", ds, status=422,
                                            target_col="three", feature_cols=["x"]))
    assert post(client, "/stats/logistic", ds, status=422, target_col="status",
                feature_cols=["x"], classification_cutoff=1)


def _sandwich(frame, cols, groups=None):
    """The logit's sandwich covariance by hand: bread (X'VX)^-1 from the fitted
    probabilities, meat from the score contributions x_i (y_i - p_i), summed within
    clusters when given, with the G/(G-1) (N-1)/(N-K) factor of cluster-robust errors."""
    X = np.column_stack([np.ones(len(frame)), frame[cols].to_numpy(float)])
    y = frame["GRADE"].to_numpy(float)
    b = np.zeros(X.shape[1])
    for _ in range(50):  # Newton-Raphson on the log-likelihood
        p = 1 / (1 + np.exp(-X @ b))
        b = b + np.linalg.solve((X * (p * (1 - p))[:, None]).T @ X, X.T @ (y - p))
    p = 1 / (1 + np.exp(-X @ b))
    bread = np.linalg.inv((X * (p * (1 - p))[:, None]).T @ X)
    scores = X * (y - p)[:, None]
    if groups is None:
        meat = scores.T @ scores
    else:
        summed = np.array([scores[groups == g].sum(axis=0) for g in np.unique(groups)])
        n, k, g = X.shape[0], X.shape[1], len(summed)
        meat = summed.T @ summed * (g / (g - 1)) * ((n - 1) / (n - k))
    return np.sqrt(np.diag(bread @ meat @ bread))


@pytest.mark.parametrize("se_type, label", [("hc1", "Robust (HC0)"),
                                            ("cluster", "Cluster-robust (clustered by room)")])
def test_robust_and_clustered_errors_match_the_sandwich_by_hand(client, upload, se_type, label):
    frame = spector.load_pandas().data.assign(room=np.arange(32) % 8)
    ds = upload(frame, "spector_rooms")
    cols = ["GPA", "TUCE", "PSI"]
    got = post(client, "/stats/logistic", ds, target_col="GRADE", feature_cols=cols,
               se_type=se_type, cluster_col="room" if se_type == "cluster" else None)
    expected = _sandwich(frame, cols, frame["room"].to_numpy() if se_type == "cluster" else None)
    c = {r["term"]: r for r in got["coefficients"]}
    for term, se in zip(["const", *cols], expected, strict=True):
        assert c[term]["se"] == pytest.approx(se, rel=1e-6), term
        # The estimates stay the maximum-likelihood ones; only their errors change.
        assert c[term]["coef"] == pytest.approx(SPECTOR[term][0], abs=5e-4)
        z = c[term]["coef"] / se
        assert c[term]["p_value"] == pytest.approx(2 * stats.norm.sf(abs(z)),
                                                   rel=1e-6)
    assert got["se_label"] == label and got["se_type"] == se_type
    refused = post(client, "/stats/logistic", ds, status=422, target_col="GRADE",
                   feature_cols=cols, se_type="cluster")
    assert refused["error_code"] == "cluster_col_required"


def test_interaction_is_a_likelihood_ratio_test_against_the_main_effects_fit(client, grades):
    import statsmodels.formula.api as smf

    frame, ds = grades
    got = post(client, "/stats/logistic", ds, target_col="GRADE", feature_cols=["GPA", "TUCE", "PSI"],
               interaction=["GPA", "PSI"])
    full = smf.logit("GRADE ~ GPA + TUCE + PSI + GPA:PSI", frame).fit(disp=0)
    main = smf.logit("GRADE ~ GPA + TUCE + PSI", frame).fit(disp=0)
    test = got["interaction_test"]
    assert test["statistic"] == pytest.approx(2 * (full.llf - main.llf), rel=1e-6)
    assert test["df"] == 1 and test["kind"] == "chi2" and test["n"] == 32
    assert test["p_value"] == pytest.approx(float(stats.chi2.sf(test["statistic"], 1)))
    c = {r["term"]: r["coef"] for r in got["coefficients"]}
    assert c["GPA x PSI"] == pytest.approx(full.params["GPA:PSI"], rel=1e-5)
    bad = post(client, "/stats/logistic", ds, status=422, target_col="GRADE",
               feature_cols=["GPA", "TUCE"], interaction=["GPA", "PSI"])
    assert bad["error_code"] == "bad_interaction"

"""Logistic regression against the printed Spector and Mazzeo estimates (Greene's
Econometric Analysis), and its ROC figures against second computations: the area as
the Mann-Whitney statistic and DeLong's variance by its pairwise definition."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from statsmodels.datasets import spector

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

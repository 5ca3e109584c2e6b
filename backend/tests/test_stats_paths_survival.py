"""Mediation and moderation by their identities (c = c' + ab; a simple slope is X's
coefficient once W is re-centred there), and survival against the printed analyses of
Freireich's leukaemia trial (Gehan's 6-MP data): medians 23 and 8 weeks, log-rank
chi-square 16.79, and R's coxph (Efron) log hazard ratio 1.572 (SE 0.412)."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

# Each test fits the rows of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)

DRUG = [(6, 1), (6, 1), (6, 1), (6, 0), (7, 1), (9, 0), (10, 1), (10, 0), (11, 0), (13, 1), (16, 1),
        (17, 0), (19, 0), (20, 0), (22, 1), (23, 1), (25, 0), (32, 0), (32, 0), (34, 0), (35, 0)]
PLACEBO = [(t, 1) for t in (1, 1, 2, 2, 3, 4, 4, 5, 5, 8, 8, 8, 8, 11, 11, 12, 12, 15, 17, 22, 23)]


def post(client, path, ds, status=200, **body):
    reply = client.post(path, json={"dataset_name": ds["display_name"], "dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()["data"] if status == 200 else reply.json()


@pytest.fixture
def paths_data(upload):
    rng = np.random.default_rng(11)
    n = 200
    x = rng.normal(size=n)
    m = 0.5 * x + rng.normal(size=n)
    w = rng.normal(loc=3, size=n)
    y = 0.4 * m + 0.2 * x + 0.6 * x * w + rng.normal(size=n)
    frame = pd.DataFrame({"x": x, "m": m, "w": w, "y": y})
    return frame, upload(frame, "paths")


def test_mediation_identity_and_a_repeatable_bootstrap(client, paths_data):
    frame, ds = paths_data
    got = post(client, "/stats/mediation", ds, x_col="x", m_col="m", y_col="y")
    p = {r["path"]: r["estimate"] for r in got["paths"]}
    assert p["c"] == pytest.approx(p["c_prime"] + p["a"] * p["b"], rel=1e-10)
    assert got["indirect_effect"] == pytest.approx(p["a"] * p["b"])
    assert got["n_boot"] == 5000 and got["n_boot_valid"] == 5000
    assert got["indirect_ci_low"] < got["indirect_effect"] < got["indirect_ci_high"]
    assert got["ci_excludes_zero"] is True
    again = post(client, "/stats/mediation", ds, x_col="x", m_col="m", y_col="y")
    assert (again["indirect_ci_low"], again["indirect_ci_high"]) == (
        got["indirect_ci_low"], got["indirect_ci_high"])
    assert "same_column" in str(post(client, "/stats/mediation", ds, status=422, x_col="x",
                                     m_col="x", y_col="y"))


def test_bootstrap_resample_matches_a_refit(monkeypatch):
    from orven_backend.analysis.stats import paths
    rng = np.random.default_rng(2)
    x, m = rng.normal(size=30), rng.normal(size=30)
    y = m + rng.normal(size=30)
    # Two resamples per chunk: five resamples come from three streams spawned from the seed.
    monkeypatch.setattr(paths, "CHUNK_CELLS", 60)
    boots = paths._boot_indirect(x, m, y, 5, paths.BOOT_SEED)
    streams = np.random.SeedSequence(paths.BOOT_SEED).spawn(3)
    idx = np.vstack([np.random.default_rng(s).integers(0, 30, size=(k, 30))
                     for s, k in zip(streams, (2, 2, 1), strict=True)])
    for k in range(5):
        i = idx[k]
        a = sm.OLS(m[i], sm.add_constant(x[i])).fit().params[1]
        b = sm.OLS(y[i], sm.add_constant(np.column_stack([x[i], m[i]]))).fit().params[2]
        assert boots[k] == pytest.approx(a * b, rel=1e-9)
    monkeypatch.setattr(paths, "BOOT_THREADS", 1)
    assert np.array_equal(paths._boot_indirect(x, m, y, 5, paths.BOOT_SEED), boots)


def test_simple_slopes_equal_refits_with_w_recentred(client, paths_data):
    frame, ds = paths_data
    got = post(client, "/stats/moderation", ds, x_col="x", w_col="w", y_col="y")
    xc = frame.x - frame.x.mean()
    for s in got["simple_slopes"]:
        wc = frame.w - s["w_value"]
        ref = sm.OLS(frame.y, sm.add_constant(np.column_stack([xc, wc, xc * wc]))).fit()
        assert s["slope"] == pytest.approx(ref.params.iloc[1], rel=1e-9)
        assert s["se"] == pytest.approx(ref.bse.iloc[1], rel=1e-9)
    assert got["interaction_p"] < 0.05


@pytest.fixture
def leukaemia(upload):
    rows = [(t, e, "6-MP") for t, e in DRUG] + [(t, e, "placebo") for t, e in PLACEBO]
    frame = pd.DataFrame(rows, columns=["weeks", "relapse", "arm"])
    frame["relapse"] = frame.relapse.map({1: "yes", 0: "no"})
    return upload(frame, "leukaemia")


def test_kaplan_meier_matches_the_printed_leukaemia_analysis(client, leukaemia):
    got = post(client, "/stats/kaplan-meier", leukaemia, duration_col="weeks",
               event_col="relapse", event_value="yes", group_col="arm")
    by = {c["group"]: c for c in got["curves"]}
    assert by["6-MP"]["median_survival"] == 23 and by["placebo"]["median_survival"] == 8
    assert by["6-MP"]["events"] == 9 and by["placebo"]["events"] == 21
    for arm, rows in (("6-MP", DRUG), ("placebo", PLACEBO)):
        assert by[arm]["at_risk"] == [sum(t >= mark for t, _ in rows) for mark in got["at_risk_times"]]
    assert got["logrank"]["chi2"] == pytest.approx(16.79, abs=0.005)
    assert got["logrank"]["df"] == 1
    assert got["n_obs"] == 42 and got["n_events"] == 30 and got["n_censored"] == 12
    alone = post(client, "/stats/kaplan-meier", leukaemia, duration_col="weeks",
                 event_col="relapse", event_value="yes")
    assert alone["logrank"] is None


@pytest.mark.parametrize("times, surv, median", [
    ([1, 2, 3], [0.8, 0.6, 0.4], 3),          # first time at or below one half
    ([1, 2, 3], [0.75, 0.5, 0.25], 2.5),      # flat at exactly one half: the midpoint
    ([1, 2], [0.9, 0.7], None),               # not reached
])
def test_median_rule(times, surv, median):
    from orven_backend.analysis.stats.survival import median_time
    assert median_time(np.array(times, float), np.array(surv)) == median


def test_cox_matches_rs_efron_fit(client, leukaemia):
    got = post(client, "/stats/cox", leukaemia, duration_col="weeks", event_col="relapse",
               event_value="yes", covariate_cols=["arm"], reference_levels={"arm": "6-MP"})
    c = got["coefficients"][0]
    assert c["term"] == "arm[placebo]"
    assert c["coef"] == pytest.approx(1.5721, abs=5e-4)
    assert c["se"] == pytest.approx(0.4124, abs=5e-4)
    assert c["hazard_ratio"] == pytest.approx(4.817, abs=5e-3)
    assert 0.5 < got["concordance"] < 1


@pytest.mark.parametrize("predictor", [
    [1.0] * 6 + [0.0] * 6,     # every event in one group: the hazard ratio runs off to infinity
    [2.0] * 12,                # no variation at all
])
def test_cox_refuses_a_predictor_without_a_finite_hazard_ratio(client, upload, predictor):
    frame = pd.DataFrame({"weeks": np.arange(1.0, 13.0), "relapse": ["yes"] * 6 + ["no"] * 6,
                          "dose": predictor})
    ds = upload(frame, "separated")
    got = post(client, "/stats/cox", ds, status=422, duration_col="weeks", event_col="relapse",
               event_value="yes", covariate_cols=["dose"])
    assert "not_estimable" in str(got) and "could not be fitted" in str(got)


def test_moderated_mediation_index_and_conditional_effects(client, paths_data):
    frame, ds = paths_data
    got = post(client, "/stats/moderated-mediation", ds, x_col="x", m_col="m", y_col="y", w_col="w")
    n = len(frame)
    fm = sm.OLS(frame.m, np.column_stack([np.ones(n), frame.x, frame.w, frame.x * frame.w])).fit()
    fy = sm.OLS(frame.y, np.column_stack([np.ones(n), frame.x, frame.m])).fit()
    assert got["index"] == pytest.approx(fm.params.iloc[3] * fy.params.iloc[2], rel=1e-9)
    mid = [c for c in got["conditional_indirect"] if c["level"] == "Mean"][0]
    assert mid["indirect"] == pytest.approx((fm.params.iloc[1] + fm.params.iloc[3] * frame.w.mean())
                                            * fy.params.iloc[2], rel=1e-9)
    assert got["n_boot_valid"] == 5000 and got["index_ci_low"] < got["index_ci_high"]
    again = post(client, "/stats/moderated-mediation", ds, x_col="x", m_col="m", y_col="y", w_col="w")
    assert again["index_ci_low"] == got["index_ci_low"]


def test_concordance_equals_harrells_pairwise_definition():
    from orven_backend.analysis.stats.survival import cox
    rng = np.random.default_rng(5)
    t = rng.integers(1, 15, 60).astype(float)   # ties in time, events and censorings among them
    e = (rng.uniform(size=60) < 0.7).astype(float)
    X = np.column_stack([rng.integers(0, 2, 60), rng.integers(0, 3, 60)]).astype(float)  # ties in risk
    got = cox(t, e, X, ["a", "b"])
    r = X @ np.array([c["coef"] for c in got["coefficients"]])
    # A pair counts when the shorter time is an event; a row censored at an event's time
    # outlived it. The higher risk should have the event; equal risks count half.
    num = den = 0.0
    for i in range(60):
        if e[i] != 1:
            continue
        for j in range(60):
            if t[j] > t[i] or (t[j] == t[i] and e[j] == 0):
                den += 1
                num += 1.0 if r[i] > r[j] else 0.5 if np.isclose(r[i], r[j]) else 0.0
    assert got["concordance"] == pytest.approx(num / den, rel=1e-12)


def test_moderation_hints_at_grouping_the_design_detection_found(client, upload):
    rng = np.random.default_rng(12)
    k, m = 25, 8
    g = np.repeat(np.arange(k), m)
    x, w = rng.normal(size=k * m), rng.normal(size=k * m)
    y = 0.5 * x + 0.3 * x * w + rng.normal(0, 2, k)[g] + rng.normal(size=k * m)
    frame = pd.DataFrame({"classroom": [f"c{i:02d}" for i in g], "x": x, "w": w, "y": y})
    ds = upload(frame, "classes")
    before = post(client, "/stats/moderation", ds, x_col="x", w_col="w", y_col="y")
    assert before["nesting_hint"] is None and before["nesting_hint_column"] is None
    detected = client.post("/design/detect", json={"dataset_name": ds["display_name"],
                                                   "dataset_id": ds["id"]})
    assert detected.status_code == 200, detected.text
    found = [d for d in detected.json()["data"]["detections"] if d["evidence"].get("column") == "classroom"]
    assert found, detected.text
    after = post(client, "/stats/moderation", ds, x_col="x", w_col="w", y_col="y")
    assert after["nesting_hint_column"] == "classroom" and "mixed model" in after["nesting_hint"]
    client.post("/design/confirm", json={"dataset_name": ds["display_name"], "dataset_id": ds["id"],
                                         "detection_id": found[0]["id"], "confirmed": False})
    rejected = post(client, "/stats/moderation", ds, x_col="x", w_col="w", y_col="y")
    assert rejected["nesting_hint_column"] is None

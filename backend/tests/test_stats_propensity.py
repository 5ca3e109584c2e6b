"""Propensity-score comparison: balance as standardised mean differences computed by
hand, matched pairs inside the caliper with the matched p withheld, and the IPTW effect
equal to the difference of the weighted means."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm


def post(client, ds, status=200, **body):
    reply = client.post("/stats/psm", json={"dataset_name": ds["display_name"],
                                            "dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()["data"] if status == 200 else reply.json()


@pytest.fixture
def clinic(upload):
    rng = np.random.default_rng(41)
    n = 400
    age = rng.normal(50, 10, n)
    sev = rng.normal(size=n)
    p = 1 / (1 + np.exp(-(0.05 * (age - 50) + 0.8 * sev)))
    treated = rng.uniform(size=n) < p
    y = 2 * treated + 0.1 * age + sev + rng.normal(size=n)
    frame = pd.DataFrame({"arm": np.where(treated, "new", "old"), "age": age, "sev": sev, "y": y})
    return frame, upload(frame, "clinic")


def test_matching_balances_and_withholds_the_matched_p(client, clinic):
    frame, ds = clinic
    got = post(client, ds, treatment_col="arm", treated_value="new", outcome_col="y",
               covariate_cols=["age", "sev"], method="matching")
    t = (frame.arm == "new").to_numpy()
    pooled = np.sqrt((frame.sev[t].var() + frame.sev[~t].var()) / 2)
    bal = {b["covariate"]: b for b in got["balance"]}
    expected = (frame.sev[t].mean() - frame.sev[~t].mean()) / pooled
    assert bal["sev"]["smd_before"] == pytest.approx(expected, rel=1e-9)
    assert abs(bal["sev"]["smd_after"]) < abs(bal["sev"]["smd_before"])
    assert got["p_value"] is None and got["withheld_reason"]
    assert 1.0 < got["estimate"] < 3.0


def test_iptw_effect_is_the_weighted_mean_difference(client, clinic):
    frame, ds = clinic
    got = post(client, ds, treatment_col="arm", treated_value="new", outcome_col="y",
               covariate_cols=["age", "sev"], method="iptw")
    t = (frame.arm == "new").to_numpy().astype(float)
    p = sm.Logit(t, sm.add_constant(frame[["age", "sev"]].to_numpy())).fit(disp=0).predict()
    w = np.where(t == 1, t.mean() / p, (1 - t.mean()) / (1 - p))
    diff = np.average(frame.y[t == 1], weights=w[t == 1]) - np.average(frame.y[t == 0], weights=w[t == 0])
    assert got["estimate"] == pytest.approx(diff, rel=1e-6)
    assert got["p_value"] is not None


@pytest.mark.parametrize("logit, treated, caliper, pairs", [
    ([0.0, 0.1, 0.5, 5.0], [1, 0, 0, 1], 0.2, [(0, 1)]),            # the far treated row stays unmatched
    ([0.0, 0.3, 0.1, 0.12], [1, 1, 0, 0], 1.0, [(1, 3), (0, 2)]),   # highest score first, no control twice
    ([0.0, 0.5], [1, 0], 0.2, []),
])
def test_matching_rule(logit, treated, caliper, pairs):
    from orven_backend.analysis.stats.propensity import match
    assert match(np.array(logit), np.array(treated), caliper) == pairs


def _match_by_measuring_every_control(logit, t, caliper):
    """The rule stated directly: every unused control measured for each treated row."""
    used, pairs = set(), []
    for i in sorted(np.flatnonzero(t == 1), key=lambda k: -logit[k]):
        free = [c for c in np.flatnonzero(t == 0) if c not in used]
        if not free:
            break
        dist = np.abs(logit[free] - logit[i])
        j = int(np.argmin(dist))
        if dist[j] <= caliper:
            used.add(free[j])
            pairs.append((int(i), int(free[j])))
    return pairs


@pytest.mark.parametrize("seed", range(6))
def test_matching_agrees_with_measuring_every_control(seed):
    """Continuous scores, scores shared by many rows, treated rows halfway between two
    controls' scores (equally close on both sides: the first row wins), more treated than
    controls, and a caliper of zero."""
    from orven_backend.analysis.stats.propensity import match
    rng = np.random.default_rng(seed)
    n = 300
    steps = rng.integers(0, 12, n)
    shared = steps * 0.25
    cases = [(logit, (rng.uniform(size=n) < share).astype(int))
             for logit in (rng.normal(size=n), shared, np.concatenate([shared[:150], rng.normal(size=150)]))
             for share in (0.3, 0.7)]
    cases.append((steps * 0.125, steps % 2))
    for logit, t in cases:
        for caliper in (0.0, 0.05, 0.3, 10.0):
            assert match(logit, t, caliper) == _match_by_measuring_every_control(logit, t, caliper)

"""Attrition and baseline equivalence: Hedges' g against pingouin on raw values, the
bands, and the refusal of an analysed count above the randomised one."""

from __future__ import annotations

import numpy as np
import pingouin as pg
import pytest


def test_baseline_g_matches_pingouin_and_attrition_rates(client, accepted):
    rng = np.random.default_rng(2)
    t, c = rng.normal(0.3, 1, 40), rng.normal(0.0, 1.2, 35)
    baseline = {"mean_t": t.mean(), "sd_t": t.std(ddof=1), "n_t": 40,
                "mean_c": c.mean(), "sd_c": c.std(ddof=1), "n_c": 35}
    reply = client.post("/stats/wwc-check", json={"randomised_t": 50, "randomised_c": 50,
                                                  "analysed_t": 40, "analysed_c": 35,
                                                  "baseline": baseline})
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    assert got["baseline"]["hedges_g"] == pytest.approx(pg.compute_effsize(t, c, eftype="hedges"))
    assert got["overall_attrition"] == pytest.approx(0.25)
    assert got["differential_attrition"] == pytest.approx(0.10)
    assert got["attrition_rating"] is None and got["attrition_rating_reason"].startswith("Not available")


@pytest.mark.parametrize("g,word", [(0.05, "equivalent"), (-0.2, "needs"), (0.26, "not equivalent")])
def test_bands(g, word):
    from orven_backend.api.stats.wwc import band

    assert band(g).startswith(word)


def test_analysed_above_randomised_is_refused(client, accepted):
    reply = client.post("/stats/wwc-check", json={"randomised_t": 10, "randomised_c": 10,
                                                  "analysed_t": 12, "analysed_c": 9})
    assert reply.status_code == 422 and "attrition cannot be negative" in reply.text

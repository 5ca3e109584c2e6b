"""The REML random-intercept model on a balanced one-way design equals the ANOVA
variance components: group variance (MSB - MSW) / n, residual MSW (computed here from
the mean squares), and the ICC and design effect follow from them."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest


def test_reml_on_a_balanced_design_gives_the_anova_variance_components(client, upload):
    rng = np.random.default_rng(31)
    k, n = 12, 6
    effects = rng.normal(0, 2, k)
    rows = [(f"g{g:02d}", 10 + effects[g] + rng.normal(0, 1.5)) for g in range(k) for _ in range(n)]
    frame = pd.DataFrame(rows, columns=["clinic", "score"])
    ds = upload(frame, "clinics")
    reply = client.post("/stats/mixed", json={"dataset_name": ds["display_name"], "dataset_id": ds["id"],
                                              "outcome_col": "score", "group_col": "clinic"})
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    means = frame.groupby("clinic").score.mean()
    msb = n * np.sum((means - frame.score.mean()) ** 2) / (k - 1)
    msw = np.sum((frame.score - frame.clinic.map(means)) ** 2) / (k * (n - 1))
    assert got["variance_components"]["residual"] == pytest.approx(msw, rel=1e-4)
    assert got["variance_components"]["group"] == pytest.approx((msb - msw) / n, rel=1e-4)
    icc = ((msb - msw) / n) / ((msb - msw) / n + msw)
    assert got["icc"] == pytest.approx(icc, rel=1e-4)
    assert got["design_effect"] == pytest.approx(1 + (n - 1) * icc, rel=1e-4)
    assert got["coefficients"][0]["coef"] == pytest.approx(frame.score.mean(), rel=1e-6)
    refused = client.post("/stats/mixed", json={"dataset_name": ds["display_name"], "dataset_id": ds["id"],
                                                "outcome_col": "score", "group_col": "clinic",
                                                "family": "binomial"})
    assert refused.status_code == 422 and "family_not_available" in refused.text

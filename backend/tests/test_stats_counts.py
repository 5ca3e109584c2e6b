"""Count regression against R's printed glm example (Dobson's randomised trial, Poisson)
and a negative binomial chosen for overdispersed counts, checked against statsmodels'
own NB2 fit on the same rows."""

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


def test_poisson_matches_dobsons_trial_as_r_prints_it(client, upload):
    frame = pd.DataFrame({"counts": [18, 17, 15, 20, 10, 20, 25, 13, 12],
                          "outcome": [f"o{i % 3 + 1}" for i in range(9)],
                          "treatment": [f"t{i // 3 + 1}" for i in range(9)]})
    ds = upload(frame, "dobson")
    got = post(client, "/stats/count-glm", ds, target_col="counts", feature_cols=["outcome", "treatment"],
               reference_levels={"outcome": "o1", "treatment": "t1"})
    c = {r["term"]: r for r in got["coefficients"]}
    assert c["const"]["coef"] == pytest.approx(3.045, abs=5e-4)
    assert c["const"]["se"] == pytest.approx(0.1709, abs=5e-5)
    assert c["outcome[o2]"]["coef"] == pytest.approx(-0.4543, abs=5e-5)
    assert c["outcome[o2]"]["se"] == pytest.approx(0.2022, abs=5e-5)
    assert c["outcome[o3]"]["coef"] == pytest.approx(-0.2930, abs=5e-5)
    assert c["treatment[t2]"]["coef"] == pytest.approx(0, abs=1e-10)
    assert c["treatment[t2]"]["se"] == pytest.approx(0.2000, abs=5e-5)
    assert got["deviance"] == pytest.approx(5.1291, abs=5e-5) and got["df_resid"] == 4
    assert got["family"] == "poisson" and got["se_type"] == "model"


def test_overdispersed_counts_choose_the_negative_binomial(client, upload):
    rng = np.random.default_rng(9)
    n = 400
    x = rng.normal(size=n)
    mu = np.exp(1 + 0.5 * x)
    y = rng.negative_binomial(1.0, 1 / (1 + mu))  # NB2 with alpha 1
    frame = pd.DataFrame({"y": y, "x": x, "days": rng.integers(1, 5, n).astype(float)})
    ds = upload(frame, "visits")
    got = post(client, "/stats/count-glm", ds, target_col="y", feature_cols=["x"])
    assert got["family"] == "negative_binomial" and got["title"] == "Negative binomial regression"
    ref = sm.NegativeBinomial(y, sm.add_constant(x), loglike_method="nb2").fit(disp=0, maxiter=500)
    assert got["coefficients"][1]["coef"] == pytest.approx(ref.params[1], rel=1e-5)
    assert got["nb_alpha"] == pytest.approx(ref.params[2], rel=1e-4)
    with_exposure = post(client, "/stats/count-glm", ds, target_col="y", feature_cols=["x"],
                         exposure_col="days")
    assert with_exposure["exposure_col"] == "days"


@pytest.mark.parametrize("values", [[1, 2, -1, 3, 4, 2], [1, 2.5, 1, 3, 4, 2]])
def test_negative_or_fractional_counts_are_refused(client, upload, values):
    ds = upload(pd.DataFrame({"y": values, "x": [1.0, 2, 3, 4, 5, 6]}), "bad_counts")
    got = post(client, "/stats/count-glm", ds, status=422, target_col="y", feature_cols=["x"])
    assert "not_counts" in str(got)

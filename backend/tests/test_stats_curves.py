"""Calibration limits against a second computation in numpy, and nonlinear fits against
R's printed nls estimates for the Puromycin data (treated cells) and the certified values
of NIST StRD Misra1d."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

# Each test fits the rows of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)

CONC = [0.02, 0.02, 0.06, 0.06, 0.11, 0.11, 0.22, 0.22, 0.56, 0.56, 1.10, 1.10]
RATE = [76, 47, 97, 107, 123, 139, 159, 152, 191, 201, 207, 200]


def post(client, path, ds, **body):
    return client.post(path, json={"dataset_id": ds["id"], **body})


def test_michaelis_menten_matches_r_nls_on_puromycin(client, upload):
    ds = upload(pd.DataFrame({"conc": CONC, "rate": RATE}), "puromycin")
    reply = post(client, "/stats/nonlinear-fit", ds, x_col="conc", y_col="rate",
                 model="michaelis_menten")
    assert reply.status_code == 200, reply.text
    got = {p["name"]: p for p in reply.json()["data"]["parameters"]}
    # R: nls(rate ~ Vm * conc/(K + conc)): Vm 2.127e+02 (SE 6.947e+00),
    # K 6.412e-02 (SE 8.281e-03); residual standard error 10.93 on 10 df.
    assert got["vmax"]["estimate"] == pytest.approx(212.68, abs=0.01)
    assert got["vmax"]["se"] == pytest.approx(6.947, abs=1e-3)
    assert got["km"]["estimate"] == pytest.approx(0.06412, abs=1e-5)
    assert got["km"]["se"] == pytest.approx(0.008281, abs=1e-6)
    assert reply.json()["data"]["residual_se"] == pytest.approx(10.93, abs=0.01)


# NIST StRD nonlinear regression, Misra1d (average difficulty): y = b1*b2*x/(1 + b2*x),
# which is Michaelis-Menten with Vmax = b1 and Km = 1/b2.
MISRA_X = [77.6, 114.9, 141.1, 190.8, 239.9, 289.0, 332.8, 378.4, 434.8, 477.3, 536.8, 593.1,
           689.1, 760.0]
MISRA_Y = [10.07, 14.73, 17.94, 23.93, 29.61, 35.18, 40.02, 44.82, 50.76, 55.05, 61.01, 66.40,
           75.47, 81.78]


def test_michaelis_menten_matches_nist_misra1d_certified_values(client, upload):
    ds = upload(pd.DataFrame({"pressure": MISRA_X, "volume": MISRA_Y}), "misra1d")
    reply = post(client, "/stats/nonlinear-fit", ds, x_col="pressure", y_col="volume",
                 model="michaelis_menten")
    assert reply.status_code == 200, reply.text
    data = reply.json()["data"]
    got = {p["name"]: p for p in data["parameters"]}
    b1, sd_b1 = 4.3736970754e02, 3.6489174345e00
    b2, sd_b2 = 3.0227324449e-04, 2.9334354479e-06
    assert got["vmax"]["estimate"] == pytest.approx(b1, rel=1e-6)
    assert got["vmax"]["se"] == pytest.approx(sd_b1, rel=1e-3)
    # Km = 1/b2; its standard error by the delta method, sd(b2)/b2^2.
    assert got["km"]["estimate"] == pytest.approx(1 / b2, rel=1e-6)
    assert got["km"]["se"] == pytest.approx(sd_b2 / b2 ** 2, rel=1e-3)
    assert data["residual_se"] == pytest.approx(6.8568272111e-02, rel=1e-6)


@pytest.mark.parametrize("model,frame,code", [
    ("4pl", {"x": [1, 2, 3, 4], "y": [1, 2, 3, 4]}, "too_few_points"),
    ("spline", {"x": [1, 2, 3, 4], "y": [1, 2, 3, 4]}, "bad_model"),
    ("michaelis_menten", {"x": [1, 1, 1, 1], "y": [1, 2, 3, 4]}, "no_convergence"),
])
def test_nonlinear_refusals_give_the_reason(client, upload, model, frame, code):
    ds = upload(pd.DataFrame(frame), "few")
    reply = post(client, "/stats/nonlinear-fit", ds, x_col="x", y_col="y", model=model)
    assert reply.status_code == 422 and code in reply.text


def test_calibration_limits(client, upload):
    x = np.array([0.0, 1, 2, 4, 8, 16])
    y = np.array([0.05, 1.1, 1.9, 4.2, 7.8, 16.3])
    blank = [0.05, 0.02, 0.08, 0.01, 0.04, 0.06]
    ds = upload(pd.DataFrame({"x": x, "y": y, "blank": blank}), "curve")
    got = post(client, "/stats/calibration-lod-loq", ds, x_col="x", y_col="y").json()["data"]
    slope, intercept = np.polyfit(x, y, 1)
    sigma = np.sqrt(((y - (slope * x + intercept)) ** 2).sum() / (len(x) - 2))
    assert got["slope"] == pytest.approx(slope) and got["sigma"] == pytest.approx(sigma)
    assert got["lod"] == pytest.approx(3.3 * sigma / slope)
    assert got["loq"] == pytest.approx(10 * sigma / slope)
    with_blank = post(client, "/stats/calibration-lod-loq", ds, x_col="x", y_col="y",
                      blank_col="blank").json()["data"]
    # The blank-based limits come alongside the residual-SD ones, not instead of them.
    assert with_blank["lod"] == pytest.approx(3.3 * sigma / slope)
    assert with_blank["blank"]["lod"] == pytest.approx(3.3 * np.std(blank, ddof=1) / slope)
    assert with_blank["blank"]["loq"] == pytest.approx(10 * np.std(blank, ddof=1) / slope)
    assert with_blank["blank"]["n_blank"] == len(blank) and got["blank"] is None

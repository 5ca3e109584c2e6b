"""The REML random-intercept model on a balanced one-way design equals the ANOVA
variance components: group variance (MSB - MSW) / n, residual MSW (computed here from
the mean squares), and the ICC and design effect follow from them."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

# Each test fits the rows of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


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


def test_random_slope_is_estimated_or_falls_back_to_one_shared_slope(client, upload):
    rng = np.random.default_rng(8)
    k, n = 30, 60
    slopes = 1.0 + rng.normal(0, 1.2, k)
    g = np.repeat(np.arange(k), n)
    x = rng.normal(size=k * n)
    frame = pd.DataFrame({"site": [f"s{i:02d}" for i in g], "dose": x,
                          "varying": 2 + rng.normal(0, 1, k)[g] + slopes[g] * x + rng.normal(0, 0.5, k * n),
                          "site_dose": rng.normal(size=k)[g]})
    # A dose that is the same for every row of a site cannot have an effect per site.
    frame["site_score"] = 2 + frame.site_dose + rng.normal(0, 0.5, k)[g] + rng.normal(0, 0.5, k * n)
    ds = upload(frame, "sites")
    base = {"dataset_name": ds["display_name"], "dataset_id": ds["id"], "group_col": "site",
            "fixed_effect_cols": ["dose"], "random_slope_col": "dose"}
    got = client.post("/stats/mixed", json={**base, "outcome_col": "varying"}).json()["data"]
    # Method of moments: the spread of each site's own least-squares slope, less the
    # average sampling variance of those slopes.
    own, sampling = [], []
    for i in range(k):
        part = frame[g == i]
        fit = np.polyfit(part.dose, part.varying, 1, cov=True)
        own.append(fit[0][0])
        sampling.append(fit[1][0, 0])
    moments = np.var(own, ddof=1) - np.mean(sampling)
    assert got["random_slope_col"] == "dose" and got["random_slope_note"] is None
    assert got["variance_components"]["slope"] == pytest.approx(moments, rel=0.1)
    assert got["coefficients"][1]["coef"] == pytest.approx(np.mean(own), abs=0.05)
    flat = client.post("/stats/mixed", json={**base, "outcome_col": "site_score",
                                             "fixed_effect_cols": ["site_dose"],
                                             "random_slope_col": "site_dose"}).json()["data"]
    assert flat["random_slope_col"] is None and "one shared effect" in flat["random_slope_note"]
    assert "slope" not in flat["variance_components"]
    bad = client.post("/stats/mixed", json={**base, "outcome_col": "varying", "random_slope_col": "site"})
    assert bad.status_code == 422


def test_moderation_in_the_mixed_model_matches_the_formula_fit(client, upload):
    import statsmodels.formula.api as smf

    rng = np.random.default_rng(15)
    k, n = 40, 12
    g = np.repeat(np.arange(k), n)
    x = rng.normal(size=k * n) + rng.normal(0, 1, k)[g]
    w = rng.normal(2, 1, k * n)
    y = 1 + 0.5 * x + 0.2 * w + 0.4 * x * w + rng.normal(0, 1, k)[g] + rng.normal(size=k * n)
    frame = pd.DataFrame({"school": [f"s{i:02d}" for i in g], "x": x, "w": w, "y": y})
    ds = upload(frame, "moderated")
    got = client.post("/stats/mixed", json={
        "dataset_name": ds["display_name"], "dataset_id": ds["id"], "outcome_col": "y",
        "group_col": "school", "fixed_effect_cols": ["x", "w"], "interaction_cols": ["x", "w"],
        "centering": "grand", "random_slope": False}).json()["data"]
    # Centring moves the main effects, never the product's coefficient.
    ref = smf.mixedlm("y ~ x * w", frame, groups=frame.school).fit(reml=True)
    product = [c for c in got["coefficients"] if c["term"] == "x x w"][0]
    assert product["coef"] == pytest.approx(ref.params["x:w"], rel=1e-4)
    assert product["se"] == pytest.approx(ref.bse["x:w"], rel=1e-3)
    assert got["interaction"]["df"] == 1
    assert got["interaction"]["chi2"] == pytest.approx((product["coef"] / product["se"]) ** 2, rel=1e-6)
    assert got["random_slope_col"] is None and got["centering"] == "grand"
    within = client.post("/stats/mixed", json={
        "dataset_name": ds["display_name"], "dataset_id": ds["id"], "outcome_col": "y",
        "group_col": "school", "fixed_effect_cols": ["x", "w"], "interaction_cols": ["x", "w"],
        "centering": "within"}).json()["data"]
    # Each school's own mean taken out of x leaves its slope a purely within-school effect.
    f = frame.assign(xc=frame.x - frame.groupby("school").x.transform("mean"),
                     wc=frame.w - frame.groupby("school").w.transform("mean"))
    ref_within = smf.mixedlm("y ~ xc * wc", f, groups=f.school, re_formula="~xc").fit(reml=True)
    slope = [c for c in within["coefficients"] if c["term"] == "x"][0]
    if within["random_slope_col"] == "x":
        assert slope["coef"] == pytest.approx(ref_within.params["xc"], rel=1e-3)
    else:
        assert "assumed the same" in within["random_slope_note"]
    bad = client.post("/stats/mixed", json={
        "dataset_name": ds["display_name"], "dataset_id": ds["id"], "outcome_col": "y",
        "group_col": "school", "fixed_effect_cols": ["x"], "interaction_cols": ["x", "w"]})
    assert bad.status_code == 422


def test_outer_level_on_a_balanced_nested_design_gives_the_anova_components(client, upload):
    rng = np.random.default_rng(21)
    a, b, n = 8, 4, 5                       # districts, schools in each, pupils in each
    rows = []
    for i in range(a):
        district = rng.normal(0, 2)
        for j in range(b):
            school = rng.normal(0, 1.5)
            rows += [(f"d{i}", f"s{j}", 50 + district + school + rng.normal(0, 1)) for _ in range(n)]
    frame = pd.DataFrame(rows, columns=["district", "school", "score"])
    ds = upload(frame, "districts")
    got = client.post("/stats/mixed", json={
        "dataset_name": ds["display_name"], "dataset_id": ds["id"], "outcome_col": "score",
        "group_col": "school", "outer_group_col": "district"}).json()["data"]
    grand = frame.score.mean()
    d_means = frame.groupby("district").score.mean()
    s_means = frame.groupby(["district", "school"]).score.mean()
    ms_a = b * n * np.sum((d_means - grand) ** 2) / (a - 1)
    ms_b = n * np.sum((s_means - s_means.index.get_level_values(0).map(d_means)) ** 2) / (a * (b - 1))
    ms_e = np.sum((frame.score - frame.set_index(["district", "school"]).index.map(s_means)) ** 2) \
        / (a * b * (n - 1))
    vc = got["variance_components"]
    assert vc["residual"] == pytest.approx(ms_e, rel=1e-3)
    assert vc["group"] == pytest.approx((ms_b - ms_e) / n, rel=1e-3)
    assert vc["outer"] == pytest.approx((ms_a - ms_b) / (b * n), rel=1e-3)
    assert got["n_groups"] == a * b and got["n_outer_groups"] == a


def test_time_by_group_interaction_matches_the_formula_fit(client, upload):
    import statsmodels.formula.api as smf

    rng = np.random.default_rng(5)
    rows = []
    for person in range(60):
        arm = ["control", "coached"][person % 2]
        base = rng.normal(0, 2)
        for wave in range(4):
            gain = 1.0 if arm == "coached" else 0.3
            rows.append((f"p{person}", arm, wave, 10 + base + gain * wave + rng.normal()))
    frame = pd.DataFrame(rows, columns=["person", "arm", "wave", "score"])
    ds = upload(frame, "waves")
    base = {"dataset_name": ds["display_name"], "dataset_id": ds["id"], "outcome_col": "score",
            "group_col": "person", "time_col": "wave", "between_col": "arm", "outer_group_col": "arm"}
    linear = client.post("/stats/mixed", json={**base, "time_linear": True}).json()["data"]
    ref = smf.mixedlm("score ~ wave * C(arm, Treatment('coached'))", frame,
                      groups=frame.person).fit(reml=True)
    term = [t for t in ref.params.index if ":" in t][0]
    change = linear["group_changes"][0]
    assert change["label"] == "Extra change per occasion"
    assert abs(change["coef"]) == pytest.approx(abs(ref.params[term]), rel=1e-4)
    assert linear["interaction"]["chi2"] == pytest.approx((ref.params[term] / ref.bse[term]) ** 2, rel=1e-3)
    assert "outer_group_col" not in linear
    levels = client.post("/stats/mixed", json={**base, "time_linear": False}).json()["data"]
    assert levels["interaction"]["df"] == 3 and len(levels["group_changes"]) == 3
    assert levels["group_changes"][0]["label"] == "Extra change in this group"


def test_groups_that_do_not_differ_give_the_least_squares_estimates(client, upload):
    # The page's study data: three schools that do not differ, where a group variance of
    # 0 once came back with an intercept of 0 and a standard error of 10^8.
    rng = np.random.default_rng(40)
    n = 120
    frame = pd.DataFrame({"school": rng.choice(["East", "North", "South"], n),
                          "hours": rng.normal(20, 6, n), "motivation": rng.normal(4, 1, n)})
    frame["score"] = 40 + 1.3 * frame.hours + 2 * frame.motivation + rng.normal(0, 5, n)
    ds = upload(frame, "schools_alike")
    got = client.post("/stats/mixed", json={
        "dataset_name": ds["display_name"], "dataset_id": ds["id"], "outcome_col": "score",
        "group_col": "school", "fixed_effect_cols": ["hours", "motivation"]}).json()["data"]
    ols = sm.OLS(frame.score, sm.add_constant(frame[["hours", "motivation"]])).fit()
    if got["variance_components"]["group"] < 1e-6:
        for c, b, se in zip(got["coefficients"], ols.params, ols.bse, strict=True):
            assert c["coef"] == pytest.approx(b, rel=1e-3)
            assert c["se"] == pytest.approx(se, rel=1e-2)
    assert got["coefficients"][0]["se"] < 10 * ols.bse.iloc[0]
    assert abs(got["coefficients"][0]["coef"] - ols.params.iloc[0]) < 3 * ols.bse.iloc[0]


def test_sleepstudy_random_slope_matches_lme4(client, upload):
    # lme4's tests (tests/lmer-1.R, with its saved output lmer-1.Rout.save) fit
    # lmer(Reaction ~ Days + (Days | Subject), sleepstudy) by REML: fixed effects
    # 251.405104848485 and 10.467285959595 (checked to 1e-13), and printed with two
    # significant decimals the standard deviations Subject 24.74, Days 5.92 (correlation
    # 0.07) and residual 25.59.
    from tests.kit.published import sleepstudy

    ds = upload(sleepstudy(), "sleepstudy")
    reply = client.post("/stats/mixed", json={
        "dataset_name": ds["display_name"], "dataset_id": ds["id"], "outcome_col": "Reaction",
        "group_col": "Subject", "fixed_effect_cols": ["Days"], "random_slope_col": "Days"})
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    assert got["random_slope_col"] == "Days" and got["random_slope_note"] is None
    assert [c["coef"] for c in got["coefficients"]] == pytest.approx([251.405104848485, 10.467285959595],
                                                                     rel=1e-7)
    vc = got["variance_components"]
    sds = [round(float(np.sqrt(vc[k])), 2) for k in ("group", "slope", "residual")]
    assert sds == [24.74, 5.92, 25.59]
    assert round(vc["intercept_slope_cov"] / np.sqrt(vc["group"] * vc["slope"]), 2) == 0.07


@pytest.mark.parametrize("family", ["gaussian", "binomial"])
@pytest.mark.parametrize("features,code", [
    (["dose", "dose_mg"], "collinear_predictors"),
    (["dose", "batch"], "constant_predictor"),
])
def test_a_design_that_cannot_be_estimated_is_refused(client, upload, family, features, code):
    rng = np.random.default_rng(5)
    dose = rng.normal(size=60)
    frame = pd.DataFrame({"site": [f"s{i % 6}" for i in range(60)], "dose": dose,
                          "dose_mg": 1000 * dose, "batch": 7.0,
                          "score": dose + rng.normal(size=60),
                          "improved": (dose + rng.normal(size=60) > 0).astype(int)})
    ds = upload(frame, "doses")
    reply = client.post("/stats/mixed", json={
        "dataset_id": ds["id"], "group_col": "site", "family": family, "fixed_effect_cols": features,
        "outcome_col": "score" if family == "gaussian" else "improved"})
    assert reply.status_code == 422 and reply.json()["error_code"] == code, reply.text

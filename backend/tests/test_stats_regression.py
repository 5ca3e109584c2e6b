"""Linear regression against NIST's certified results (Norris, Longley), Longley's
published variance inflation factors, and second computations in numpy: the cluster
sandwich, least squares with group dummies for the within fit, and the nested F."""

from __future__ import annotations

import os
import re

import numpy as np
import pandas as pd
import pytest
import scipy
import statsmodels.api as sm
import statsmodels.datasets.longley as longley_data

# The tests only read what each imports: they share one application.
pytestmark = pytest.mark.shared_app

# NIST StRD Longley, certified values: (estimate, standard deviation)
LONGLEY = {"const": (-3482258.63459582, 890420.383607373),
           "GNPDEFL": (15.0618722713733, 84.9149257747669),
           "GNP": (-0.358191792925910e-01, 0.334910077722432e-01),
           "UNEMP": (-2.02022980381683, 0.488399681651699),
           "ARMED": (-1.03322686717359, 0.214274163161675),
           "POP": (-0.511041056535807e-01, 0.226073200069370),
           "YEAR": (1829.15146461355, 455.478499142212)}
# Longley's variance inflation factors as printed in regression texts
LONGLEY_VIF = {"GNPDEFL": 135.532, "GNP": 1788.513, "UNEMP": 33.619, "ARMED": 3.589,
               "POP": 399.151, "YEAR": 758.981}


def post(client, path, ds, status=200, **body):
    reply = client.post(path, json={"dataset_name": ds["display_name"], "dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()["data"] if status == 200 else reply.json()


def sig(a, b, digits=9):
    return a == pytest.approx(b, rel=10 ** -digits)


@pytest.fixture
def longley(upload):
    frame = pd.read_csv(os.path.join(os.path.dirname(longley_data.__file__), "longley.csv"))
    return upload(frame.drop(columns=["Obs"]), "longley")


def norris() -> tuple[pd.DataFrame, dict[str, float]]:
    path = os.path.join(os.path.dirname(scipy.__file__), "stats", "tests", "data",
                        "nist_linregress", "Norris.dat")
    text = open(path).read()
    num = r"(-?[\d.]+(?:E[-+]?\d+)?)"
    b0 = re.search(rf"B0\s+{num}\s+{num}", text)
    b1 = re.search(rf"B1\s+{num}\s+{num}", text)
    cert = {"b0": float(b0[1]), "se0": float(b0[2]), "b1": float(b1[1]), "se1": float(b1[2]),
            "sd": float(re.search(rf"Residual\s+Standard Deviation\s+{num}", text)[1]),
            "r2": float(re.search(rf"R-Squared\s+{num}", text)[1])}
    rows = [line.split() for line in text.split("Data:       y          x")[1].strip().splitlines()]
    return pd.DataFrame([(float(y), float(x)) for y, x in rows], columns=["y", "x"]), cert


def by_term(data):
    return {c["term"]: c for c in data["coefficients"]}


def test_least_squares_matches_nist_certified_norris_and_longley(client, upload, longley):
    frame, cert = norris()
    ds = upload(frame, "norris")
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x"])
    c = by_term(got)
    assert sig(c["const"]["coef"], cert["b0"]) and sig(c["const"]["se"], cert["se0"])
    assert sig(c["x"]["coef"], cert["b1"]) and sig(c["x"]["se"], cert["se1"])
    assert sig(got["residual_se"], cert["sd"]) and sig(got["r2"], cert["r2"])
    assert got["n_obs"] == 36 and got["rows_in_table"] == 36

    got = post(client, "/stats/ols", longley, target_col="TOTEMP",
               feature_cols=["GNPDEFL", "GNP", "UNEMP", "ARMED", "POP", "YEAR"])
    c = by_term(got)
    for term, (b, se) in LONGLEY.items():
        assert sig(c[term]["coef"], b, 8) and sig(c[term]["se"], se, 8), term
    assert sig(got["residual_se"], 304.854073561965, 8)
    assert sig(got["r2"], 0.995479004577296) and sig(got["f_stat"], 330.285339234588, 8)
    assert got["se_label"] == "Classical" and got["estimator"] == "ordinary least squares"
    assert got["_orven_stats_run_ref"]["id"]


def test_longley_diagnostics_give_the_printed_vifs(client, longley):
    got = post(client, "/stats/ols-diagnostics", longley, target_col="TOTEMP",
               feature_cols=list(LONGLEY_VIF))
    vifs = {v["term"]: v["vif"] for v in got["vif"]}
    for term, v in LONGLEY_VIF.items():
        assert vifs[term] == pytest.approx(v, abs=1e-3), term
    n = 16
    assert got["influence_cutoff"] == pytest.approx(4 / n)
    assert all(r["cooks_d"] > 4 / n for r in got["influential_rows"])
    assert [r["cooks_d"] for r in got["influential_rows"]] == sorted(
        (r["cooks_d"] for r in got["influential_rows"]), reverse=True)
    assert len(got["qq"]) == n and len(got["residuals_vs_fitted"]) == n
    # the listed rows are the dataset's rows, by their place in file order
    frame = pd.read_csv(os.path.join(os.path.dirname(longley_data.__file__), "longley.csv"))
    fit = sm.OLS(frame.TOTEMP, sm.add_constant(frame[list(LONGLEY_VIF)])).fit()
    cooks = fit.get_influence().cooks_distance[0]
    assert got["influential_rows"]
    for r in got["influential_rows"]:
        assert cooks[r["row_index"]] == pytest.approx(r["cooks_d"], rel=1e-9)


def sandwich_cluster(X, y, g):
    """The cluster-robust covariance with the small-sample factor G/(G-1) (N-1)/(N-K)."""
    n, k = X.shape
    b = np.linalg.lstsq(X, y, rcond=None)[0]
    e = y - X @ b
    bread = np.linalg.inv(X.T @ X)
    groups = np.unique(g)
    meat = sum(np.outer(X[g == c].T @ e[g == c], X[g == c].T @ e[g == c]) for c in groups)
    G = len(groups)
    return b, bread @ meat @ bread * G / (G - 1) * (n - 1) / (n - k)


@pytest.fixture
def panel(upload):
    rng = np.random.default_rng(5)
    rows = []
    for s in range(25):
        effect = rng.normal(0, 2)
        for _ in range(8):
            x = rng.normal() + effect / 2
            rows.append((f"s{s:02d}", x, rng.normal(), 1 + 0.5 * x + effect + rng.normal()))
    frame = pd.DataFrame(rows, columns=["school", "x", "z", "y"])
    return frame, upload(frame, "panel")


def test_cluster_errors_match_the_sandwich_and_use_clusters_minus_one_df(client, panel):
    frame, ds = panel
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x", "z"],
               se_type="cluster", cluster_col="school")
    X = np.column_stack([np.ones(len(frame)), frame.x, frame.z])
    b, V = sandwich_cluster(X, frame.y.to_numpy(), frame.school.to_numpy())
    c = by_term(got)
    assert c["x"]["coef"] == pytest.approx(b[1], rel=1e-9)
    assert c["x"]["se"] == pytest.approx(np.sqrt(V[1, 1]), rel=1e-9)
    assert got["coef_df"] == 24
    from scipy import stats
    assert c["x"]["p_value"] == pytest.approx(2 * stats.t.sf(abs(b[1] / np.sqrt(V[1, 1])), 24), rel=1e-6)


def test_within_groups_equals_least_squares_with_group_dummies(client, panel):
    frame, ds = panel
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x", "z"],
               absorb_col="school")
    dummies = pd.get_dummies(frame.school, dtype=float).to_numpy()
    X = np.column_stack([frame.x, frame.z, dummies])
    b = np.linalg.lstsq(X, frame.y.to_numpy(), rcond=None)[0]
    c = by_term(got)
    assert c["x"]["coef"] == pytest.approx(b[0], rel=1e-9)
    assert "const" not in c and not any(t.startswith("school") for t in c)
    # 25 groups: cluster-robust by the group, on 24 df
    assert got["se_type"] == "cluster" and got["coef_df"] == 24
    assert got["r2_label"] == "R² (within groups)"
    preview = client.post("/stats/se-preview", json={"dataset_name": ds["display_name"],
                                                     "dataset_id": ds["id"], "absorb_col": "school"})
    assert preview.json()["data"]["label"] == "Cluster-robust (clustered by school)"
    assert got["df_resid"] == len(frame) - 2 - 25
    # classical errors within groups: least squares with dummies gives the same SE
    hc = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x", "z"],
              absorb_col="school", se_type="hc1")
    assert hc["se_type"] == "hc1"
    e = frame.y.to_numpy() - X @ b
    bread = np.linalg.pinv(X.T @ X)
    V = bread @ (X.T * e ** 2) @ X @ bread * len(frame) / (len(frame) - 27)
    assert by_term(hc)["x"]["se"] == pytest.approx(np.sqrt(V[0, 0]), rel=1e-9)


def test_categories_interaction_and_references(client, upload):
    rng = np.random.default_rng(1)
    n = 120
    arm = np.array(["drug", "control", "other"])[np.arange(n) % 3]
    x = rng.normal(size=n)
    y = 2 + x + (arm == "drug") * 1.5 + (arm == "drug") * x * 0.8 + rng.normal(size=n)
    frame = pd.DataFrame({"arm": arm, "x": x, "y": y})
    ds = upload(frame, "trial")
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x", "arm"],
               categorical_cols=["arm"], interaction=["x", "arm"])
    assert got["reference_levels"] == {"arm": "control"}
    c = by_term(got)
    assert c["arm[drug]"]["beta"] is None and c["x"]["beta"] is not None and got["beta_note"]
    # nested F by a second route: residual sums of squares of the two fits
    d = np.column_stack([np.ones(n), x, arm == "drug", arm == "other"]).astype(float)
    full = np.column_stack([d, x * (arm == "drug"), x * (arm == "other")])

    def ssr(m):
        return float(np.sum((y - m @ np.linalg.lstsq(m, y, rcond=None)[0]) ** 2))
    f = ((ssr(d) - ssr(full)) / 2) / (ssr(full) / (n - 6))
    test = got["interaction_test"]
    assert test["statistic"] == pytest.approx(f, rel=1e-9) and test["df"] == 2 and test["kind"] == "F"
    robust = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x", "arm"],
                  categorical_cols=["arm"], interaction=["x", "arm"], se_type="hc1",
                  reference_levels={"arm": "other"})
    assert robust["interaction_test"]["kind"] == "chi2"
    assert robust["reference_levels"] == {"arm": "other"}


@pytest.mark.parametrize("body, code", [
    ({"target_col": "y", "feature_cols": ["y"]}, "same_column"),
    ({"target_col": "y", "feature_cols": ["x"], "se_type": "cluster"}, "cluster_col_required"),
    ({"target_col": "y", "feature_cols": ["x"], "se_type": "hac"}, "order_column_required"),
    ({"target_col": "y", "feature_cols": ["x", "x2"]}, "collinear_predictors"),
    ({"target_col": "y", "feature_cols": ["x"], "interaction": ["x", "x"]}, "bad_interaction"),
    ({"target_col": "label", "feature_cols": ["x"]}, "column_not_numeric"),
])
def test_refusals_say_why(client, upload, body, code):
    ds = upload(pd.DataFrame({"y": [1.0, 2, 4, 3, 5], "x": [1.0, 2, 3, 4, 5],
                              "x2": [2.0, 4, 6, 8, 10], "label": list("abcde")}), "tiny")
    got = post(client, "/stats/ols", ds, status=422, **body)
    assert code in str(got)


def test_hac_orders_rows_by_the_order_column(client, upload):
    rng = np.random.default_rng(3)
    n = 150
    t = np.arange(n)
    x = np.cumsum(rng.normal(size=n))
    y = 1 + 0.3 * x + np.cumsum(rng.normal(size=n)) * 0.2
    frame = pd.DataFrame({"t": t, "x": x, "y": y}).sample(frac=1, random_state=2)
    ds = upload(frame, "series")
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x"], se_type="hac",
               order_column="t")
    ref = sm.OLS(y, sm.add_constant(x)).fit(cov_type="HAC", cov_kwds={"maxlags": 4}, use_t=True)
    assert got["hac_lags"] == 4  # floor(4 (150/100)^(2/9))
    assert by_term(got)["x"]["se"] == pytest.approx(ref.bse[1], rel=1e-9)


def test_sensitivity_reruns_on_the_same_rows_and_says_whether_the_conclusion_held(client, upload):
    rng = np.random.default_rng(8)
    n = 80
    z = rng.normal(size=n)
    x = z + rng.normal(scale=0.5, size=n)
    y = 2 * z + rng.normal(size=n)  # x matters only through z
    w = rng.normal(size=n)
    frame = pd.DataFrame({"x": x, "z": z, "w": w, "y": y})
    frame.loc[:4, "z"] = None  # rows without z stay out of the rerun too
    ds = upload(frame, "confounded")
    params = {"target_col": "y", "feature_cols": ["x", "z", "w"], "focal_col": "x",
              "se_type": "classical", "apply_weight": True, "drop_column": "z"}
    got = post(client, "/stats/sensitivity", ds, test_type="regression",
               variant="drop_covariate", params=params)
    keep = frame.dropna()
    X = np.column_stack([np.ones(len(keep)), keep.x, keep.w])
    b = np.linalg.lstsq(X, keep.y.to_numpy(), rcond=None)[0]
    h = got["headline"]
    assert h["effect_rerun"] == pytest.approx(b[1], rel=1e-9)
    assert h["significant_original"] is False and h["significant_rerun"] is True
    assert got["conclusion_changed"] is True and "changed" in got["summary"]

    from scipy import stats
    got = post(client, "/stats/sensitivity", ds, test_type="ttest", variant="nonparametric",
               params={"col_a": "x", "col_b": "w"})
    assert got["headline"]["p_value_rerun"] == pytest.approx(
        stats.mannwhitneyu(frame.x, frame.w).pvalue, rel=1e-12)
    assert got["headline"]["p_value_original"] == pytest.approx(
        stats.ttest_ind(frame.x, frame.w, equal_var=False).pvalue, rel=1e-9)
    bad = post(client, "/stats/sensitivity", ds, status=422, test_type="regression",
               variant="drop_covariate", params={**params, "drop_column": "x"})
    assert "bad_drop_column" in str(bad)


def test_hierarchical_blocks_match_statsmodels_nested_f_on_the_complete_rows(client, longley, upload):
    frame = pd.read_csv(os.path.join(os.path.dirname(longley_data.__file__), "longley.csv"))
    got = post(client, "/stats/hierarchical-regression", longley, target_col="TOTEMP",
               blocks=[["GNP"], ["UNEMP", "ARMED"], ["YEAR"]])
    y = frame.TOTEMP
    fits = [sm.OLS(y, sm.add_constant(frame[c])).fit()
            for c in (["GNP"], ["GNP", "UNEMP", "ARMED"], ["GNP", "UNEMP", "ARMED", "YEAR"])]
    for i, m in enumerate(got["models"]):
        assert m["r2"] == pytest.approx(fits[i].rsquared, rel=1e-10)
        if i:
            f, p, df = fits[i].compare_f_test(fits[i - 1])
            assert m["f_change"] == pytest.approx(f, rel=1e-9) and m["p_value"] == pytest.approx(p, rel=1e-6)
            assert m["df1"] == df
    assert got["models"][1]["new"] == ["UNEMP", "ARMED"]


def test_hierarchical_final_model_coefficients_match_nist_certified_longley(client, longley):
    got = post(client, "/stats/hierarchical-regression", longley, target_col="TOTEMP",
               blocks=[["GNPDEFL", "GNP"], ["UNEMP", "ARMED", "POP", "YEAR"]])
    first, final = ({c["term"]: c for c in m["coefficients"]} for m in got["models"])
    assert set(first) == {"const", "GNPDEFL", "GNP"}
    for term, (b, se) in LONGLEY.items():
        assert sig(final[term]["coef"], b, 7) and sig(final[term]["se"], se, 7)
    assert final["const"]["beta"] is None
    frame = pd.read_csv(os.path.join(os.path.dirname(longley_data.__file__), "longley.csv"))
    assert final["YEAR"]["beta"] == pytest.approx(
        LONGLEY["YEAR"][0] * frame.YEAR.std() / frame.TOTEMP.std(), rel=1e-7)


def test_a_row_filter_and_the_weight_switch_choose_the_rows_the_line_is_fitted_on(client, upload,
                                                                                 store):
    """The chart's trend line sends the chart's own row filter (a value with a quote stays
    a value) and turns the declared weight off: the fit equals numpy's on those rows."""
    from orven_backend.store.datasets import agreements

    rng = np.random.default_rng(7)
    frame = pd.DataFrame({"x": rng.normal(size=60), "w": rng.uniform(0.5, 3, size=60),
                          "site": ["o'hara", "north", "south"] * 20})
    frame["y"] = 2.0 + 1.5 * frame["x"] + np.where(frame["site"] == "o'hara", 4.0, 0.0) \
        + rng.normal(scale=0.3, size=60)
    ds = upload(frame, "trend")
    agreements.update(store, ds, {"weight_column": "w"})
    only = [{"column": "site", "op": "eq", "value": "o'hara"}]
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x"], conditions=only,
               apply_weight=False)
    kept = frame[frame["site"] == "o'hara"]
    slope, intercept = np.polyfit(kept["x"], kept["y"], 1)
    assert got["n_obs"] == len(kept) == 20
    assert sig(by_term(got)["x"]["coef"], slope) and sig(by_term(got)["const"]["coef"], intercept)
    assert got["weighting"]["weight_column"] is None
    # Without either, every row counts and the weight applies.
    every = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x"])
    assert every["n_obs"] == 60 and every["weighting"]["applied"] is True
    bad = post(client, "/stats/ols", ds, status=422, target_col="y", feature_cols=["x"],
               conditions=[{"column": "nope", "op": "eq", "value": 1}])
    assert "nope" in str(bad)


@pytest.fixture
def mixed_table(upload, store):
    """A random table with a predictor away from zero, a category, clusters, a weight
    column and a few empty cells."""
    rng = np.random.default_rng(59)
    n = 400
    arm = rng.choice(["control", "drug", "other"], size=n, p=[0.4, 0.35, 0.25])
    frame = pd.DataFrame({"x1": rng.normal(size=n), "x2": rng.exponential(2.0, size=n),
                          "x3": 50 + 2 * rng.normal(size=n), "arm": arm,
                          "site": [f"s{i % 17:02d}" for i in range(n)],
                          "w": rng.uniform(0.5, 3.0, size=n)})
    frame["y"] = (1.0 + 0.8 * frame.x1 - 0.3 * frame.x2 + 0.05 * frame.x3
                  + np.where(arm == "drug", 1.2, 0.0) + 0.6 * frame.x1 * (arm == "drug")
                  + rng.normal(scale=1 + 0.5 * np.abs(frame.x1), size=n))
    frame.loc[[3, 50, 222], "x2"] = np.nan
    return frame, upload(frame, "mixed")


def _reference_fit(frame, se_type, weights=None, interaction=False):
    kept = frame.dropna(subset=["x2"]).reset_index(drop=True)
    X = kept[["x1", "x2", "x3"]].copy()
    for level in ("drug", "other"):
        X[f"arm[{level}]"] = (kept.arm == level).astype(float)
    if interaction:
        for level in ("drug", "other"):
            X[f"x1 x arm[{level}]"] = kept.x1 * X[f"arm[{level}]"]
    X = sm.add_constant(X)
    model = sm.WLS(kept.y, X, weights=kept[weights]) if weights else sm.OLS(kept.y, X)
    if se_type == "classical":
        return model.fit(), kept, X
    if se_type == "cluster":
        groups = pd.factorize(kept.site)[0]
        return model.fit(cov_type="cluster", cov_kwds={"groups": groups}, use_t=True), kept, X
    return model.fit(cov_type=se_type.upper()), kept, X


@pytest.mark.parametrize("se_type, weighted", [("classical", False), ("hc1", False),
                                               ("hc3", False), ("cluster", False),
                                               ("hc1", True), ("cluster", True)])
def test_fit_on_engine_sums_agrees_with_statsmodels_on_the_rows(client, store, mixed_table,
                                                                se_type, weighted):
    """The fit from sums DuckDB computes over every row gives statsmodels' figures on the
    same complete rows, to 1e-9, under each choice of standard errors and a weight."""
    from orven_backend.store.datasets import agreements

    frame, ds = mixed_table
    agreements.update(store, ds, {"weight_column": "w" if weighted else None})
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x1", "x2", "x3", "arm"],
               se_type=se_type, cluster_col="site", alpha=0.1)
    ref, kept, X = _reference_fit(frame, "hc1" if weighted and se_type == "classical" else se_type,
                                  weights="w" if weighted else None)
    c = by_term(got)
    ci = ref.conf_int(0.1)
    for term in X.columns:
        row = c[term]
        for key, want in (("coef", ref.params[term]), ("se", ref.bse[term]),
                          ("t", ref.tvalues[term]), ("p_value", ref.pvalues[term]),
                          ("ci_low", ci.loc[term, 0]), ("ci_high", ci.loc[term, 1])):
            assert row[key] == pytest.approx(want, rel=1e-9, abs=1e-300), (term, key)
    assert got["n_obs"] == len(kept) == 397 and got["provenance"]["sample"]["sampled"] is False
    assert sig(got["r2"], ref.rsquared) and sig(got["adj_r2"], ref.rsquared_adj)
    assert sig(got["f_stat"], ref.fvalue) and sig(got["f_p_value"], ref.f_pvalue)
    ssr = float(np.sum((kept.w if weighted else 1.0) * ref.resid ** 2))
    assert sig(got["residual_se"], np.sqrt(ssr / ref.df_resid))
    assert sig(c["x1"]["beta"], ref.params["x1"] * kept.x1.std() / kept.y.std())
    assert c["arm[drug]"]["n"] == int((kept.arm == "drug").sum())
    if se_type == "cluster":
        assert got["coef_df"] == 16
    if weighted:
        plain = sm.OLS(kept.y, X).fit()
        for row in got["unweighted"]["coefficients"]:
            assert sig(row["coef"], plain.params[row["term"]]), row["term"]


def test_interaction_tests_on_engine_sums_agree_with_statsmodels(client, mixed_table):
    frame, ds = mixed_table
    body = {"target_col": "y", "feature_cols": ["x1", "x2", "x3", "arm"],
            "interaction": ["x1", "arm"]}
    full, kept, X = _reference_fit(frame, "classical", interaction=True)
    reduced = sm.OLS(kept.y, X.drop(columns=["x1 x arm[drug]", "x1 x arm[other]"])).fit()
    f, p, q = full.compare_f_test(reduced)
    got = post(client, "/stats/ols", ds, **body)["interaction_test"]
    assert got["kind"] == "F" and got["df"] == q == 2
    assert sig(got["statistic"], f) and sig(got["p_value"], p)
    robust, _, _ = _reference_fit(frame, "hc3", interaction=True)
    wald = robust.wald_test("x1 x arm[drug] = 0, x1 x arm[other] = 0", use_f=False,
                            scalar=True)
    got = post(client, "/stats/ols", ds, se_type="hc3", **body)["interaction_test"]
    assert got["kind"] == "chi2"
    assert sig(got["statistic"], float(wald.statistic)) and sig(got["p_value"], float(wald.pvalue))


@pytest.mark.parametrize("se_type, weighted", [("classical", False), ("hc3", False),
                                               ("cluster", False), ("classical", True)])
def test_within_groups_on_engine_sums_agrees_with_statsmodels(client, store, mixed_table,
                                                              se_type, weighted):
    """Within sites from sums in the engine equals statsmodels on the rows demeaned by
    site (weighted means under a weight), with N - k - groups residual df, to 1e-9."""
    from orven_backend.store.datasets import agreements

    frame, ds = mixed_table
    agreements.update(store, ds, {"weight_column": "w" if weighted else None})
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x1", "x2", "arm"],
               se_type=se_type, cluster_col="site", absorb_col="site")
    kept = frame.dropna(subset=["x2"]).reset_index(drop=True)
    X = kept[["x1", "x2"]].assign(**{f"arm[{lv}]": (kept.arm == lv).astype(float)
                                     for lv in ("drug", "other")})
    w = kept.w if weighted else pd.Series(1.0, index=kept.index)

    def within(col):
        means = (col * w).groupby(kept.site).transform("sum") / w.groupby(kept.site).transform("sum")
        return col - means
    Xd = X.apply(within)
    yd = within(kept.y)
    model = sm.WLS(yd, Xd, weights=w) if weighted else sm.OLS(yd, Xd)
    model.df_resid = len(kept) - X.shape[1] - kept.site.nunique()
    if se_type == "cluster":
        ref = model.fit(cov_type="cluster", cov_kwds={"groups": pd.factorize(kept.site)[0]},
                        use_t=True)
    else:
        ref = model.fit(cov_type="HC3" if se_type == "hc3" else "HC1")
    assert got["se_type"] == ("hc3" if se_type == "hc3" else "cluster" if se_type == "cluster"
                              else "hc1")  # 17 sites: too few to cluster by unasked
    c = by_term(got)
    assert "const" not in c and got["absorbed_groups"] == 17
    for term in X.columns:
        assert c[term]["coef"] == pytest.approx(ref.params[term], rel=1e-9), term
        assert c[term]["se"] == pytest.approx(ref.bse[term], rel=1e-9), term
        assert c[term]["p_value"] == pytest.approx(ref.pvalues[term], rel=1e-9), term
    assert sig(got["r2"], ref.rsquared) and sig(got["f_stat"], ref.fvalue)
    assert got["df_resid"] == model.df_resid


def test_a_design_too_wide_for_engine_sums_is_fitted_on_the_rows(client, upload):
    rng = np.random.default_rng(4)
    n = 300
    frame = pd.DataFrame({"shop": [f"shop{i % 45:02d}" for i in range(n)], "x": rng.normal(size=n)})
    frame["y"] = 2 * frame.x + rng.normal(size=n) + (frame.shop == "shop03")
    ds = upload(frame, "shops")
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x", "shop"])
    X = sm.add_constant(pd.get_dummies(frame.shop, dtype=float).drop(columns="shop00")
                        .rename(columns=lambda c: f"shop[{c}]").assign(x=frame.x))
    ref = sm.OLS(frame.y, X).fit()
    c = by_term(got)
    assert len(c) == 46 and got["reference_levels"] == {"shop": "shop00"}
    for term in ("x", "const", "shop[shop03]"):
        assert sig(c[term]["coef"], ref.params[term]) and sig(c[term]["se"], ref.bse[term])


def test_hierarchical_blocks_on_engine_sums_agree_with_statsmodels(client, mixed_table):
    frame, ds = mixed_table
    got = post(client, "/stats/hierarchical-regression", ds, target_col="y",
               blocks=[["x1"], ["arm", "x3"]])
    X = sm.add_constant(frame[["x1"]].assign(**{f"arm[{lv}]": (frame.arm == lv).astype(float)
                                                for lv in ("drug", "other")}, x3=frame.x3))
    fits = [sm.OLS(frame.y, X[["const", "x1"]]).fit(), sm.OLS(frame.y, X).fit()]
    assert got["n_obs"] == len(frame) == 400
    for m, ref in zip(got["models"], fits, strict=True):
        assert sig(m["r2"], ref.rsquared) and sig(m["adj_r2"], ref.rsquared_adj)
        for c in m["coefficients"]:
            for key, want in (("coef", ref.params), ("se", ref.bse), ("p_value", ref.pvalues)):
                assert c[key] == pytest.approx(want[c["term"]], rel=1e-9), (c["term"], key)
    f, p, df = fits[1].compare_f_test(fits[0])
    assert sig(got["models"][1]["f_change"], f) and got["models"][1]["df1"] == df == 3


@pytest.mark.parametrize("weighted", [False, True])
def test_time_series_errors_on_engine_sums_agree_with_statsmodels(client, store, upload, weighted):
    """Newey-West errors from lagged score sums in the engine, with rows tied on the
    order column kept in file order, equal statsmodels' on the sorted rows to 1e-9."""
    from orven_backend.store.datasets import agreements

    rng = np.random.default_rng(11)
    n = 240
    frame = pd.DataFrame({"day": rng.permutation(np.arange(n) // 3), "x": np.cumsum(rng.normal(size=n)),
                          "w": rng.uniform(0.5, 2.0, size=n)})
    frame["y"] = 1 + 0.4 * frame.x + np.cumsum(rng.normal(size=n)) * 0.3
    ds = upload(frame, "ties")
    if weighted:
        agreements.update(store, ds, {"weight_column": "w"})
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=["x"], se_type="hac",
               order_column="day")
    rows = frame.sort_values("day", kind="stable")
    X = sm.add_constant(rows[["x"]])
    model = sm.WLS(rows.y, X, weights=rows.w) if weighted else sm.OLS(rows.y, X)
    ref = model.fit(cov_type="HAC", cov_kwds={"maxlags": 4}, use_t=True)
    assert got["hac_lags"] == 4 and got["provenance"]["sample"]["sampled"] is False
    c = by_term(got)
    for term in ("const", "x"):
        assert c[term]["se"] == pytest.approx(ref.bse[term], rel=1e-9), term
        assert c[term]["p_value"] == pytest.approx(ref.pvalues[term], rel=1e-9), term
    assert sig(got["f_stat"], ref.fvalue)


@pytest.mark.parametrize("name, certified", [
    ("wampler1", [1.0, 1.0, 1.0, 1.0, 1.0, 1.0]),
    ("wampler2", [1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001]),
])
def test_least_squares_matches_nist_certified_wampler(client, upload, name, certified):
    """NIST StRD Wampler1 and Wampler2: an exact fifth-degree polynomial in x = 0..20,
    whose powers are nearly collinear; certified coefficients as listed, R² 1."""
    x = np.arange(21, dtype=float)
    frame = pd.DataFrame({f"x{k}": x ** k for k in range(1, 6)})
    frame["y"] = sum(b * x ** k for k, b in enumerate(certified))
    ds = upload(frame, name)
    got = post(client, "/stats/ols", ds, target_col="y", feature_cols=[f"x{k}" for k in range(1, 6)])
    c = by_term(got)
    for term, b in zip(["const", "x1", "x2", "x3", "x4", "x5"], certified, strict=True):
        assert sig(c[term]["coef"], b, 8), term
    assert got["r2"] == pytest.approx(1.0, abs=1e-12)

"""The designed comparisons against printed tables and second computations: R's
warpbreaks two-factor ANOVA, Montgomery's vascular-graft RCBD, R's friedman.test
example, and hand computations of the repeated-measures and ANCOVA F."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

# Each test fits the rows of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)

# R's warpbreaks: breaks per loom by wool (A, B) and tension (L, M, H), 9 looms each
WARP = {("A", "L"): [26, 30, 54, 25, 70, 52, 51, 26, 67], ("A", "M"): [18, 21, 29, 17, 12, 18, 35, 30, 36],
        ("A", "H"): [36, 21, 24, 18, 10, 43, 28, 15, 26], ("B", "L"): [27, 14, 29, 19, 29, 31, 41, 20, 44],
        ("B", "M"): [42, 26, 19, 16, 39, 28, 21, 39, 29], ("B", "H"): [20, 21, 24, 17, 13, 15, 15, 16, 28]}

# Montgomery, Design and Analysis of Experiments, example 4.1: vascular graft yield by
# extrusion pressure (treatment) in six batches of resin (blocks)
GRAFT = {8500: [90.3, 89.2, 98.2, 93.9, 87.4, 97.9], 8700: [92.5, 89.5, 90.6, 94.7, 87.0, 95.8],
         8900: [85.5, 90.8, 89.6, 86.2, 88.0, 93.4], 9100: [82.5, 89.5, 85.6, 87.4, 78.9, 90.7]}

# R's friedman.test example: rounding first base, three methods, 22 players
ROUNDING = [[5.40, 5.50, 5.55], [5.85, 5.70, 5.75], [5.20, 5.60, 5.50], [5.55, 5.50, 5.40],
            [5.90, 5.85, 5.70], [5.45, 5.55, 5.60], [5.40, 5.40, 5.35], [5.45, 5.50, 5.35],
            [5.25, 5.15, 5.00], [5.85, 5.80, 5.70], [5.25, 5.20, 5.10], [5.65, 5.55, 5.45],
            [5.60, 5.35, 5.45], [5.05, 5.00, 4.95], [5.50, 5.50, 5.40], [5.45, 5.55, 5.50],
            [5.55, 5.55, 5.35], [5.45, 5.50, 5.55], [5.50, 5.45, 5.25], [5.65, 5.60, 5.40],
            [5.70, 5.65, 5.55], [6.30, 6.30, 6.25]]


def post(client, path, ds, **body):
    reply = client.post(path, json={"dataset_name": ds["display_name"], "dataset_id": ds["id"], **body})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def test_factorial_anova_matches_the_printed_warpbreaks_table(client, upload):
    frame = pd.DataFrame([(w, t, v) for (w, t), vs in WARP.items() for v in vs],
                         columns=["wool", "tension", "breaks"])
    ds = upload(frame, "warpbreaks")
    got = post(client, "/stats/anova-factorial", ds, outcome_col="breaks", factor_a="wool",
               factor_b="tension")
    by = {e["term"]: e for e in got["effects"]}
    # summary(aov(breaks ~ wool * tension, data = warpbreaks))
    assert by["a"]["sum_sq"] == pytest.approx(450.7, abs=0.05)
    assert by["a"]["f_stat"] == pytest.approx(3.765, abs=5e-4)
    assert by["b"]["sum_sq"] == pytest.approx(2034.3, abs=0.05)
    assert by["b"]["p_value"] == pytest.approx(0.000693, abs=5e-7)
    assert by["a:b"]["f_stat"] == pytest.approx(4.189, abs=5e-4)
    assert by["a:b"]["p_value"] == pytest.approx(0.021044, abs=5e-7)
    assert got["residual_sum_sq"] == pytest.approx(5745.1, abs=0.05) and got["df_error"] == 48
    assert got["balanced"] is True and len(got["cell_means"]) == 6
    dropped = post(client, "/stats/anova-factorial", ds, outcome_col="breaks", factor_a="wool",
                   factor_b="tension", exclude_levels={"tension": ["H"]})
    assert dropped["n_obs"] == 36


def test_blocked_anova_matches_montgomerys_graft_example(client, upload):
    frame = pd.DataFrame([(p, b + 1, v) for p, vs in GRAFT.items() for b, v in enumerate(vs)],
                         columns=["pressure", "batch", "grafts"])
    frame["pressure"] = frame.pressure.astype(str)
    frame["batch"] = frame.batch.astype(str)
    ds = upload(frame, "graft")
    got = post(client, "/stats/anova-blocked", ds, outcome_col="grafts", treatment_col="pressure",
               block_col="batch")
    rows = {r["source"]: r for r in got["table"]}
    assert rows["pressure"]["sum_sq"] == pytest.approx(178.17, abs=0.005)
    assert rows["batch"]["sum_sq"] == pytest.approx(192.25, abs=0.005)
    assert rows["Residual"]["sum_sq"] == pytest.approx(109.89, abs=0.005) and rows["Residual"]["df"] == 15
    assert got["f_stat"] == pytest.approx(8.11, abs=0.005)
    assert got["p_value"] == pytest.approx(0.0019, abs=5e-5)
    letters = got["pairwise"]["letters"]
    # 8500 and 9100 differ by more than the HSD (q .05,4,15 = 4.08), so share no letter
    assert not set(letters["8500"]) & set(letters["9100"])
    assert got["pairwise"]["refused"] is None and len(got["pairwise"]["comparisons"]) == 6


def test_blocked_anova_with_a_missing_plot_gives_no_pairwise_comparisons_and_says_why(client, upload):
    # One plot of 9100 lost: its plain mean no longer averages over the same blocks, so
    # one HSD over plain means would compare the treatments unfairly.
    frame = pd.DataFrame([(p, b + 1, v) for p, vs in GRAFT.items() for b, v in enumerate(vs)
                          if not (p == 9100 and b == 4)], columns=["pressure", "batch", "grafts"])
    frame["pressure"] = frame.pressure.astype(str)
    frame["batch"] = frame.batch.astype(str)
    ds = upload(frame, "graft_missing")
    got = post(client, "/stats/anova-blocked", ds, outcome_col="grafts", treatment_col="pressure",
               block_col="batch")
    pairwise = got["pairwise"]
    assert pairwise["comparisons"] == [] and pairwise["letters"] == {}
    assert "9100 5" in pairwise["refused"] and "same number of plots" in pairwise["refused"]
    assert got["f_stat"] is not None and got["table"][0]["sum_sq"] > 0


def test_blocked_anova_with_random_sites_tests_treatments_against_their_site_interaction(client, upload):
    rng = np.random.default_rng(5)
    rows = [(s, b, t, 10 + {"x": 0, "y": 1, "z": 2}[t] + rng.normal())
            for s in ("north", "south", "east") for b in ("1", "2", "3") for t in "xyz"]
    ds = upload(pd.DataFrame(rows, columns=["site", "block", "trt", "y"]), "sites")
    got = post(client, "/stats/anova-blocked", ds, outcome_col="y", treatment_col="trt",
               block_col="block", site_col="site", site_effect="random", per_site=True)
    table = {r["source"]: r for r in got["table"]}
    inter = table["trt × site"]
    treat = table["trt"]
    assert treat["tested_against"] == "trt × site" and treat["df_error"] == inter["df"] == 4
    assert treat["f_stat"] == pytest.approx(treat["mean_sq"] / inter["mean_sq"])
    assert [s["site"] for s in got["per_site"]] == ["east", "north", "south"]


def test_friedman_matches_r_and_rm_anova_matches_a_hand_computation(client, upload):
    frame = pd.DataFrame(ROUNDING, columns=["round_out", "narrow_angle", "wide_angle"])
    ds = upload(frame, "rounding")
    fr = post(client, "/stats/friedman", ds, condition_cols=list(frame.columns))
    # friedman.test(RoundingTimes): chi-squared = 11.143, df = 2, p-value = 0.003805
    assert fr["chi2_stat"] == pytest.approx(11.143, abs=5e-4) and fr["df"] == 2
    assert fr["p_value"] == pytest.approx(0.003805, abs=5e-7)
    assert fr["kendalls_w"] == pytest.approx(11.143 / (22 * 2), abs=1e-5)
    rm = post(client, "/stats/rm-anova", ds, condition_cols=list(frame.columns))
    y = frame.to_numpy()
    n, k = y.shape
    grand = y.mean()
    ss_cond = n * ((y.mean(axis=0) - grand) ** 2).sum()
    ss_subj = k * ((y.mean(axis=1) - grand) ** 2).sum()
    ss_err = ((y - grand) ** 2).sum() - ss_cond - ss_subj
    f = (ss_cond / (k - 1)) / (ss_err / ((n - 1) * (k - 1)))
    assert rm["f_stat"] == pytest.approx(f) and rm["n_subjects"] == 22
    assert rm["partial_eta_squared"] == pytest.approx(ss_cond / (ss_cond + ss_err))
    assert rm["recommended_p"] == rm["p_value"]
    assert rm["mauchly"] is not None
    runs = client.get("/stats/log", params={"dataset_id": ds["id"]}).json()["data"]["runs"]
    assert {r["test_type"] for r in runs} == {"friedman", "rmanova"}
    assert next(r for r in runs if r["test_type"] == "rmanova")["p_value"] == rm["recommended_p"]


def test_ancova_group_f_matches_the_nested_model_comparison(client, upload):
    rng = np.random.default_rng(11)
    g = np.repeat(["a", "b", "c"], [12, 10, 14])
    x = rng.normal(50, 10, len(g))
    y = 0.6 * x + np.select([g == "a", g == "b"], [0.0, 3.0], 5.0) + rng.normal(0, 3, len(g))
    frame = pd.DataFrame({"group": g, "pretest": x, "score": y})
    ds = upload(frame, "ancova")
    got = post(client, "/stats/ancova", ds, outcome_col="score", factor_col="group",
               covariate_cols=["pretest"])

    def rss(design):
        beta, *_ = np.linalg.lstsq(design, y, rcond=None)
        return float(((y - design @ beta) ** 2).sum())
    ones = np.ones(len(g))
    small = np.column_stack([ones, x])
    big = np.column_stack([ones, x, g == "b", g == "c"]).astype(float)
    f = ((rss(small) - rss(big)) / 2) / (rss(big) / (len(g) - 4))
    assert got["f_stat"] == pytest.approx(f) and got["df_effect"] == 2
    adj = {m["group"]: m["adjusted_mean"] for m in got["adjusted_means"]}
    beta, *_ = np.linalg.lstsq(big, y, rcond=None)
    assert adj["b"] - adj["a"] == pytest.approx(beta[2])
    assert got["n_obs"] == 36 and got["sum_sq_type"] == "III"


def test_pre_post_by_group_reports_the_interaction(client, upload):
    rng = np.random.default_rng(2)
    before = rng.normal(20, 4, 30)
    group = np.repeat(["control", "coached"], 15)
    after = before + np.where(group == "coached", 4.0, 0.5) + rng.normal(0, 2, 30)
    ds = upload(pd.DataFrame({"before": before, "after": after, "arm": group}), "prepost")
    got = post(client, "/stats/pre-post-group", ds, col_before="before", col_after="after",
               group_col="arm", participant_col=None)
    inter = next(e for e in got["effects"] if e["source"].startswith("Time x"))
    # with two occasions the interaction F is the squared t of the change between groups
    from scipy import stats
    change = after - before
    t = stats.ttest_ind(change[group == "coached"], change[group == "control"])
    assert inter["f_stat"] == pytest.approx(t.statistic ** 2, rel=1e-6)
    assert got["rows_used"] == 30 and got["rows_in_table"] == 30
    assert "differed" in got["sentence"]


def test_rm_anova_with_violated_sphericity_reports_and_logs_the_corrected_p(client, upload):
    from scipy import stats

    rng = np.random.default_rng(8)
    base = rng.normal(50, 10, 14)
    wide = np.column_stack([base, base + rng.normal(1, 0.5, 14), base + rng.normal(2, 12, 14),
                            base + rng.normal(3, 0.5, 14)])
    ds = upload(pd.DataFrame(wide, columns=["t1", "t2", "t3", "t4"]), "sphericity")
    got = post(client, "/stats/rm-anova", ds, condition_cols=["t1", "t2", "t3", "t4"])
    # Greenhouse-Geisser's epsilon by hand: the eigenvalues of the covariance of
    # orthonormal contrasts between the conditions
    n, k = wide.shape
    contrasts = np.linalg.qr(np.vstack([np.ones(k), np.eye(k)[:-1]]).T)[0][:, 1:]
    eig = np.linalg.eigvalsh(np.cov(wide @ contrasts, rowvar=False))
    gg = eig.sum() ** 2 / ((k - 1) * (eig ** 2).sum())
    assert got["sphericity_violated"] is True and got["mauchly"]["p_value"] < 0.05
    assert got["epsilon_gg"] == pytest.approx(gg)
    assert gg <= 0.75 and got["recommended_label"] == "Greenhouse-Geisser"
    expected = stats.f.sf(got["f_stat"], gg * (k - 1), gg * (k - 1) * (n - 1))
    assert got["recommended_p"] == pytest.approx(expected)
    runs = client.get("/stats/log", params={"dataset_id": ds["id"]}).json()["data"]["runs"]
    assert runs[0]["p_value"] == pytest.approx(expected)


def test_rm_anova_checks_the_shape_of_its_residuals(client, upload):
    from scipy import stats

    frame = pd.DataFrame(ROUNDING, columns=["a", "b", "c"])
    ds = upload(frame, "residuals")
    got = post(client, "/stats/rm-anova", ds, condition_cols=["a", "b", "c"])
    y = frame.to_numpy()
    resid = y - y.mean(axis=1, keepdims=True) - y.mean(axis=0, keepdims=True) + y.mean()
    [check] = got["checks"]
    assert check["target"] == "residuals"
    assert check["p_value"] == pytest.approx(stats.shapiro(resid.ravel()).pvalue)
    assert got["non_normal"] is (check["p_value"] < 0.05)

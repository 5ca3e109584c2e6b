"""The group comparison tests against independent references: the NIST StRD ANOVA
files (certified values) imported through the real import, the printed results of R's
help-page examples, Dunnett's (1955) example, and hand computations."""

from __future__ import annotations

import math
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
import scipy

# The tests only read what each imports: they share one application.
pytestmark = pytest.mark.shared_app

NIST = Path(scipy.__file__).parent / "stats" / "tests" / "data" / "nist_anova"

# R's `sleep` data: extra hours of sleep under two drugs, the same ten patients.
SLEEP_1 = [0.7, -1.6, -0.2, -1.2, -0.1, 3.4, 3.7, 0.8, 0.0, 2.0]
SLEEP_2 = [1.9, 0.8, 1.1, 0.1, -0.1, 4.4, 5.5, 1.6, 4.6, 3.4]


def post(client, path, dataset, **body):
    return client.post(path, json={"dataset_name": dataset["display_name"], "dataset_id": dataset["id"],
                                   **body})


def data(reply):
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def _nist(name: str) -> tuple[pd.DataFrame, dict[str, float]]:
    lines = (NIST / name).read_text().splitlines()
    certified: dict[str, float] = {}
    rows = []
    in_data = False
    for line in lines:
        parts = line.split()
        if line.startswith("Between"):
            certified.update(df_b=float(parts[-4]), ss_b=float(parts[-3]), ms_b=float(parts[-2]),
                             f=float(parts[-1]))
        elif line.startswith("Within"):
            certified.update(df_w=float(parts[-3]), ss_w=float(parts[-2]), ms_w=float(parts[-1]))
        elif "Certified R-Squared" in line:
            certified["r2"] = float(parts[-1])
        elif line.startswith("Data:") and len(parts) > 1 and "Factor" not in line:
            in_data = True
        elif in_data and len(parts) == 2:
            rows.append((int(parts[0]), float(parts[1])))
    return pd.DataFrame(rows, columns=["treatment", "response"]).astype(
        {"treatment": str}), certified


@pytest.mark.parametrize("name,digits", [
    ("SiRstv.dat", 9), ("SmLs01.dat", 9), ("SmLs02.dat", 9), ("SmLs03.dat", 9),
    ("AtmWtAg.dat", 9), ("SmLs04.dat", 9), ("SmLs05.dat", 9), ("SmLs06.dat", 9),
    ("SmLs07.dat", 4), ("SmLs08.dat", 4), ("SmLs09.dat", 4),
])
def test_anova_matches_the_certified_nist_values(client, upload, tmp_path, name, digits):
    frame, cert = _nist(name)
    path = tmp_path / f"{name}.csv"
    frame.to_csv(path, index=False)
    ds = upload(path, name)
    got = data(post(client, "/stats/anova", ds, numeric_col="response", group_col="treatment"))
    for key, ours in (("ss_b", got["ss_between"]), ("ss_w", got["ss_within"]),
                      ("ms_b", got["ms_between"]), ("ms_w", got["ms_within"]),
                      ("f", got["classic"]["f_stat"]), ("r2", got["eta_squared"])):
        assert _significant(ours, digits) == _significant(cert[key], digits), key
    assert got["df_between"] == cert["df_b"] and got["classic"]["df_within"] == cert["df_w"]
    if digits < 9:
        # Values of 13 digits stored as doubles keep only about 4 of the certified
        # ones; the sums must still be exact for the stored values.
        exact = _exact_between(frame)
        assert got["ss_between"] == pytest.approx(exact, rel=1e-9)


def _significant(x: float, digits: int) -> float:
    return float(f"{x:.{digits - 1}e}")


def _exact_between(frame: pd.DataFrame) -> float:
    from fractions import Fraction

    values = [(g, Fraction(float(v))) for g, v in zip(frame.treatment, frame.response, strict=True)]
    grand = sum(v for _, v in values) / len(values)
    total = Fraction(0)
    for g in sorted(set(frame.treatment)):
        vs = [v for k, v in values if k == g]
        total += len(vs) * (sum(vs) / len(vs) - grand) ** 2
    return float(total)


def test_t_tests_match_r_on_the_sleep_data(client, upload):
    ds = upload(pd.DataFrame({"drug1": SLEEP_1, "drug2": SLEEP_2}), "sleep")
    welch = data(post(client, "/stats/ttest", ds, col_a="drug1", col_b="drug2"))
    # t.test(extra ~ group, data = sleep)
    assert welch["t_stat"] == pytest.approx(-1.8608, abs=5e-5)
    assert welch["df"] == pytest.approx(17.776, abs=5e-4)
    assert welch["p_value"] == pytest.approx(0.07939, abs=5e-6)
    assert (welch["mean_diff_ci_low"], welch["mean_diff_ci_high"]) == pytest.approx(
        (-3.3654832, 0.2054832), abs=1e-7)
    assert welch["paired_hint"]["looks_paired"] is True
    assert welch["paired_hint"]["correlation"] == pytest.approx(np.corrcoef(SLEEP_1, SLEEP_2)[0, 1])
    # Cohen's d by hand: mean difference over the pooled SD
    sp = math.sqrt((np.var(SLEEP_1, ddof=1) + np.var(SLEEP_2, ddof=1)) / 2)
    assert welch["cohens_d"] == pytest.approx((0.75 - 2.33) / sp)
    assert welch["cohens_d_ci_low"] < welch["cohens_d"] < welch["cohens_d_ci_high"]
    # with(sleep, t.test(extra[group == 1], extra[group == 2], paired = TRUE))
    paired = data(post(client, "/stats/paired-ttest", ds, col_a="drug1", col_b="drug2"))
    assert paired["t_stat"] == pytest.approx(-4.0621, abs=5e-5)
    assert paired["df"] == 9 and paired["p_value"] == pytest.approx(0.002833, abs=5e-7)
    assert paired["effect_kind"] == "cohens_dz"
    one_sided = data(post(client, "/stats/ttest", ds, col_a="drug1", col_b="drug2",
                          alternative="less"))
    assert one_sided["p_value"] == pytest.approx(0.07939 / 2, abs=5e-6)
    assert "is less than" in one_sided["hypothesis"]


def test_rank_tests_match_r(client, upload):
    # wilcox.test(x, y, alternative = "g"): W = 35, p-value = 0.1272
    x = [0.80, 0.83, 1.89, 1.04, 1.45, 1.38, 1.91, 1.64, 0.73, 1.46]
    y = [1.15, 0.88, 0.90, 0.74, 1.21]
    ds = upload(pd.DataFrame({"x": x, "y": y + [None] * 5}), "hollander")
    mw = data(post(client, "/stats/mannwhitney", ds, col_a="x", col_b="y", alternative="greater"))
    assert mw["u_stat"] == 35 and mw["p_value"] == pytest.approx(0.1272, abs=5e-5)
    assert mw["rank_biserial_r"] == pytest.approx(2 * 35 / 50 - 1)
    # wilcox.test(x, y, paired = TRUE, alternative = "greater"): V = 40, p-value = 0.01953
    x2 = [1.83, 0.50, 1.62, 2.48, 1.68, 1.88, 1.55, 3.06, 1.30]
    y2 = [0.878, 0.647, 0.598, 2.05, 1.06, 1.29, 1.06, 3.14, 1.29]
    ds2 = upload(pd.DataFrame({"x": x2, "y": y2}), "depression")
    w = data(post(client, "/stats/wilcoxon", ds2, col_a="x", col_b="y", alternative="greater"))
    assert w["w_plus"] == 40 and w["p_value"] == pytest.approx(0.01953, abs=5e-6)
    assert w["rank_biserial_r"] == pytest.approx((40 - 5) / 45)


def test_kruskal_matches_r_and_dunn_runs_on_it(client, upload):
    # kruskal.test(list(x, y, z)): chi-squared = 0.77143, df = 2, p-value = 0.68
    groups = {"x": [2.9, 3.0, 2.5, 2.6, 3.2], "y": [3.8, 2.7, 4.0, 2.4],
              "z": [2.8, 3.4, 3.7, 2.2, 2.0]}
    frame = pd.DataFrame([(g, v) for g, vs in groups.items() for v in vs], columns=["g", "v"])
    ds = upload(frame, "hollander kw")
    kw = data(post(client, "/stats/kruskal", ds, numeric_col="v", group_col="g"))
    assert kw["h_stat"] == pytest.approx(0.77143, abs=5e-6) and kw["df"] == 2
    assert kw["p_value"] == pytest.approx(0.68, abs=5e-3)
    assert kw["epsilon_squared"] == pytest.approx(0.77143 / 13, abs=1e-6)
    dunn = data(post(client, "/stats/dunn", ds, numeric_col="v", group_col="g"))
    assert len(dunn["comparisons"]) == 3
    assert all(r["p_value"] == 1.0 for r in dunn["comparisons"])


def test_chi_square_matches_r_and_shows_its_cells(client, upload):
    # M <- as.table(rbind(c(762, 327, 468), c(484, 239, 477))); chisq.test(M)
    counts = {("F", "Democrat"): 762, ("F", "Independent"): 327, ("F", "Republican"): 468,
              ("M", "Democrat"): 484, ("M", "Independent"): 239, ("M", "Republican"): 477}
    frame = pd.DataFrame([k for k, n in counts.items() for _ in range(n)],
                         columns=["gender", "party"])
    ds = upload(frame, "party")
    got = data(post(client, "/stats/chi2", ds, col_a="gender", col_b="party"))
    assert got["chi2_stat"] == pytest.approx(30.07, abs=5e-3) and got["dof"] == 2
    assert got["p_value"] == pytest.approx(2.954e-07, rel=5e-4)
    # Xsq$expected and Xsq$stdres as R prints them
    assert got["expected"][0] == pytest.approx([703.6714, 319.6453, 533.6834], abs=5e-5)
    assert got["adjusted_residuals"][0] == pytest.approx([4.5020535, 0.6994517, -5.3159455],
                                                        abs=5e-7)
    assert sum(got["row_pct"][0]) == pytest.approx(100)
    assert got["cells_below_5"] == 0 and got["fisher_exact"] is None
    assert got["cramers_v"] == pytest.approx(math.sqrt(30.07015 / 2757), abs=1e-5)


def test_dunnett_1955_example_and_the_pooled_posthocs(client, upload):
    # Dunnett (1955): blood counts under a control and two drugs
    control = [7.40, 8.50, 7.20, 8.24, 9.84, 8.32]
    drug_a = [9.76, 8.80, 7.68, 9.36]
    drug_b = [12.80, 9.68, 12.16, 9.20, 10.55]
    frame = pd.DataFrame([("control", v) for v in control] + [("A", v) for v in drug_a]
                         + [("B", v) for v in drug_b], columns=["drug", "count"])
    ds = upload(frame, "dunnett")
    got = data(post(client, "/stats/dunnett", ds, numeric_col="count", group_col="drug",
                    control_group="control"))
    by = {r["group_a"]: r for r in got["comparisons"]}
    # the pooled-variance t against the control, by hand
    groups = [control, drug_a, drug_b]
    df = sum(len(g) for g in groups) - 3
    s = math.sqrt(sum(np.var(g, ddof=1) * (len(g) - 1) for g in groups) / df)
    for name, g in (("A", drug_a), ("B", drug_b)):
        t = (np.mean(g) - np.mean(control)) / (s * math.sqrt(1 / len(g) + 1 / len(control)))
        assert by[name]["statistic"] == pytest.approx(t)
    # Dunnett's printed conclusion: B differs from the control at 1%, A does not at 5%
    assert by["B"]["p_value"] < 0.01 and by["A"]["p_value"] > 0.05
    sidak = data(post(client, "/stats/sidak", ds, numeric_col="count", group_col="drug"))
    pair = next(r for r in sidak["comparisons"] if {r["group_a"], r["group_b"]} == {"B", "control"})
    t = (np.mean(drug_b) - np.mean(control)) / (s * math.sqrt(1 / 5 + 1 / 6))
    raw = 2 * scipy.stats.t.sf(abs(t), df)
    assert abs(pair["statistic"]) == pytest.approx(abs(t))
    assert pair["p_value"] == pytest.approx(1 - (1 - raw) ** 3)


def test_games_howell_against_a_hand_computation(client, upload):
    groups = {"a": [4.1, 5.0, 6.2, 5.5, 4.8], "b": [7.9, 9.5, 6.0, 11.2, 8.8, 10.1],
              "c": [5.2, 5.4, 5.1, 5.6]}
    frame = pd.DataFrame([(g, v) for g, vs in groups.items() for v in vs], columns=["g", "v"])
    ds = upload(frame, "gh")
    got = data(post(client, "/stats/games-howell", ds, numeric_col="v", group_col="g"))
    row = next(r for r in got["comparisons"] if (r["group_a"], r["group_b"]) == ("a", "b"))
    a, b = np.array(groups["a"]), np.array(groups["b"])
    va, vb = a.var(ddof=1) / len(a), b.var(ddof=1) / len(b)
    t = (a.mean() - b.mean()) / math.sqrt(va + vb)
    df = (va + vb) ** 2 / (va ** 2 / (len(a) - 1) + vb ** 2 / (len(b) - 1))
    p = scipy.stats.studentized_range.sf(abs(t) * math.sqrt(2), 3, df)
    assert row["statistic"] == pytest.approx(t, rel=1e-6)
    assert row["df"] == pytest.approx(df, rel=1e-6)
    assert row["p_value"] == pytest.approx(p, rel=1e-4)


def test_welch_anova_replaces_the_classic_f_when_spreads_and_sizes_differ(client, upload):
    rng = np.random.default_rng(7)
    frame = pd.DataFrame({"g": ["a"] * 40 + ["b"] * 10 + ["c"] * 12,
                          "y": np.r_[rng.normal(0, 1, 40), rng.normal(1, 6, 10),
                                     rng.normal(0.5, 0.5, 12)]})
    ds = upload(frame, "uneven")
    got = data(post(client, "/stats/anova", ds, numeric_col="y", group_col="g"))
    assert got["test"] == "Welch's ANOVA"
    import pingouin
    ref = pingouin.welch_anova(data=frame, dv="y", between="g")
    assert got["f_stat"] == pytest.approx(float(ref["F"].iloc[0]), rel=1e-9)
    assert got["df_within"] == pytest.approx(float(ref["ddof2"].iloc[0]), rel=1e-9)
    assert got["p_value"] == pytest.approx(float(ref["p_unc"].iloc[0] if "p_unc" in ref
                                                 else ref["p-unc"].iloc[0]), rel=1e-6)
    # the effect sizes stay those of the classic table
    classic = scipy.stats.f_oneway(*[frame.y[frame.g == g] for g in "abc"])
    assert got["classic"]["f_stat"] == pytest.approx(classic.statistic)
    levene = data(post(client, "/stats/levene", ds, numeric_col="y", group_col="g"))
    ref_l = scipy.stats.levene(*[frame.y[frame.g == g] for g in "abc"], center="median")
    assert levene["w_stat"] == pytest.approx(ref_l.statistic)
    assert levene["p_value"] == pytest.approx(ref_l.pvalue) and levene["significant"] is True
    tukey = data(post(client, "/stats/tukey", ds, numeric_col="y", group_col="g"))
    ref_t = scipy.stats.tukey_hsd(*[frame.y[frame.g == g].to_numpy() for g in "abc"])
    assert tukey["comparisons"][0]["p_value"] == pytest.approx(ref_t.pvalue[0, 1])


def test_eta_squared_interval_comes_from_the_noncentral_f(client, upload):
    frame, _ = _nist("SiRstv.dat")
    rng = np.random.default_rng(3)
    frame = pd.DataFrame({"g": np.repeat(list("abcd"), 15),
                          "y": rng.normal(0, 1, 60) + np.repeat([0, 0.5, 1, 1.5], 15)})
    ds = upload(frame, "eta")
    got = data(post(client, "/stats/anova", ds, numeric_col="y", group_col="g"))
    f, d1, d2 = got["f_stat"], got["df_between"], got["df_within"]
    lam_lo = got["eta_squared_ci_low"] * 60 / (1 - got["eta_squared_ci_low"])
    lam_hi = got["eta_squared_ci_high"] * 60 / (1 - got["eta_squared_ci_high"])
    assert scipy.stats.ncf.cdf(f, d1, d2, lam_lo) == pytest.approx(0.975, abs=1e-6)
    assert scipy.stats.ncf.cdf(f, d1, d2, lam_hi) == pytest.approx(0.025, abs=1e-6)
    ss_b, ss_w = got["ss_between"], got["ss_within"]
    assert got["omega_squared"] == pytest.approx((ss_b - d1 * ss_w / d2) / (ss_b + ss_w + ss_w / d2))


@pytest.mark.parametrize("path,body,fragment", [
    ("/stats/anova", {"numeric_col": "y", "group_col": "g"}, "Each group needs at least 2 values; c has 1."),
    ("/stats/ttest", {"col_a": "y", "col_b": "y"}, "Choose two different variables"),
    ("/stats/ttest", {"col_a": "y", "col_b": "g"}, "does not hold numbers"),
    ("/stats/ttest", {"col_a": "y", "col_b": "nope"}, "no column named"),
    ("/stats/group-ttest", {"numeric_col": "y", "group_col": "g", "group_a": "a"}, "Choose Group A"),
])
def test_refusals_are_422_and_log_nothing(client, upload, path, body, fragment):
    ds = upload(pd.DataFrame({"g": ["a", "a", "b", "b", "c"], "y": [1.0, 2.0, 3.0, 5.0, 4.0]}), "tiny")
    reply = post(client, path, ds, **body)
    assert reply.status_code == 422 and fragment in reply.text
    assert client.get("/stats/log", params={"dataset_id": ds["id"]}).json()["data"]["runs"] == []


def _two_by_two(a, b, c, d):
    cells = [("yes", "ill", a), ("yes", "well", b), ("no", "ill", c), ("no", "well", d)]
    return pd.DataFrame([(e, o) for e, o, n in cells for _ in range(n)], columns=["exposed", "outcome"])


def test_epi2x2_measures_and_what_a_design_withholds(client, upload):
    # Newcombe (1998), example (a): 56/70 against 48/80, risk difference 0.2 with
    # the score-based interval (method 10) 0.0524 to 0.3339
    ds = upload(_two_by_two(56, 14, 48, 32), "newcombe")
    got = data(post(client, "/stats/epi2x2", ds, col_a="exposed", col_b="outcome",
                    exposed_value="yes", outcome_value="ill", design="cohort"))
    m = {x["name"]: x for x in got["measures"]}
    assert m["risk_difference"]["value"] == pytest.approx(0.2)
    assert (m["risk_difference"]["ci_low"], m["risk_difference"]["ci_high"]) == pytest.approx(
        (0.0524, 0.3339), abs=5e-5)
    assert m["odds_ratio"]["value"] == pytest.approx(56 * 32 / (14 * 48))
    assert m["risk_ratio"]["value"] == pytest.approx((56 / 70) / (48 / 80))
    assert m["number_needed_to_treat"]["value"] == pytest.approx(5.0)
    case_control = data(post(client, "/stats/epi2x2", ds, col_a="exposed", col_b="outcome",
                             exposed_value="yes", outcome_value="ill", design="case_control"))
    m = {x["name"]: x for x in case_control["measures"]}
    assert m["odds_ratio"]["value"] is not None
    assert m["risk_ratio"]["value"] is None and "case-control" in m["risk_ratio"]["withheld_reason"]


def test_no_risk_difference_means_no_number_needed_to_treat(client, upload):
    ds = upload(_two_by_two(10, 30, 5, 15), "even")
    got = data(post(client, "/stats/epi2x2", ds, col_a="exposed", col_b="outcome",
                    exposed_value="yes", outcome_value="ill", design="cohort"))
    nnt = next(x for x in got["measures"] if x["name"] == "number_needed_to_treat")
    assert nnt["value"] is None and "risk difference is 0" in nnt["withheld_reason"]
    chi = data(post(client, "/stats/chi2", ds, col_a="exposed", col_b="outcome"))
    assert chi["fisher_exact"]["p_value"] == pytest.approx(1.0)


def test_shapiro_switches_to_the_shape_above_five_thousand_values(client, upload):
    rng = np.random.default_rng(1)
    small = rng.exponential(1, 200)
    big = rng.normal(0, 1, 6000)
    ds = upload(pd.DataFrame({"big": big, "small": np.r_[small, [None] * 5800]}), "shapes")
    s = data(post(client, "/stats/shapiro", ds, column="small"))
    assert s["basis"] == "shapiro" and s["p_value"] == pytest.approx(scipy.stats.shapiro(small).pvalue)
    assert s["significant"] is True
    b = data(post(client, "/stats/shapiro", ds, column="big"))
    assert b["basis"] == "deviation size" and b["p_value"] is None
    assert b["skewness"] == pytest.approx(scipy.stats.skew(big, bias=False))
    assert b["significant"] is False


@pytest.mark.parametrize("a,b", [(True, False), ("true", "false")])
def test_two_groups_of_a_yes_no_column(client, upload, a, b):
    yes = [5.1, 6.0, 7.2, 6.6, 5.9]
    no = [4.0, 4.4, 3.9, 5.0, 4.2, 4.8]
    ds = upload(pd.DataFrame({"treated": [True] * 5 + [False] * 6, "y": yes + no}), f"yesno {a}")
    got = data(post(client, "/stats/group-ttest", ds, numeric_col="y", group_col="treated",
                    group_a=a, group_b=b))
    ref = scipy.stats.ttest_ind(yes, no, equal_var=False)
    assert got["t_stat"] == pytest.approx(ref.statistic) and got["n_a"] == 5
    mw = data(post(client, "/stats/mannwhitney-grouped", ds, numeric_col="y", group_col="treated",
                   group_a=a, group_b=b))
    assert mw["u_stat"] == scipy.stats.mannwhitneyu(yes, no).statistic


def test_dunn_against_a_hand_computation(client, upload):
    groups = {"a": [1.1, 2.3, 2.9, 3.5, 4.0, 2.2], "b": [5.5, 6.1, 7.4, 6.8, 5.9, 8.2],
              "c": [3.9, 4.8, 5.2, 4.1, 6.0, 4.4]}
    frame = pd.DataFrame([(g, v) for g, vs in groups.items() for v in vs], columns=["g", "v"])
    ds = upload(frame, "dunn")
    got = data(post(client, "/stats/dunn", ds, numeric_col="v", group_col="g"))
    ranks = scipy.stats.rankdata(frame.v)
    n = len(frame)
    mean_rank = {g: ranks[frame.g == g].mean() for g in groups}
    for row in got["comparisons"]:
        a, b = row["group_a"], row["group_b"]
        se = math.sqrt(n * (n + 1) / 12 * (1 / len(groups[a]) + 1 / len(groups[b])))
        z = (mean_rank[a] - mean_rank[b]) / se
        assert row["p_value"] == pytest.approx(min(1.0, 3 * 2 * scipy.stats.norm.sf(abs(z))))
        assert row["mean_rank_diff"] == pytest.approx(mean_rank[a] - mean_rank[b])


def _nct_cdf(t: float, df: float, nc: float) -> float:
    """The noncentral t's distribution function by integrating over the chi-square of
    its denominator: P(T <= t) = E[Phi(t * sqrt(V / df) - nc)], V ~ chi2(df). A route
    of its own, apart from scipy's `nct`."""
    from scipy import integrate
    chi = scipy.stats.chi2(df)
    lo, hi = chi.ppf(1e-12), chi.ppf(1 - 1e-12)
    value, _ = integrate.quad(lambda v: scipy.stats.norm.cdf(t * math.sqrt(v / df) - nc) * chi.pdf(v),
                              lo, hi, limit=400, epsabs=1e-13)
    return value


def test_cohens_d_interval_has_both_ends_for_groups_far_apart(client, iris_dataset):
    """Setosa and versicolor petals differ by about eight standard deviations: both ends
    of d's interval exist, and each end's noncentrality leaves 2.5% in its tail."""
    got = data(post(client, "/stats/group-ttest", iris_dataset, numeric_col="petal length (cm)",
                    group_col="species", group_a="setosa", group_b="versicolor"))
    n_a, n_b = got["n_a"], got["n_b"]
    scale = math.sqrt(1 / n_a + 1 / n_b)
    assert got["cohens_d"] == pytest.approx(-7.90, abs=0.01)
    low, high = got["cohens_d_ci_low"], got["cohens_d_ci_high"]
    assert low is not None and high is not None and low < got["cohens_d"] < high
    t = got["cohens_d"] / scale
    assert _nct_cdf(t, n_a + n_b - 2, low / scale) == pytest.approx(0.975, abs=1e-6)
    assert _nct_cdf(t, n_a + n_b - 2, high / scale) == pytest.approx(0.025, abs=1e-6)
    # Hedges and Olkin's normal approximation lands close by
    se = math.sqrt(1 / n_a + 1 / n_b + got["cohens_d"] ** 2 / (2 * (n_a + n_b)))
    assert (low, high) == pytest.approx((got["cohens_d"] - 1.96 * se, got["cohens_d"] + 1.96 * se),
                                        abs=0.15)


def test_tukey_reports_the_studentized_range_and_its_df(client, iris_dataset):
    from kit import shipped
    from statsmodels.stats.multicomp import pairwise_tukeyhsd
    frame = shipped.frame("iris")
    got = data(post(client, "/stats/tukey", iris_dataset, numeric_col="sepal width (cm)",
                    group_col="species"))
    ref = pairwise_tukeyhsd(frame["sepal width (cm)"], frame["species"])
    names = list(ref.groupsunique)
    pairs = [(names[i], names[j]) for i in range(len(names)) for j in range(i + 1, len(names))]
    assert got["statistic_name"] == "q"
    for (a, b), diff, se, p in zip(pairs, ref.meandiffs, ref.std_pairs, ref.pvalues, strict=True):
        row = next(r for r in got["comparisons"] if {r["group_a"], r["group_b"]} == {a, b})
        assert abs(row["mean_diff"]) == pytest.approx(abs(diff))
        assert row["statistic"] == pytest.approx(abs(diff) / se)
        assert row["statistic"] != pytest.approx(abs(row["mean_diff"]))
        assert row["df"] == ref.df_total == 147
        assert row["p_value"] == pytest.approx(p, abs=1e-3)


def test_group_sums_in_the_engine_agree_with_scipy_on_the_rows(client, upload):
    """ANOVA, Brown-Forsythe's Levene test and Welch's t, computed from group sums and
    medians in DuckDB, give scipy's figures on the same rows to 1e-9 (values far from
    zero, groups of different sizes and spreads, empty cells)."""
    rng = np.random.default_rng(59)
    g = rng.choice(["north", "south", "east", "west", "hub"], size=700)
    spread = pd.Series(g).map({"north": 1.0, "south": 2.0, "east": 0.5, "west": 1.5, "hub": 1.0})
    y = 5e4 + pd.Series(g).map({"north": 0.0, "south": 0.3, "east": -0.2, "west": 0.1,
                                "hub": 0.0}) + rng.standard_t(5, size=700) * spread
    frame = pd.DataFrame({"g": g, "y": y})
    frame.loc[[4, 77, 300], "y"] = np.nan
    frame.loc[[9, 500], "g"] = None
    ds = upload(frame, "engine_groups")
    kept = frame.dropna()
    by = [kept.y[kept.g == level].to_numpy() for level in sorted(set(kept.g))]
    got = data(post(client, "/stats/anova", ds, numeric_col="y", group_col="g"))
    ref = scipy.stats.f_oneway(*by)
    assert got["classic"]["f_stat"] == pytest.approx(ref.statistic, rel=1e-9)
    assert got["classic"]["p_value"] == pytest.approx(ref.pvalue, rel=1e-9)
    assert got["n_total"] == len(kept)
    levene = scipy.stats.levene(*by, center="median")
    assert got["levene"]["w_stat"] == pytest.approx(levene.statistic, rel=1e-9)
    assert got["levene"]["p_value"] == pytest.approx(levene.pvalue, rel=1e-9)
    for level, values in zip(sorted(set(kept.g)), by, strict=True):
        assert got["group_means"][level] == pytest.approx(values.mean(), rel=1e-12)
        assert got["group_sds"][level] == pytest.approx(values.std(ddof=1), rel=1e-9)
    welch = data(post(client, "/stats/group-ttest", ds, numeric_col="y", group_col="g",
                      group_a="south", group_b="east"))
    ref = scipy.stats.ttest_ind(kept.y[kept.g == "south"], kept.y[kept.g == "east"],
                                equal_var=False)
    assert welch["t_stat"] == pytest.approx(ref.statistic, rel=1e-9)
    assert welch["p_value"] == pytest.approx(ref.pvalue, rel=1e-9)
    assert welch["df"] == pytest.approx(ref.df, rel=1e-9)
    # two columns, each over the rows where it is filled
    pair = pd.DataFrame({"a": 1e3 + rng.normal(0, 1, 300), "b": 1e3 + rng.normal(0.2, 2, 300)})
    pair.loc[[1, 2, 3], "a"] = np.nan
    pair.loc[[10, 20], "b"] = np.nan
    ds = upload(pair, "engine_pair")
    got = data(post(client, "/stats/ttest", ds, col_a="a", col_b="b"))
    ref = scipy.stats.ttest_ind(pair.a.dropna(), pair.b.dropna(), equal_var=False)
    assert got["t_stat"] == pytest.approx(ref.statistic, rel=1e-9)
    assert got["p_value"] == pytest.approx(ref.pvalue, rel=1e-9)
    assert (got["n_a"], got["n_b"]) == (297, 298)

"""Reliability, correlation, agreement, power, rates and the log adjustment against
published references: Shrout & Fleiss's (1979) six ICCs, R's printed cor.test,
power.t.test, pwr and p.adjust results, Cohen's (1988) tables, and Garwood's limits as
tabulated; alpha's Feldt interval against a second implementation; omega against a
seeded one-factor model with known loadings."""

from __future__ import annotations

import math

import numpy as np
import pandas as pd
import pytest

# The tests only read what each imports: they share one application.
pytestmark = pytest.mark.shared_app

# Shrout & Fleiss (1979), Table 2: six targets rated by four judges.
SF = [[9, 2, 5, 8], [6, 1, 3, 2], [8, 4, 6, 8], [7, 1, 2, 6], [10, 5, 6, 9], [6, 2, 4, 7]]
# Their Table 4, to two decimals.
SF_ICC = {"ICC(1,1)": 0.17, "ICC(A,1)": 0.29, "ICC(C,1)": 0.71, "ICC(1,k)": 0.44,
          "ICC(A,k)": 0.62, "ICC(C,k)": 0.91}

# R's ?cor.test example (Hollander & Wolfe).
HW_X = [44.4, 45.9, 41.9, 53.3, 44.7, 44.1, 50.7, 45.2, 60.1]
HW_Y = [2.6, 3.1, 2.5, 5.0, 3.6, 4.0, 5.2, 2.8, 3.8]


def post(client, path, dataset, **body):
    return client.post(path, json={"dataset_name": dataset["display_name"],
                                   "dataset_id": dataset["id"], **body})


def data(reply):
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def test_icc_matches_shrout_and_fleiss_and_alpha_equals_consistency_icc(client, upload):
    ds = upload(pd.DataFrame(SF, columns=["j1", "j2", "j3", "j4"]), "judges")
    got = data(post(client, "/stats/icc", ds, item_cols=["j1", "j2", "j3", "j4"]))
    forms = {m["model"]: m["icc"] for m in got["models"]}
    for kind, published in SF_ICC.items():
        assert round(forms[kind], 2) == published, kind
    assert got["icc"] == pytest.approx(forms["ICC(A,1)"]) and got["icc_form"] == "ICC(A,1)"
    assert got["n_subjects"] == 6 and got["k_raters"] == 4 and got["bland_altman"] is None
    assert got["mdc95"] == pytest.approx(1.959964 * math.sqrt(2) * got["sem"])
    rel = data(post(client, "/stats/reliability", ds, item_cols=["j1", "j2", "j3", "j4"]))
    assert rel["alpha"] == pytest.approx(forms["ICC(C,k)"], abs=1e-12)
    assert rel["alpha_ci"] == pytest.approx(feldt_by_pingouin(SF), abs=5e-4)


def feldt_by_pingouin(rows):
    """Feldt's interval by another route: the statistics package's own, which prints it
    to three decimals."""
    import pingouin

    _, ci = pingouin.cronbach_alpha(pd.DataFrame(rows, dtype=float), ci=0.95)
    return [float(ci[0]), float(ci[1])]


def test_bland_altman_for_two_columns(client, upload):
    a = np.array([10.0, 12.0, 11.5, 14.0, 9.0, 13.0])
    b = np.array([10.5, 11.0, 12.5, 13.0, 9.5, 12.0])
    ds = upload(pd.DataFrame({"a": a, "b": b}), "two methods")
    ba = data(post(client, "/stats/icc", ds, item_cols=["a", "b"]))["bland_altman"]
    d = a - b
    assert ba["bias"] == pytest.approx(d.mean())
    assert ba["lower"] == pytest.approx(d.mean() - 1.959964 * d.std(ddof=1), rel=1e-6)
    assert ba["n_pairs"] == 6
    pts = ba["points"]
    assert pts["means"] == pytest.approx(((a + b) / 2).tolist())
    assert pts["diffs"] == pytest.approx(d.tolist())
    assert not pts["sampled"] and pts["note"] is None


def test_bland_altman_plot_is_a_repeatable_sample_of_real_pairs_above_its_bound(client, upload):
    rng = np.random.default_rng(3)
    n = 4_500
    a = np.round(rng.normal(50, 10, size=n), 3)
    b = np.round(a + rng.normal(1, 2, size=n), 3)
    b[:10] = np.nan  # rows without both are not pairs
    ds = upload(pd.DataFrame({"a": a, "b": b}), "many pairs")
    first = data(post(client, "/stats/icc", ds, item_cols=["a", "b"]))["bland_altman"]
    again = data(post(client, "/stats/icc", ds, item_cols=["a", "b"]))["bland_altman"]
    pts = first["points"]
    assert pts["sampled"] and pts["n_shown"] == 3_000 and pts["n_total"] == n - 10
    assert "3,000 of the 4,490 pairs" in pts["note"]
    assert pts["means"] == again["points"]["means"]
    real = {(round((x + y) / 2, 6), round(x - y, 6)) for x, y in zip(a[10:], b[10:], strict=True)}
    assert {(round(m, 6), round(d, 6)) for m, d in zip(pts["means"], pts["diffs"], strict=True)} <= real
    d = a[10:] - b[10:]
    assert first["bias"] == pytest.approx(d.mean()) and first["n_pairs"] == n - 10


def test_reliability_finds_the_reversed_item_and_reverses_about_the_stated_range(client, upload):
    rng = np.random.default_rng(7)
    trait = rng.normal(size=400)
    items = {f"q{i}": np.clip(np.round(3 + trait + rng.normal(scale=0.8, size=400)), 1, 5)
             for i in range(1, 5)}
    items["q5"] = 6 - items["q4"] + np.clip(np.round(rng.normal(scale=0.3, size=400)), -1, 1)
    items["q5"] = np.clip(items["q5"], 1, 5)
    ds = upload(pd.DataFrame(items), "scale")
    cols = ["q1", "q2", "q3", "q4", "q5"]
    first = data(post(client, "/stats/reliability", ds, item_cols=cols))
    assert first["negative_items"] == ["q5"]
    assert first["alpha_ci"] == pytest.approx(
        feldt_by_pingouin(np.column_stack([items[c] for c in cols])), abs=5e-4)
    flipped = np.column_stack([items[c] for c in cols])
    flipped[:, 4] = 6 - flipped[:, 4]
    k = 5
    by_hand = k / (k - 1) * (1 - flipped.var(axis=0, ddof=1).sum() / flipped.sum(1).var(ddof=1))
    again = data(post(client, "/stats/reliability", ds, item_cols=cols, reverse_cols=["q5"],
                      scale_min=1, scale_max=5))
    assert again["alpha"] == pytest.approx(by_hand)
    assert again["original"]["alpha"] == pytest.approx(first["alpha"])
    assert again["ranges"][0]["basis"] == "the range you stated"
    assert again["alpha"] > first["alpha"] and again["negative_items"] == []
    table = {r["item"]: r for r in first["items"]}
    rest = np.column_stack([items[c] for c in cols if c != "q1"]).sum(1)
    assert table["q1"]["item_rest_r"] == pytest.approx(np.corrcoef(items["q1"], rest)[0, 1])


# Four 1-5 items on which reversing the most opposed item (q2) and then the next (q3)
# leaves q2 opposed to a rest that now holds q3 reversed.
STILL = {"q1": [3, 2, 2, 3, 4, 2, 4, 4, 5, 4], "q2": [1, 4, 4, 2, 3, 3, 2, 2, 3, 3],
         "q3": [5, 3, 1, 3, 3, 3, 3, 5, 1, 2], "q4": [1, 1, 3, 4, 3, 3, 5, 3, 5, 3]}


def test_reliability_names_items_that_still_disagree_after_the_search(client, upload):
    ds = upload(pd.DataFrame(STILL), "still")
    cols = list(STILL)
    first = data(post(client, "/stats/reliability", ds, item_cols=cols))
    assert first["negative_items"] == ["q2", "q3"]
    # By another route: pandas on the items with the found ones reversed about 1-5.
    frame = pd.DataFrame(STILL).astype(float)
    for c in first["negative_items"]:
        frame[c] = 6 - frame[c]
    rest_r = {c: frame[c].corr(frame.drop(columns=c).sum(axis=1)) for c in cols}
    assert first["still_disagree"] == [c for c in cols if rest_r[c] < 0] == ["q2"]
    assert first["reverse_steps"][-1]["alpha"] == pytest.approx(
        4 / 3 * (1 - frame.var().sum() / frame.sum(axis=1).var()))
    # A scale with nothing opposed has nothing left to judge.
    plain = data(post(client, "/stats/reliability", ds, item_cols=["q1", "q4"]))
    assert plain["negative_items"] == [] and plain["still_disagree"] == []


@pytest.mark.parametrize("body,code", [
    ({"item_cols": ["a", "b"], "reverse_cols": ["c"]}, "reverse_not_item"),
    ({"item_cols": ["a", "b"], "reverse_cols": ["a"], "scale_min": 5, "scale_max": 1}, "bad_range"),
    ({"item_cols": ["a", "b"], "reverse_cols": ["a"], "scale_min": 1, "scale_max": 2},
     "outside_range"),
    ({"item_cols": ["a", "a"]}, "duplicate_column"),
    ({"item_cols": ["a", "t"]}, "column_not_numeric"),
])
def test_reliability_refusals(client, upload, body, code):
    ds = upload(pd.DataFrame({"a": [1, 2, 3, 4, 5], "b": [2, 2, 3, 5, 4], "c": [1, 1, 2, 2, 3],
                              "t": list("vwxyz")}), "small")
    reply = post(client, "/stats/reliability", ds, **body)
    assert reply.status_code == 422 and code in reply.text


def test_omega_recovers_a_known_one_factor_model():
    from orven_backend.analysis.stats.measurement import omega_total

    rng = np.random.default_rng(11)
    lam = np.array([0.8, 0.7, 0.6, 0.5])
    f = rng.normal(size=(40_000, 1))
    x = f * lam + rng.normal(size=(40_000, 4)) * np.sqrt(1 - lam ** 2)
    truth = lam.sum() ** 2 / (lam.sum() ** 2 + (1 - lam ** 2).sum())
    got, refused = omega_total(x)
    assert refused is None and got == pytest.approx(truth, abs=0.005)
    assert omega_total(x[:, :2]) == (None, "Omega needs at least 3 items.")


def test_correlation_matches_r_cor_test_and_uses_pairwise_rows(client, upload):
    extra = [1.0, None, 3.0, 2.0, 5.0, 4.0, None, 8.0, 7.0]
    ds = upload(pd.DataFrame({"x": HW_X, "y": HW_Y, "z": extra}), "hollander")
    got = data(post(client, "/stats/correlate", ds, columns=["x", "y", "z"]))
    xy = next(p for p in got["pairs"] if {p["a"], p["b"]} == {"x", "y"})
    # R: t = 1.8411, df = 7, p-value = 0.1082; 95 percent CI -0.1497426 0.8955795;
    # cor 0.5711816.
    assert xy["r"] == pytest.approx(0.5711816, abs=1e-7)
    assert xy["p"] == pytest.approx(0.1082, abs=1e-4)
    assert xy["ci"] == pytest.approx([-0.1497426, 0.8955795], abs=1e-7)
    xz = next(p for p in got["pairs"] if {p["a"], p["b"]} == {"x", "z"})
    assert xz["n"] == 7
    ps = np.array([p["p"] for p in got["pairs"]])
    order = np.argsort(ps)
    bh = np.minimum.accumulate((ps[order] * len(ps) / np.arange(1, len(ps) + 1))[::-1])[::-1]
    assert [got["pairs"][i]["p_adjusted"] for i in order] == pytest.approx(np.minimum(bh, 1))
    complete = data(post(client, "/stats/correlate", ds, columns=["x", "y"]))["pairs"][0]
    assert complete["r"] == pytest.approx(0.5711816, abs=1e-7)
    assert complete["p"] == pytest.approx(0.1082, abs=1e-4)
    rho = data(post(client, "/stats/correlate", ds, columns=["x", "y"], method="spearman"))
    assert rho["pairs"][0]["r"] == pytest.approx(0.6)  # R: rho 0.6


def test_pearson_counted_in_the_store_matches_scipy_on_every_pair(client, upload):
    from scipy import stats

    rng = np.random.default_rng(11)
    n = 400
    f = rng.normal(size=n)
    frame = pd.DataFrame({f"v{i}": f * (0.2 * i) + rng.normal(size=n) for i in range(5)})
    for i, c in enumerate(frame.columns):
        frame.loc[rng.choice(n, 20 * (i + 1), replace=False), c] = np.nan
    frame["flat"] = 3.0
    ds = upload(frame, "pairs")
    got = data(post(client, "/stats/correlate", ds, columns=list(frame.columns)))
    for p in got["pairs"]:
        if "flat" in (p["a"], p["b"]):
            assert p["r"] is None and p["reason"]
            continue
        both = frame[[p["a"], p["b"]]].dropna()
        want = stats.pearsonr(both[p["a"]], both[p["b"]])
        assert p["n"] == len(both)
        assert p["r"] == pytest.approx(want.statistic, abs=1e-10)
        assert p["p"] == pytest.approx(want.pvalue, rel=1e-6, abs=1e-300)
    v0 = next(v for v in got["variables"] if v["column"] == "v0")
    assert (v0["n"], v0["mean"], v0["sd"]) == (
        frame.v0.count(), pytest.approx(frame.v0.mean()), pytest.approx(frame.v0.std()))


@pytest.mark.parametrize("body,key,expected,tol", [
    # R: power.t.test(n = 20, delta = 1) -> power = 0.8689528
    ({"test_type": "two_sample_ttest", "n": 20, "effect_size": 1}, "achieved_power", 0.8689528, 1e-6),
    # R: power.t.test(power = .90, delta = 1) -> n = 22.02110
    ({"test_type": "two_sample_ttest", "power": 0.9, "effect_size": 1}, "n_per_group_exact",
     22.02110, 1e-4),
    ({"test_type": "two_sample_ttest", "power": 0.9, "effect_size": 1}, "n_per_group", 23, 0),
    # R: power.t.test(n = 20, delta = 1, type = "paired") -> power = 0.9885913
    ({"test_type": "paired_ttest", "n": 20, "effect_size": 1}, "achieved_power", 0.9885913, 1e-6),
    # R pwr: pwr.anova.test(f = 0.28, k = 4, power = 0.80) -> n = 35.75789 per group
    ({"test_type": "anova", "power": 0.8, "effect_size": 0.28, "k_groups": 4},
     "n_per_group_exact", 35.75789, 1e-3),
    # Cohen (1988), Table 3.4.1: r = .30, two-tailed alpha .05, power .80 -> n = 85
    ({"test_type": "correlation", "power": 0.8, "effect_size": 0.3}, "n_per_group", 85, 0),
    # Cohen (1988), Table 2.4.1: d = .50, two-tailed alpha .05, power .80 -> n = 64
    ({"test_type": "two_sample_ttest", "power": 0.8, "effect_size": 0.5}, "n_per_group", 64, 0),
])
def test_power_matches_published_values(client, accepted, body, key, expected, tol):
    got = data(client.post("/stats/power", json=body))
    if isinstance(expected, str) or tol == 0:
        assert got[key] == expected
    else:
        assert got[key] == pytest.approx(expected, abs=tol)
    assert got["interpretation"]


def test_power_for_two_proportions_matches_the_normal_formula():
    from scipy.stats import norm

    from orven_backend.analysis.stats.planning import power

    got = power("proportions", 0.05, None, None, 80, None, 0.65, 0.45)
    h, c = got["effect_size"], norm.ppf(0.975)
    by_hand = norm.cdf(h * math.sqrt(40) - c) + norm.cdf(-h * math.sqrt(40) - c)
    assert got["achieved_power"] == pytest.approx(by_hand, abs=1e-12)
    assert got["effect_size"] == pytest.approx(2 * math.asin(math.sqrt(0.65))
                                               - 2 * math.asin(math.sqrt(0.45)))


@pytest.mark.parametrize("body", [
    {"test_type": "two_sample_ttest", "effect_size": 0.5},
    {"test_type": "two_sample_ttest", "effect_size": 0.5, "n": 10, "power": 0.8},
    {"test_type": "anova", "effect_size": 0.25, "power": 0.8},
    {"test_type": "proportions", "n": 10, "p1": 0.3, "p2": 0.3},
    {"test_type": "correlation", "n": 10, "effect_size": 1.2},
    {"test_type": "nonsense", "n": 10, "effect_size": 0.5},
])
def test_power_refusals(client, accepted, body):
    assert client.post("/stats/power", json=body).status_code == 422


@pytest.mark.parametrize("count,low,high", [
    # Exact Poisson 95% limits as tabulated (e.g. Ulm 1990).
    (0, 0.0, 3.689), (1, 0.0253, 5.572), (5, 1.624, 11.668), (10, 4.795, 18.390),
])
def test_garwood_limits_match_the_published_table(count, low, high):
    from orven_backend.analysis.stats.planning import garwood

    lo, hi = garwood(count)
    assert lo == pytest.approx(low, abs=6e-4) and hi == pytest.approx(high, abs=6e-4)


def test_crude_rate_route(client, upload):
    ds = upload(pd.DataFrame({"cases": [3, 2, None], "pop": [1000, 1500, 700]}), "rates")
    got = data(post(client, "/stats/epi-rate", ds, count_col="cases", population_col="pop",
                    per=1000))
    assert got["rate"] == pytest.approx(5 / 2500 * 1000)
    assert got["ci"] == pytest.approx([1.624 / 2.5, 11.668 / 2.5], abs=1e-3)
    assert post(client, "/stats/epi-rate", ds, count_col="cases",
                population_col="cases").status_code == 422


def test_log_adjustment_matches_r_p_adjust(client, upload):
    # R: p.adjust(c(0.01, 0.04, 0.03, 0.005), "holm") -> 0.030 0.060 0.060 0.020
    #    p.adjust(c(0.01, 0.04, 0.03, 0.005), "BH")   -> 0.020 0.040 0.040 0.020
    rng = np.random.default_rng(3)
    base = rng.normal(size=30)
    ds = upload(pd.DataFrame({"a": base + rng.normal(size=30), "b": base + rng.normal(size=30),
                              "c": rng.normal(size=30)}), "log")
    run_ids = [data(post(client, "/stats/icc", ds, item_cols=cols))["_orven_stats_run_ref"]["id"]
               for cols in (["a", "b"], ["a", "c"], ["b", "c"])]
    run_ids.append(data(post(client, "/stats/correlate", ds, columns=["a", "b"]))
                   ["_orven_stats_run_ref"]["id"])
    from orven_backend.analysis.stats.planning import adjust

    assert adjust([0.01, 0.04, 0.03, 0.005], "holm") == pytest.approx([0.03, 0.06, 0.06, 0.02])
    assert adjust([0.01, 0.04, 0.03, 0.005], "bh") == pytest.approx([0.02, 0.04, 0.04, 0.02])
    got = data(client.post("/stats/log/adjust", json={"dataset_id": ds["id"], "run_ids": run_ids,
                                                      "method": "holm"}))
    assert got["method"] == "holm" and "1 run(s) without a p value" in got["note"]
    ps = [r["p_value"] for r in got["runs"]]
    assert [r["p_adjusted"] for r in got["runs"]] == pytest.approx(adjust(ps, "holm"))
    bad = client.post("/stats/log/adjust", json={"dataset_id": ds["id"], "run_ids": ["nope"]})
    assert bad.status_code == 422

"""The factor ranking's coefficients against references computed here by another
route (scipy, numpy, the partial-correlation formula), multiple testing against the
worked example of Benjamini and Hochberg (1995), weighted eta and V against hand sums,
and the refusals of bad requests."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from scipy import stats

from orven_backend.analysis import factors as coef
from orven_backend.store import datasets
from orven_backend.store.datasets import agreements, scopes

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app


def _frame(n: int = 400, seed: int = 3) -> pd.DataFrame:
    rng = np.random.default_rng(seed)
    age = rng.normal(40, 10, n)
    dose = rng.normal(0, 1, n) + 0.05 * age
    outcome = 1.5 * dose + 0.08 * age + rng.normal(0, 1, n)
    return pd.DataFrame({
        "outcome": outcome, "dose": dose, "age": age, "noise": rng.normal(0, 1, n),
        "twin": outcome * 2 + rng.normal(0, 0.01, n),
        "wt": rng.uniform(0.5, 2.0, n), "row_no": np.arange(1, n + 1),
        "grade": rng.integers(1, 6, n), "ward": rng.choice(["a", "b", "c"], n)})


def _rank(client, dataset, target="outcome", status=200, **options):
    reply = client.post("/factors/rank", json={"dataset_id": dataset["id"],
                                               "target_column": target, **options})
    assert reply.status_code == status, reply.text
    return reply.json()["data"] if status == 200 else reply.json()


def test_pearson_ci_partial_and_rank_methods_match_references(client, upload):
    frame = _frame()
    dataset = upload(frame, "trial")
    by = {c["name"]: c for c in _rank(client, dataset)["columns"]}
    ref = stats.pearsonr(frame["outcome"], frame["dose"])
    ci = ref.confidence_interval(0.95)
    assert by["dose"]["pearson_corr"] == pytest.approx(ref.statistic, abs=1e-9)
    assert (by["dose"]["ci_low"], by["dose"]["ci_high"]) == pytest.approx((ci.low, ci.high), abs=1e-6)
    for method, fn in [("spearman", stats.spearmanr),
                       ("kendall", lambda a, b: stats.kendalltau(a, b, variant="b"))]:
        got = {c["name"]: c for c in _rank(client, dataset, method=method)["columns"]}
        assert got["noise"]["pearson_corr"] == pytest.approx(fn(frame["outcome"], frame["noise"]).statistic)
    # Partial r by the textbook formula from the three pairwise correlations.
    r = frame[["outcome", "dose", "age"]].corr()
    expected = ((r.loc["outcome", "dose"] - r.loc["outcome", "age"] * r.loc["dose", "age"])
                / np.sqrt((1 - r.loc["outcome", "age"] ** 2) * (1 - r.loc["dose", "age"] ** 2)))
    controlled = _rank(client, dataset, control_column="age")
    got = {c["name"]: c for c in controlled["columns"]}
    assert "age" not in got and controlled["control_column"] == "age"
    assert got["dose"]["partial_corr"] == pytest.approx(expected, abs=1e-9)
    assert got["dose"]["partial_ci_low"] < expected < got["dose"]["partial_ci_high"]


def test_notes_left_out_lists_and_adjusted_p(client, upload):
    frame = _frame()
    dataset = upload(frame, "trial")
    found = _rank(client, dataset)
    by = {c["name"]: c for c in found["columns"]}
    assert found["hidden_sequential_index_columns"] == ["row_no"]
    assert by["twin"]["leakage_restates"] and "restate" in by["twin"]["leakage_note"]
    assert by["grade"]["level_question"] and by["grade"]["int_code_note"]
    assert by["ward"]["measure"] == "eta" and by["ward"]["ci_low"] is None
    raw = [stats.pearsonr(frame["outcome"], frame[c]).pvalue for c in ("dose", "noise")]
    assert all(by[c]["p_adjusted"] >= p for c, p in zip(("dose", "noise"), raw, strict=True))
    assert by["dose"]["p_adjusted"] < 0.001 and 0 <= by["noise"]["mutual_info"]
    assert found["target_encoding"]["direction_ok"] is True
    assert found["_cache"] == {"quality": "exhaustive", "exhaustive_pending": False}


def test_benjamini_hochberg_worked_example():
    # The fifteen p-values of Benjamini and Hochberg (1995), section 4: at q = 0.05
    # the procedure rejects the four smallest.
    p = [0.0001, 0.0004, 0.0019, 0.0095, 0.0201, 0.0278, 0.0298, 0.0344, 0.0459,
         0.3240, 0.4262, 0.5719, 0.6528, 0.7590, 1.0000]
    adjusted = coef.bh_adjust([*p, None])
    assert adjusted[-1] is None
    assert [q < 0.05 for q in adjusted[:-1]] == [True] * 4 + [False] * 11
    assert adjusted[3] == pytest.approx(0.0095 * 15 / 4)


@pytest.mark.parametrize("table, unreliable", [
    ([[30, 10], [12, 28]], False),
    ([[30, 1, 2], [28, 2, 1]], True),       # most expected counts of the rare columns below 5
])
def test_cramers_v_flags_sparse_tables(table, unreliable):
    found = coef.cramers_v(table)
    assert found["unreliable"] is unreliable
    assert found["p"] == pytest.approx(stats.chi2_contingency(np.array(table), correction=False).pvalue)


def test_weighted_pearson_uses_the_declared_weight(client, upload, store):
    frame = _frame()
    dataset = upload(frame, "trial")
    agreements.update(store, datasets.get(store, dataset["id"]), {"weight_column": "wt"})
    found = _rank(client, dataset)
    by = {c["name"]: c for c in found["columns"]}
    cov = np.cov(frame["outcome"], frame["dose"], aweights=frame["wt"])
    assert found["weight_column"] == "wt" and by["dose"]["weighted"]
    assert by["dose"]["pearson_corr"] == pytest.approx(cov[0, 1] / np.sqrt(cov[0, 0] * cov[1, 1]))


def _hand_eta(y, groups, w):
    """Weighted eta by hand: the weighted between-groups share of the total sum of squares."""
    grand = np.sum(w * y) / w.sum()
    ssb = 0.0
    for g in np.unique(groups):
        k = groups == g
        ssb += w[k].sum() * (np.sum(w[k] * y[k]) / w[k].sum() - grand) ** 2
    return np.sqrt(ssb / np.sum(w * (y - grand) ** 2))


def test_eta_of_a_number_against_a_category_outcome_is_the_anova_eta(client, iris_dataset):
    """Eta is the square root of the one-way ANOVA's between-groups share of the total sum
    of squares (statsmodels' ANOVA table here), not its small-sample corrected form."""
    import statsmodels.formula.api as smf
    from kit import shipped
    from statsmodels.stats.anova import anova_lm
    frame = shipped.frame("iris").rename(columns=lambda c: c.replace(" (cm)", "").replace(" ", "_"))
    table = anova_lm(smf.ols("petal_width ~ C(species)", data=frame).fit())
    expected = np.sqrt(table["sum_sq"].iloc[0] / table["sum_sq"].sum())
    assert round(expected, 5) == 0.96379
    by = {c["name"]: c for c in _rank(client, iris_dataset, "species")["columns"]}
    got = by["petal width (cm)"]
    assert got["measure"] == "eta" and got["pearson_corr"] == pytest.approx(expected, abs=1e-12)
    # The same measure with the roles turned: the outcome a number, the input a category.
    turned = {c["name"]: c for c in _rank(client, iris_dataset, "petal width (cm)")["columns"]}
    assert turned["species"]["pearson_corr"] == pytest.approx(expected, abs=1e-12)


def _hand_v(a, b, w):
    """Bias-corrected Cramér's V (Bergsma) of the weighted table by hand."""
    n = len(w)
    obs = pd.crosstab(a, b, values=w * n / w.sum(), aggfunc="sum").fillna(0).to_numpy()
    expected = np.outer(obs.sum(axis=1), obs.sum(axis=0)) / n
    phi2 = np.sum((obs - expected) ** 2 / expected) / n
    r, c = obs.shape
    phi2c = max(0.0, phi2 - (r - 1) * (c - 1) / (n - 1))
    rc, cc = r - (r - 1) ** 2 / (n - 1), c - (c - 1) ** 2 / (n - 1)
    return np.sqrt(phi2c / min(rc - 1, cc - 1))


def test_weighted_eta_and_v_use_the_declared_weight_but_their_p_does_not(client, upload, store):
    frame = _frame()
    rng = np.random.default_rng(9)
    frame["shift"] = np.where((frame["ward"] == "a") & (rng.uniform(size=len(frame)) < 0.6),
                              "night", rng.choice(["day", "night", "late"], len(frame)))
    frame["wt"] = np.where(frame["ward"] == "a", 3.0, 1.0) * rng.uniform(0.5, 2.0, len(frame))
    frame["outcome"] += np.where(frame["ward"] == "b", 0.4, 0.0)
    dataset = upload(frame, "weighted")
    plain_eta = {c["name"]: c for c in _rank(client, dataset)["columns"]}["ward"]
    agreements.update(store, datasets.get(store, dataset["id"]), {"weight_column": "wt"})
    eta = {c["name"]: c for c in _rank(client, dataset)["columns"]}["ward"]
    w = frame["wt"].to_numpy()
    assert eta["weighted"] and eta["measure"] == "eta"
    assert eta["pearson_corr"] == pytest.approx(
        _hand_eta(frame["outcome"].to_numpy(), frame["ward"].to_numpy(), w), abs=1e-9)
    assert eta["pearson_corr"] != pytest.approx(plain_eta["pearson_corr"], abs=1e-6)
    assert eta["p_adjusted"] == pytest.approx(plain_eta["p_adjusted"])
    by = {c["name"]: c for c in _rank(client, dataset, "ward")["columns"]}
    assert by["shift"]["measure"] == "cramers_v" and by["shift"]["weighted"]
    assert by["shift"]["pearson_corr"] == pytest.approx(_hand_v(frame["ward"], frame["shift"], w),
                                                        abs=1e-9)
    assert by["dose"]["measure"] == "eta" and by["dose"]["weighted"]
    assert by["dose"]["pearson_corr"] == pytest.approx(
        _hand_eta(frame["dose"].to_numpy(), frame["ward"].to_numpy(), w), abs=1e-9)


def test_a_category_comparison_says_how_many_rows_it_left_out_for_a_blank(client, upload):
    frame = _frame()
    frame.loc[:79, "dose"] = np.nan            # a fifth of the rows
    frame.loc[:9, "age"] = np.nan              # under a twentieth: no note
    frame["site"] = np.where(np.arange(len(frame)) < 100, None, frame["ward"])
    dataset = upload(frame, "gaps")
    by = {c["name"]: c for c in _rank(client, dataset, "ward")["columns"]}
    assert by["dose"]["missing_level_note"].startswith("80 of the 400 rows with a value of ward")
    assert by["age"]["missing_level_note"] is None
    turned = {c["name"]: c for c in _rank(client, dataset, "outcome")["columns"]}
    assert turned["site"]["measure"] == "eta"
    assert turned["site"]["missing_level_note"].startswith("100 of the 400 rows")
    assert turned["dose"]["missing_level_note"] is None      # a correlation, not groups


def test_scope_category_outcome_and_suppression(client, upload, store):
    frame = _frame()
    dataset = upload(frame, "trial")
    record = datasets.get(store, dataset["id"])
    scopes.save(store, record, [{"column": "age", "op": "gte", "value": 40}])
    assert _rank(client, dataset)["row_count"] == int((frame["age"] >= 40).sum())
    scopes.clear(store, dataset["id"])
    found = _rank(client, dataset, "ward", control_column="age")
    assert found["target_encoding"]["direction_ok"] is False and found["control_ignored"]
    assert found["method"] == "eta"       # every other column is a number here
    assert not any("higher" in (c["leakage_note"] or "") for c in found["columns"])
    small = frame.copy()
    small.loc[:3, "ward"] = "rare"
    tiny = upload(small, "tiny")
    agreements.update(store, datasets.get(store, tiny["id"]),
                      {"require_aggregation": True, "small_cell_threshold": 5})
    found = _rank(client, tiny)
    assert "ward" not in {c["name"] for c in found["columns"]}
    assert found["suppression"]["withheld_count"] == 1


@pytest.mark.parametrize("options, status, code", [
    ({"target_column": "nope"}, 422, "column_not_found"),
    ({"control_column": "nope"}, 422, "unknown_control"),
    ({"control_column": "ward"}, 422, "unknown_control"),
    ({"alpha": 1.5}, 422, "invalid_alpha"),
    ({"alpha": 0}, 422, "invalid_alpha"),
    ({"method": "magic"}, 422, "invalid_method"),
])
def test_bad_requests_are_refused(client, upload, options, status, code):
    dataset = upload(_frame(60), "trial")
    reply = _rank(client, dataset, status=status, **options)
    assert reply["error_code"] == code and reply["error"]


def test_unknown_dataset_is_not_found(client, upload):
    upload(_frame(60), "trial")
    reply = client.post("/factors/rank", json={"dataset_id": "missing", "target_column": "x"})
    assert reply.status_code == 404


def test_background_ranking_fills_the_cache_for_the_outcome(client, upload, store):
    from orven_backend.factors import ranking as factor_ranking
    from orven_backend.store import columns

    dataset = upload(_frame(80), "trial")
    columns.set_roles(store, dataset["id"], {"outcome": "outcome"})

    class Ctx:
        def progress(self, *_):
            pass

        def check(self):
            pass

    factor_ranking._cache.clear()
    assert factor_ranking._precompute(store, dataset["id"], Ctx()) == {"ranked": ["outcome"]}
    assert len(factor_ranking._cache) == 1
    assert _rank(client, dataset)["columns"]        # answered from that entry
    assert len(factor_ranking._cache) == 1


def test_the_background_ranking_is_queued_after_changes_from_the_start():
    """A fresh backend knows the ranking kinds before any ranking was asked for, so an
    import queues one; the ranking code itself is not loaded for that."""
    import subprocess
    import sys

    code = ("import sys; from orven_backend.api import full_router; full_router(); "
            "from orven_backend.enrichment.registry import get_kind, kinds_on_change; "
            "print('factor_precompute' in kinds_on_change(), "
            "get_kind('factor_precompute_exhaustive') is not None, "
            "'orven_backend.factors.ranking' in sys.modules)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.stdout.split() == ["True", "True", "False"], out.stderr


def test_a_large_table_answers_a_quick_estimate_then_the_thorough_ranking(client, upload, store,
                                                                          monkeypatch):
    from orven_backend.factors import ranking as factor_ranking

    monkeypatch.setattr(factor_ranking, "EXHAUSTIVE_ROWS", 150)
    frame = _frame(400)
    dataset = upload(frame, "trial")
    factor_ranking._cache.clear()
    quick = _rank(client, dataset, method="spearman")
    assert quick["_cache"] == {"quality": "fast", "exhaustive_pending": True}

    class Ctx:
        def progress(self, *_):
            pass

        def check(self):
            pass

    assert factor_ranking._exhaustive(store, dataset["id"], Ctx()) == {"ranked": 1}
    full = _rank(client, dataset, method="spearman")
    assert full["_cache"]["quality"] == "exhaustive"
    by = {c["name"]: c for c in full["columns"]}
    rho = stats.spearmanr(frame["outcome"], frame["noise"]).statistic
    assert by["noise"]["pearson_corr"] == pytest.approx(rho)


def test_a_column_calculated_from_the_outcome_by_a_formula_is_left_out(client, upload):
    # a formula that reads the outcome (in any letter case) makes a column that restates
    # it; one that reads only other columns is ranked as usual
    dataset = upload(_frame(), "formulas")
    for name, formula in [("outcome_band", "ROUND(Outcome / 2, 0)"), ("dose_sq", "dose * dose")]:
        reply = client.post("/janitor/derive-column", json={
            "dataset_id": dataset["id"], "new_col_name": name, "user_prompt": formula,
            "preview": False})
        assert reply.status_code == 200, reply.text
    out = _rank(client, dataset)
    left = {e["name"]: (e["reason"], e["text"]) for e in out["left_out_derived"]}
    assert left == {"outcome_band": ("built_from_outcome", "it was made from outcome")}
    assert "dose_sq" in {c["name"] for c in out["columns"]}
    # ranked against dose_sq, the column it was made from is left out with its own code,
    # and controlling for that column is flagged the same way
    sources = _rank(client, dataset, target="dose_sq")["left_out_derived"]
    assert [(e["name"], e["reason"]) for e in sources] == [("dose", "source_of_outcome")]
    out = _rank(client, dataset, target="dose_sq", control_column="dose")
    assert out["control_lineage"] == {"name": "dose", "reason": "source_of_outcome",
                                      "text": "dose_sq was made from it"}


def test_mutual_information_follows_how_the_columns_are_finally_read(client, upload):
    # A two-valued outcome declared nominal still has an order, and a nominal number
    # input is read as categories: each mutual information is scikit-learn's on the
    # same pairwise-complete rows, with the outcome continuous and the input discrete.
    from sklearn.feature_selection import mutual_info_regression

    frame = _frame()
    frame["passed"] = (frame["outcome"] > frame["outcome"].median()).astype(int)
    dataset = upload(frame, "levels")
    ds = {"dataset_id": dataset["id"]}
    for column, level in [("passed", "nominal"), ("grade", "nominal")]:
        reply = client.patch("/schema/measurement-levels",
                             json={**ds, "column_name": column, "level": level})
        assert reply.status_code == 200, reply.text
    found = _rank(client, dataset, "passed")
    assert found["target_encoding"]["direction_ok"] is True
    by = {c["name"]: c for c in found["columns"]}
    assert by["grade"]["measure"] == "eta"
    t = frame["passed"].to_numpy(float)
    for name, discrete in [("grade", True), ("dose", False)]:
        x = frame[name].to_numpy(float)
        expected = mutual_info_regression(x.reshape(-1, 1), t, discrete_features=[discrete],
                                          random_state=0)[0]
        assert by[name]["mutual_info"] == pytest.approx(max(0.0, expected))


@pytest.mark.parametrize("ties, blanks", [(False, 0.0), (True, 0.0), (True, 0.15), (False, 0.3)])
def test_spearman_from_the_outcomes_sort_order_matches_scipy(ties, blanks):
    # the quick estimate ranks the outcome once and reads each input's pairwise ranks
    # from that order: the same rho and p as scipy's, ties and empty cells included
    rng = np.random.default_rng(7)
    t = rng.integers(0, 6, 500).astype(float) if ties else rng.normal(size=500)
    x = np.round(t + rng.normal(0, 2, 500)) if ties else t + rng.normal(0, 2, 500)
    t[rng.random(500) < blanks] = np.nan
    x[rng.random(500) < blanks] = np.nan
    keep = ~(np.isnan(t) | np.isnan(x))
    expected = stats.spearmanr(t[keep], x[keep])
    rho, p, n = coef.spearman_from_order(coef.sort_order(t), t, x)
    assert n == int(keep.sum())
    assert rho == pytest.approx(expected.statistic, abs=1e-12)
    assert p == pytest.approx(expected.pvalue, rel=1e-9)

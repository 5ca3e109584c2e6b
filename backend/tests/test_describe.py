"""The descriptive summary, checked against references computed another way: certified
values for numerically hard columns, numpy's quartiles, Newcombe's printed Wilson
intervals, weighted figures worked by hand and scipy's tests on the raw values."""

from __future__ import annotations

import json
import math
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest
from scipy import stats as sps
from statsmodels.stats.multitest import multipletests

from orven_backend.store import columns as columns_store
from orven_backend.store import datasets
from orven_backend.store.datasets import agreements, scopes

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app


@pytest.fixture
def make(store, ready_project):
    def put(frame: pd.DataFrame, name: str = "data") -> dict:
        return datasets.import_frame(store, ready_project["id"], name, frame)
    return put


def describe(client, dataset, **params) -> dict:
    reply = client.get("/describe", params={"dataset_id": dataset["id"], **params})
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def column(data: dict, name: str) -> dict:
    return next(c for c in data["columns"] if c["name"] == name)


def lre(value: float, certified: float) -> float:
    """Log relative error: the number of significant digits that agree."""
    if value == certified:
        return 15.0
    return -math.log10(abs(value - certified) / abs(certified))


def alternating(centre: str, n: int = 1001) -> list[float]:
    """The shape of the StRD accuracy files: the centre value, then values 0.1 below
    and above it in turn (mean = centre, SD = 0.1)."""
    base = Fraction(centre)
    out = [float(base)]
    for i in range(n - 1):
        out.append(float(base - Fraction(1, 10) if i % 2 == 0 else base + Fraction(1, 10)))
    return out


def test_mean_and_sd_keep_their_digits_near_ten_to_the_seven_and_twelve(client, make):
    near_e7 = alternating("10000000.2")
    near_e12 = alternating("1000000000000.2")
    data = describe(client, make(pd.DataFrame({"e7": near_e7, "e12": near_e12})))
    e7 = column(data, "e7")
    # Certified values of the StRD file of this shape: mean 10000000.2, SD 0.1.
    assert lre(e7["mean"], 10000000.2) >= 8
    assert lre(e7["std"], 0.1) >= 8
    # Near 10^12 the doubles themselves are 1e-4 apart: compare with an exact
    # computation on the very same doubles.
    exact = [Fraction(v) for v in near_e12]
    mean = sum(exact) / len(exact)
    sd = math.sqrt(float(sum((v - mean) ** 2 for v in exact) / (len(exact) - 1)))
    e12 = column(data, "e12")
    assert abs(e12["mean"] - float(mean)) <= 1e-6 * 0.1
    assert abs(e12["std"] - sd) <= 1e-6 * sd


def test_quartiles_and_counts_match_numpy(client, make):
    rng = np.random.default_rng(7)
    values = rng.normal(50, 12, 401)
    values[::37] = np.nan
    data = describe(client, make(pd.DataFrame({"x": values})))
    x = column(data, "x")
    kept = values[~np.isnan(values)]
    q1, median, q3 = np.quantile(kept, [0.25, 0.5, 0.75])  # numpy's default is R type 7
    assert (x["count"], x["missing"]) == (len(kept), len(values) - len(kept))
    assert x["q1"] == pytest.approx(q1, rel=1e-12)
    assert x["median"] == pytest.approx(median, rel=1e-12)
    assert x["q3"] == pytest.approx(q3, rel=1e-12)
    assert x["std"] == pytest.approx(np.std(kept, ddof=1), rel=1e-12)
    assert (x["min"], x["max"]) == (kept.min(), kept.max())
    assert x["missing_pct"] == pytest.approx(100 * (len(values) - len(kept)) / len(values))


@pytest.mark.parametrize("sample, half, parts", [(4096, 0.05, 16), (4096, 0.05, 1),
                                                 (4096, 0.05, 200), (64, 0.001, 16)])
def test_quartiles_read_from_brackets_match_numpy(client, make, monkeypatch, sample, half,
                                                  parts):
    """Large columns' quartiles come from the values inside the parts of brackets a
    sample places that hold their ranks (whole brackets, or parts so thin that many
    hold one value or none); tight brackets around a small sample miss, and the column
    falls back to a sort of all its values. Either way the quartiles are numpy's, to
    the last digits."""
    from orven_backend.store.stats import describe_stats
    from orven_backend.store.stats.analysis_rows import AnalysisRows

    monkeypatch.setattr(describe_stats, "BRACKETS_FROM", 100)
    monkeypatch.setattr(describe_stats, "BRACKET_SAMPLE", sample)
    monkeypatch.setattr(describe_stats, "BRACKET_HALF", half)
    monkeypatch.setattr(describe_stats, "BRACKET_PARTS", parts)
    sorted_in_brackets = []
    real = AnalysisRows.query_raw

    def watched(self, store, sql):
        if "quantile_disc(CASE WHEN" in sql:
            sorted_in_brackets.append(sql)
        return real(self, store, sql)

    monkeypatch.setattr(AnalysisRows, "query_raw", watched)
    rng = np.random.default_rng(11)
    n = 6_000
    normal = rng.normal(50, 12, n)
    normal[::41] = np.nan
    # Infinities and values too large for the pick's whole-number test lie outside
    # every bracket; two values in halves give one median between brackets that meet.
    wild = rng.normal(0, 1, n)
    wild[::500] = [np.inf, -np.inf, 1e300, -1e300, 2.0 ** 70, -(2.0 ** 70)] * 2
    frame = pd.DataFrame({"normal": normal, "skewed": rng.lognormal(0, 2, n),
                          "ties": rng.integers(0, 7, n).astype(float),
                          "whole": rng.integers(-1_000, 1_000, n),
                          "few": [1.5] * 50 + [None] * (n - 50), "wild": wild,
                          "halves": rng.permutation(np.repeat([2.5, 7.0], n // 2))})
    data = describe(client, make(frame))
    for name in frame.columns:
        kept = frame[name].dropna().to_numpy(dtype=float)
        got = column(data, name)
        assert [got["q1"], got["median"], got["q3"]] == pytest.approx(
            list(np.quantile(kept, [0.25, 0.5, 0.75])), rel=1e-14, abs=1e-14), name
    if sample == 4096:
        picked = " ".join(sorted_in_brackets)
        assert all(f'"{name}"' in picked for name in ("normal", "skewed", "wild", "halves"))


@pytest.mark.parametrize("stored_nan", [False, True])
def test_figures_read_as_stored_fall_back_where_nan_is_stored(client, make, store, monkeypatch,
                                                              stored_nan):
    """The sums and the ranks' histogram are first read over the values as stored; a
    NaN kept in the table (which they would count) sends them to the rows with NaN read
    as empty, and the pick never takes a NaN. Either way every figure is numpy's over
    the filled values."""
    from orven_backend.sql import quote_ident
    from orven_backend.store.stats import describe_stats
    from orven_backend.store.stats.analysis_rows import AnalysisRows

    monkeypatch.setattr(describe_stats, "BRACKETS_FROM", 100)
    monkeypatch.setattr(describe_stats, "BRACKET_SAMPLE", 4096)
    monkeypatch.setattr(describe_stats, "BRACKET_HALF", 0.05)
    read_as = []

    def watching(real, way):
        def watched(self, st, sql):
            if "histogram(" in sql or "var_samp(" in sql:
                read_as.append(("histogram" if "histogram(" in sql else "sums", way))
            return real(self, st, sql)
        return watched

    for name, way in (("query", "empty"), ("query_raw", "stored")):
        monkeypatch.setattr(AnalysisRows, name, watching(getattr(AnalysisRows, name), way))
    rng = np.random.default_rng(3)
    n = 6_000
    frame = pd.DataFrame({"k": range(n), "x": rng.normal(10, 3, n),
                          "w": rng.integers(0, 50, n), "d": rng.lognormal(0, 1, n)})
    dataset = make(frame)
    if stored_nan:
        with store.transaction() as cur:
            cur.execute(f"UPDATE {quote_ident(dataset['table_name'])} SET x = 'NaN'::DOUBLE "
                        "WHERE k % 97 = 3")
        frame.loc[frame["k"] % 97 == 3, "x"] = np.nan
    data = describe(client, dataset)
    for name in ("x", "w", "d"):
        kept = frame[name].dropna().to_numpy(dtype=float)
        got = column(data, name)
        assert (got["count"], got["min"], got["max"]) == (len(kept), kept.min(), kept.max())
        assert [got["q1"], got["median"], got["q3"]] == pytest.approx(
            list(np.quantile(kept, [0.25, 0.5, 0.75])), rel=1e-14, abs=1e-14), name
        assert got["mean"] == pytest.approx(kept.mean(), rel=1e-12), name
        assert got["std"] == pytest.approx(np.std(kept, ddof=1), rel=1e-12), name
    fallback = [("histogram", "empty"), ("sums", "empty")] if stored_nan else []
    assert sorted(read_as) == sorted([("histogram", "stored"), ("sums", "stored"), *fallback])


def test_columns_shifted_by_their_first_rows_match_statistics(client, make, monkeypatch):
    """A column's sums are shifted by the smallest value of its first rows: near 10^7
    they keep their digits, even where those rows hold a small part of the column's
    range (sorted values); an infinity among them, or a value far beyond them, makes
    the summary start again on the exact smallest and largest values. Either way the
    figures are those of the statistics module, which works in fractions."""
    import statistics

    from orven_backend.store.stats import describe_stats
    from orven_backend.store.stats.analysis_rows import AnalysisRows

    monkeypatch.setattr(describe_stats, "BRACKETS_FROM", 100)
    monkeypatch.setattr(describe_stats, "BRACKET_SAMPLE", 512)
    shifted_exactly = []
    real = AnalysisRows.query

    def watched(self, store, sql):
        if sql.startswith("SELECT min(CAST("):
            shifted_exactly.append(sql)
        return real(self, store, sql)

    monkeypatch.setattr(AnalysisRows, "query", watched)
    rng = np.random.default_rng(5)
    n = 6_000
    near = 1e7 + rng.normal(0, 0.1, n)
    near[::97] = np.nan
    infinite = rng.normal(3, 2, n)
    infinite[1234] = np.inf
    # Beyond the first rows, where the shifts are read from.
    late_infinite = rng.normal(3, 2, n)
    late_infinite[5678] = -np.inf
    far = rng.normal(0, 1, n)
    far[4321] = 1e300
    frame = pd.DataFrame({"near": near, "infinite": infinite, "late_infinite": late_infinite,
                          "far": far,
                          "sorted": np.sort(1e7 + rng.normal(0, 0.1, n) * np.arange(n))})
    alone = describe(client, make(frame[["near", "sorted"]]))
    assert not shifted_exactly
    data = describe(client, make(frame))
    for reply, name in ((alone, "near"), (alone, "sorted"), (data, "near"), (data, "far")):
        kept = [float(v) for v in frame[name].dropna()]
        got = column(reply, name)
        assert (got["count"], got["min"], got["max"]) == (len(kept), min(kept), max(kept)), name
        assert got["mean"] == pytest.approx(statistics.fmean(kept), rel=1e-9), name
        assert got["std"] == pytest.approx(statistics.stdev(kept), rel=1e-9), name
    got = column(data, "infinite")
    assert (got["count"], got["std"], got["max"]) == (n, None, None)
    got = column(data, "late_infinite")
    assert (got["count"], got["std"], got["min"]) == (n, None, None)


def test_each_column_sends_its_kind_beside_how_it_is_summarised(client, make):
    seen = pd.to_datetime(["2024-01-01 08:00", "2024-01-02 09:30", "2024-01-03 10:00",
                           "2024-01-04 11:15"])
    frame = pd.DataFrame({"score": [1.5, 2.5, 3.5, 4.5], "smoker": [0, 1, 1, 0],
                          "flag": [True, False, True, True], "ward": ["a", "b", "a", "c"],
                          "seen": seen, "day": seen.date})
    found = {c["name"]: (c["kind"], c["summarised_as"])
             for c in describe(client, make(frame))["columns"]}
    assert found == {"score": ("number", "numeric"), "smoker": ("number", "binary"),
                     "flag": ("boolean", "binary"), "ward": ("text", "categorical"),
                     "seen": ("datetime", "datetime"), "day": ("date", "date")}


# Newcombe (1998), Statistics in Medicine 17:857-872, Table II, method 3 (score
# interval without continuity correction), printed to four decimals.
NEWCOMBE = [(81, 263, 0.2553, 0.3662), (15, 148, 0.0624, 0.1605), (0, 20, 0.0, 0.1611),
            (1, 29, 0.0061, 0.1718)]


@pytest.mark.parametrize("k, n, low, high", NEWCOMBE)
def test_binary_share_carries_the_wilson_interval(client, make, k, n, low, high):
    flags = [True] * k + [False] * (n - k)
    x = column(describe(client, make(pd.DataFrame({"flag": flags}))), "flag")
    assert (x["kind"], x["summarised_as"]) == ("boolean", "binary")
    assert (x["positive_count"], x["positive_pct"]) == (k, pytest.approx(100 * k / n))
    assert round(x["positive_pct_ci_low"] / 100, 4) == low
    assert round(x["positive_pct_ci_high"] / 100, 4) == high


def test_weighted_figures_match_a_hand_worked_table(client, make, store):
    # x 1, 2, 3, 4 with weights 1, 1, 2, 4 (sum 8):
    #   mean = (1 + 2 + 6 + 16) / 8 = 3.125
    #   sum w (x - 3.125)^2 = 4.515625 + 1.265625 + 0.03125 + 3.0625 = 8.875
    #   SD = sqrt(8.875 / 8 * 4 / 3) = sqrt(1.4791666...)
    #   cumulative weight shares 0.125, 0.25, 0.5, 1: quartiles 2, 3, 4
    # kind a, a, b, c: weights a 2, b 2, c 4, so c leads with 50% (unweighted: a, 2 rows)
    # yes 1, 0, 0, 1: weight 1 + 4 of 8 = 62.5%
    frame = pd.DataFrame({"x": [1.0, 2.0, 3.0, 4.0], "kind": ["a", "a", "b", "c"],
                          "yes": [1, 0, 0, 1], "w": [1.0, 1.0, 2.0, 4.0]})
    dataset = make(frame)
    agreements.update(store, dataset, {"weight_column": "w"})
    data = describe(client, dataset)
    assert data["weighting"]["applied"] is True and data["weighting"]["weight_column"] == "w"
    x = column(data, "x")
    assert x["weighted_mean"] == pytest.approx(3.125, rel=1e-12)
    assert x["weighted_std"] == pytest.approx(math.sqrt(8.875 / 8 * 4 / 3), rel=1e-12)
    assert (x["weighted_q1"], x["weighted_median"], x["weighted_q3"]) == (2, 3, 4)
    assert x["mean"] == pytest.approx(2.5)  # the unweighted figures stay as they are
    kind = column(data, "kind")
    assert (kind["top"], kind["top_freq"]) == ("a", 2)
    assert (kind["weighted_top"], kind["weighted_top_pct"]) == ("c", pytest.approx(50.0))
    assert column(data, "yes")["weighted_positive_pct"] == pytest.approx(62.5)
    # Per group of kind: a holds x 1, 2 (weights 1, 1); c holds x 4 alone (weight 4).
    by_group = column(describe(client, dataset, split_by="kind"), "x")["by_group"]
    assert by_group["a"]["weighted_mean"] == pytest.approx(1.5)
    assert by_group["a"]["weighted_std"] == pytest.approx(math.sqrt(0.25 * 2))
    assert (by_group["c"]["weighted_mean"], by_group["c"]["weighted_std"]) == (4.0, None)


@pytest.mark.parametrize("weights, reason", [
    ([1.0, -1.0, 2.0, 1.0], "negative"),
    ([1.0, None, 2.0, 1.0], "no weight"),
])
def test_an_unusable_weight_is_not_applied_and_says_why(client, make, store, weights, reason):
    dataset = make(pd.DataFrame({"x": [1.0, 2.0, 3.0, 4.0], "w": weights}))
    agreements.update(store, dataset, {"weight_column": "w"})
    data = describe(client, dataset)
    assert data["weighting"]["applied"] is False
    assert reason in data["weighting"]["reason"]
    x = column(data, "x")
    assert "weighted_mean" not in x and x["weighting_unavailable"] is True


def test_a_single_weighted_row_has_no_weighted_sd(client, make, store):
    dataset = make(pd.DataFrame({"x": [5.0, 7.0], "w": [3.0, 0.0]}))
    agreements.update(store, dataset, {"weight_column": "w"})
    x = column(describe(client, dataset), "x")
    assert x["weighted_mean"] == 5.0 and x["weighted_std"] is None


def test_comparisons_match_scipy_on_the_raw_values(client, make, store):
    rng = np.random.default_rng(3)
    n = 90
    group3 = np.repeat(["a", "b", "c"], n // 3)
    frame = pd.DataFrame({
        "arm": np.tile(["treated", "control"], n // 2),
        "site": group3,
        "score": rng.normal(10, 2, n) + np.tile([0.8, 0.0], n // 2),
        "rating": rng.integers(1, 6, n),
        "colour": rng.choice(["red", "green", "blue"], n),
    })
    dataset = make(frame)
    columns_store.set_measurement_level(store, dataset["id"], "rating", "ordinal", "user")

    two = describe(client, dataset, split_by="arm", compare="true")
    treated, control = (frame[frame.arm == g] for g in ("control", "treated"))
    score = column(two, "score")
    assert score["comparison_test"] == "Welch's t-test"
    expected = sps.ttest_ind(treated.score, control.score, equal_var=False)
    assert score["p"] == pytest.approx(expected.pvalue, rel=1e-9)
    n1, n2 = len(treated), len(control)
    pooled = np.sqrt(((n1 - 1) * treated.score.var() + (n2 - 1) * control.score.var()) / (n1 + n2 - 2))
    g = (treated.score.mean() - control.score.mean()) / pooled * (1 - 3 / (4 * (n1 + n2) - 9))
    assert score["effect_size"] == pytest.approx(g, rel=1e-9)
    colour = column(two, "colour")
    table = pd.crosstab(frame.arm, frame.colour)
    chi = sps.chi2_contingency(table.values, correction=False)
    assert colour["p"] == pytest.approx(chi.pvalue, rel=1e-9)
    assert colour["effect_size"] == pytest.approx(math.sqrt(chi.statistic / (n * 1)), rel=1e-9)
    rating = column(two, "rating")
    assert rating["comparison_test"] == "Kruskal-Wallis"
    assert rating["p"] == pytest.approx(
        sps.kruskal(*(frame[frame.arm == g].rating for g in ("control", "treated"))).pvalue, rel=1e-9)
    tested = [c for c in two["columns"] if c.get("p") is not None]
    bh = multipletests([c["p"] for c in tested], method="fdr_bh")[1]
    assert [c["p_adjusted"] for c in tested] == pytest.approx(list(bh), rel=1e-9)
    assert two["comparison_summary"]["tested"] == len(tested)

    three = describe(client, dataset, split_by="site", compare="true")
    score = column(three, "score")
    assert score["comparison_test"] == "One-way ANOVA"
    assert score["p"] == pytest.approx(
        sps.f_oneway(*(frame[frame.site == g].score for g in "abc")).pvalue, rel=1e-9)
    assert column(three, "rating")["p"] == pytest.approx(
        sps.kruskal(*(frame[frame.site == g].rating for g in "abc")).pvalue, rel=1e-9)


def test_weighted_data_is_compared_unweighted_and_says_so(client, make, store):
    frame = pd.DataFrame({"g": ["a", "b"] * 10, "x": [float(i) for i in range(20)],
                          "w": [1.0] * 20})
    dataset = make(frame)
    agreements.update(store, dataset, {"weight_column": "w"})
    data = describe(client, dataset, split_by="g", compare="true")
    assert column(data, "x")["compared_unweighted"] is True
    summary = data["comparison_summary"]
    assert summary["unweighted_tested"] == summary["tested"] > 0
    assert summary["significant_after_adjustment"] == 0


def test_a_suppressed_group_leaves_no_figure_in_the_reply(client, make, store):
    frame = pd.DataFrame({"site": ["big"] * 12 + ["tiny"] * 3,
                          "x": [1.0] * 12 + [987654.321, 987654.321, 987654.321]})
    dataset = make(frame)
    agreements.update(store, dataset, {"require_aggregation": True, "small_cell_threshold": 5})
    data = describe(client, dataset, split_by="site", compare="true")
    assert data["suppression_active"] is True
    tiny = next(g for g in data["groups"] if g["value"] == "tiny")
    assert tiny == {"value": "tiny", "n": None, "suppressed": True}
    assert column(data, "x")["by_group"]["tiny"] == {"suppressed": True}
    assert "987654" not in json.dumps(column(data, "x")["by_group"])
    # The frequency table withholds the small count too.
    freq = client.get("/describe/frequencies", params={"dataset_id": dataset["id"],
                                                       "column": "site"}).json()["data"]
    assert [r["n"] for r in freq["rows"]] == [12, None]


def test_the_saved_row_filter_decides_the_rows(client, make, store):
    dataset = make(pd.DataFrame({"x": [1.0, 2.0, 3.0, 40.0], "g": ["a", "a", "b", "b"]}))
    scopes.save(store, dataset, [{"column": "x", "op": "lt", "value": 10}])
    data = describe(client, dataset)
    assert data["row_count"] == 3 and column(data, "x")["mean"] == pytest.approx(2.0)
    assert (data["scope"]["n"], data["scope"]["total_n"]) == (3, 4)


def test_frequencies_chart_and_group_columns(client, make):
    frame = pd.DataFrame({"c": ["x"] * 5 + ["y"] * 3 + ["z"] * 2 + [None] * 2,
                          "v": [float(i) for i in range(12)], "id": list(range(12))})
    dataset = make(frame)
    freq = client.get("/describe/frequencies", params={"dataset_id": dataset["id"], "column": "c",
                                                       "cap": 2}).json()["data"]
    assert [(r["value"], r["n"]) for r in freq["rows"]] == [("x", 5), ("y", 3), (None, 2)]
    assert freq["capped"] is True and freq["distinct_total"] == 3
    assert [r["cumulative_valid_pct"] for r in freq["rows"][:2]] == [50.0, 80.0]
    assert freq["rows"][0]["pct_of_rows"] == pytest.approx(500 / 12)

    chart = client.post("/charts/distribution", json={"dataset_id": dataset["id"],
                                                      "column": "v"}).json()["data"]
    assert chart["$schema"].endswith("v6.json")
    assert sum(b["count"] for b in chart["data"]["values"]) == 12

    eligible = client.get("/factors/group-columns",
                          params={"dataset_id": dataset["id"]}).json()["data"]["eligible"]
    assert [(e["name"], e["n_groups"]) for e in eligible] == [("c", 3), ("v", 12), ("id", 12)]


def test_date_range_and_id_flag(client, make):
    frame = pd.DataFrame({"when": pd.to_datetime(["2024-01-05", "2024-03-01", "2024-02-10"]),
                          "rid": [101, 102, 103]})
    data = describe(client, make(frame))
    when = column(data, "when")
    assert when["date_range"]["earliest"].startswith("2024-01-05")
    assert when["date_range"]["latest"].startswith("2024-03-01")
    assert when["date_range"]["median"].startswith("2024-02-10")
    assert column(data, "rid")["near_unique_integral"] is True


@pytest.mark.parametrize("method, url, params, status", [
    ("get", "/describe", {"dataset_id": "nope"}, 422),
    ("get", "/describe", {"split_by": "missing"}, 422),
    ("get", "/describe/frequencies", {"column": "missing"}, 422),
    ("get", "/describe/frequencies", {"column": "x", "cap": 100_001}, 422),
    ("post", "/charts/distribution", {"column": "missing"}, 422),
])
def test_bad_input_is_refused(client, make, method, url, params, status):
    dataset = make(pd.DataFrame({"x": [1.0, 2.0]}))
    params = {"dataset_id": dataset["id"], **params}
    reply = (client.get(url, params=params) if method == "get"
             else client.post(url, json=params))
    assert reply.status_code == status, reply.text
    assert reply.json()["success"] is False


# Before the Terms are accepted: an application of its own.
@pytest.mark.shared_app(False)
def test_routes_wait_for_the_terms(client, store, project):
    dataset = datasets.import_frame(store, project["id"], "d", pd.DataFrame({"x": [1.0]}))
    reply = client.get("/describe", params={"dataset_id": dataset["id"]})
    assert reply.status_code == 402


def test_whole_and_single_precision_columns_are_shifted_exactly(client, make, monkeypatch):
    """Whole numbers within 2^53 and single-precision values are shifted as doubles,
    exactly; whole numbers beyond 2^53 keep their exact difference from the shift (as
    doubles they would lie 256 apart near 2^60), and a column whose first rows lie
    within 2^53 and whose later ones do not makes the summary start again on exact
    shifts. The figures are those of the statistics module, which works in fractions,
    on the very same values."""
    import statistics

    from orven_backend.store.stats import describe_stats

    shifted_exactly = []
    real = describe_stats._aggregates

    def watched(*args):
        shifted_exactly.append(not args[-1])
        return real(*args)

    monkeypatch.setattr(describe_stats, "_aggregates", watched)
    rng = np.random.default_rng(11)
    n = 3000
    single = rng.uniform(0, 1, n).astype(np.float32)
    # Beside the smallest value, the others' differences from it need more digits
    # than a single-precision number has.
    single[n // 2] = np.float32(-1000.25)
    frame = pd.DataFrame({
        "int32": pd.array(rng.integers(-2**31 + 1, 2**31 - 1, n), dtype="Int32"),
        "int64": pd.array(rng.integers(-2**52, 2**52, n), dtype="Int64"),
        "beyond": pd.array(2**60 + rng.integers(0, 1000, n), dtype="Int64"),
        "single": single,
    })
    late = frame[["int32"]].assign(late=pd.array(rng.integers(0, 1000, n), dtype="Int64"))
    late.loc[n - 1, "late"] = 2**60 + 1
    data = describe(client, make(frame))
    assert shifted_exactly == [False]
    late_data = describe(client, make(late))
    assert shifted_exactly == [False, False, True]
    for reply, source, name in [(data, frame, c) for c in frame.columns] + \
            [(late_data, late, "late")]:
        values = [int(v) if name != "single" else float(v) for v in source[name]]
        got = column(reply, name)
        assert got["mean"] == pytest.approx(float(statistics.mean(
            [Fraction(v) for v in values])), rel=1e-12), name
        assert got["std"] == pytest.approx(statistics.stdev(values), rel=1e-9), name


def test_huge_values_get_a_spread_instead_of_an_error(client, make):
    # DuckDB refuses the variance of these outright; the exact SD (statistics works
    # in fractions) is about 1e300.
    import statistics

    values = [1e300, -1e300, 5.0]
    frame = pd.DataFrame({"x": values, "g": ["a", "a", "a"]})
    x = column(describe(client, make(frame)), "x")
    assert x["std"] == pytest.approx(statistics.stdev(values), rel=1e-12)
    assert x["mean"] == pytest.approx(statistics.fmean(values), abs=1e286)
    # Beside an infinity, in a group of their own: the group's SD is still theirs.
    frame = pd.concat([frame, pd.DataFrame({"x": [np.inf, 1.0], "g": ["b", "b"]})])
    data = describe(client, make(frame), split_by="g")
    x = column(data, "x")
    assert x["std"] is None and x["max"] is None
    assert x["by_group"]["a"]["std"] == pytest.approx(statistics.stdev(values), rel=1e-12)


def test_groups_are_keyed_as_the_page_writes_their_values(client, make):
    frame = pd.DataFrame({"flag": [True, False] * 3, "dose": [1.0, 2.5] * 3, "x": [1.0] * 6})
    dataset = make(frame)
    for split, keys in (("flag", {"true", "false"}), ("dose", {"1", "2.5"})):
        data = describe(client, dataset, split_by=split)
        assert set(column(data, "x")["by_group"]) == keys


def test_distinct_counts_fall_back_to_slices_when_memory_runs_out(client, make, monkeypatch):
    import duckdb

    from orven_backend.store.stats.analysis_rows import AnalysisRows

    values = [float(i % 37) for i in range(300)] + [None] * 5
    dataset = make(pd.DataFrame({"x": values, "g": ["a", "b", "c"] * 100 + ["a"] * 5}))
    expected = describe(client, dataset, split_by="g")
    real = AnalysisRows.query

    def short_of_memory(self, store, sql):
        if "GROUP BY 1, 2) GROUP BY 1" in sql or sql.endswith("GROUP BY 1)"):
            raise duckdb.OutOfMemoryException("out of memory")
        return real(self, store, sql)

    monkeypatch.setattr(AnalysisRows, "query", short_of_memory)
    found = describe(client, dataset, split_by="g")
    x, y = column(expected, "x"), column(found, "x")
    assert x["unique"] == y["unique"] == 37
    assert {k: v["unique"] for k, v in x["by_group"].items()} == \
        {k: v["unique"] for k, v in y["by_group"].items()}


def test_distinct_counts_match_pandas_with_and_without_a_split(client, make):
    rng = np.random.default_rng(11)
    n = 2000
    frame = pd.DataFrame({
        "whole": rng.integers(0, 300, n).astype(float),
        "real": np.round(rng.normal(0, 1, n), 2),
        "word": rng.choice(["a", "b", "c", "dd", "e"], n).astype(object),
        "day": pd.to_datetime("2020-01-01") + pd.to_timedelta(rng.integers(0, 90, n), "D"),
        "g": rng.choice(["x", "y", "z"], n).astype(object),
    })
    for name in ("whole", "real", "word"):
        frame.loc[rng.choice(n, 150, replace=False), name] = None
    dataset = make(frame)
    overall = describe(client, dataset)
    split = describe(client, dataset, split_by="g")
    for name in ("whole", "real", "word", "day"):
        assert column(overall, name)["unique"] == frame[name].nunique(dropna=True), name
        by_group = {k: v["unique"] for k, v in column(split, name)["by_group"].items()}
        assert by_group == {k: part[name].nunique(dropna=True)
                            for k, part in frame.groupby("g")}, name


def test_stored_nan_is_empty_in_every_figure(client, make, store):
    """NaN kept in the table (of either sign) is an empty cell: not a distinct value,
    not counted, and no part of the mean, whether the column is counted by a grouping
    (many decimal places) or as bits (few)."""
    from orven_backend.sql import quote_ident

    frame = pd.DataFrame({"k": range(8),
                          "fine": [1.5, 0.0, 2.25, -0.0, 1.123456789, 0.0, 2.25, None],
                          "cents": [1.5, 0.0, 2.25, -0.0, 1.25, 0.0, 2.25, None]})
    dataset = make(frame)
    table = quote_ident(dataset["table_name"])
    with store.transaction() as cur:
        for name in ("fine", "cents"):
            cur.execute(f"UPDATE {table} SET {name} = 'NaN'::DOUBLE WHERE k = 1")
            cur.execute(f"UPDATE {table} SET {name} = -('NaN'::DOUBLE) WHERE k = 5")
    data = describe(client, dataset)
    for name in ("fine", "cents"):
        kept = frame[name].drop([1, 5]).dropna()
        got = column(data, name)
        assert (got["unique"], got["count"], got["missing"]) == (kept.nunique(), 5, 3), name
        assert got["mean"] == pytest.approx(kept.mean(), rel=1e-12), name


def test_whole_number_distinct_counts_match_pandas_by_bitmap_or_grouping(client, make,
                                                                        monkeypatch):
    """Whole-number columns are counted as bits over their span when it is narrow
    enough and by a grouping otherwise: both give pandas' counts, negatives, a lone
    value and an empty column included."""
    from orven_backend.store.stats import describe_stats

    monkeypatch.setattr(describe_stats, "BITMAP_MOST", 1_000)
    rng = np.random.default_rng(5)
    n = 3000
    frame = pd.DataFrame({
        "narrow": pd.array(rng.integers(-400, 400, n), dtype="Int64"),
        "wide": pd.array(rng.integers(-10**12, 10**12, n), dtype="Int64"),
        "small": pd.array(rng.integers(0, 9, n), dtype="Int16"),
        "lone": pd.array([7] * n, dtype="Int32"),
        "empty": pd.array([None] * n, dtype="Int64"),
    })
    frame.loc[rng.choice(n, 200, replace=False), "narrow"] = None
    data = describe(client, make(frame))
    for name in frame.columns:
        assert column(data, name)["unique"] == frame[name].nunique(dropna=True), name


def test_floating_point_distinct_counts_and_wholeness_match_pandas(client, make, monkeypatch):
    """Floating-point columns whose first values have few decimal places are counted as
    bits of value x 10^places; a value with more places further down, an infinity or
    too wide a span sends a column to the grouping instead. Every count is pandas'
    (0.0 and -0.0 one value), and a fraction after whole first rows still makes a
    column not whole. An infinity leaves its column's spread out instead of failing
    the summary, and only in the group that holds it."""
    from orven_backend.store.stats import describe_stats

    monkeypatch.setattr(describe_stats, "BITMAP_MOST", 100_000)
    monkeypatch.setattr(describe_stats, "EARLY_ROWS", 100)
    rng = np.random.default_rng(8)
    n = 3000
    cents = np.round(rng.uniform(-40, 40, n), 2)
    cents[rng.choice(n, 300, replace=False)] = np.nan
    late = np.round(rng.uniform(0, 9, n), 1)
    late[-1] = 4.125
    with_inf = cents.copy()
    with_inf[-1] = np.inf
    frame = pd.DataFrame({
        "cents": cents,
        "zeros": np.where(np.arange(n) % 3 == 0, -0.0, np.where(np.arange(n) % 3 == 1, 0.0, 0.5)),
        "late_place": late,
        "with_inf": with_inf,
        "wide": np.round(rng.uniform(-1e4, 1e4, n), 2),
        "real": rng.normal(0, 1, n),
        "lone": [2.25] * n,
        "empty": [np.nan] * n,
        "single": np.round(rng.uniform(0, 9, n), 1).astype(np.float32),
        "run": np.arange(n, dtype=float),
        "run_then_half": np.append(np.arange(n - 1, dtype=float), n - 0.5),
        "g": np.where(np.arange(n) < n // 2, "a", "b"),
    })
    dataset = make(frame)
    data = describe(client, dataset)
    for name in frame.columns:
        assert column(data, name)["unique"] == frame[name].nunique(dropna=True), name
    assert column(data, "run")["near_unique_integral"] is True
    assert column(data, "run_then_half")["near_unique_integral"] is False
    assert column(data, "with_inf")["std"] is None
    split = column(describe(client, dataset, split_by="g"), "with_inf")["by_group"]
    assert split["a"]["std"] == pytest.approx(frame["with_inf"][: n // 2].std(), rel=1e-12)
    assert split["b"]["std"] is None


def test_a_filter_that_keeps_no_rows_gives_an_empty_summary(client, make, store):
    dataset = make(pd.DataFrame({"x": [1.0, 2.0], "g": ["a", "b"], "f": [True, False]}))
    scopes.save(store, dataset, [{"column": "x", "op": "gt", "value": 10}])
    data = describe(client, dataset, split_by="g", compare="true")
    assert data["row_count"] == 0 and data["groups"] == []
    assert [(c["name"], c["count"], c.get("mean")) for c in data["columns"]] == [
        ("x", 0, None), ("g", 0, None), ("f", 0, None)]
    assert data["comparison_summary"]["tested"] == 0


def test_declared_missing_codes_are_named_and_left_out(client, make, store):
    from orven_backend.store.health import health_details

    # The file declared -99 missing; the importer stored those cells as empty.
    dataset = make(pd.DataFrame({"score": [4.0, None, 6.0, None], "other": [1.0] * 4}))
    health_details.save_missing_codes(store, dataset["id"], {"columns": [
        {"column": "score", "breakdown": [{"code": -99, "count": 2}]}]})
    data = describe(client, dataset)
    score = column(data, "score")
    assert (score["mean"], score["count"]) == (5.0, 2)
    assert score["missing_codes_notice_kind"] == "left_out"
    assert "-99" in score["missing_codes_notice"] and "2 cells" in score["missing_codes_notice"]
    assert "missing_codes_notice" not in column(data, "other")


@pytest.mark.parametrize("end", ["the summary fails", "its thread is interrupted"])
def test_a_summary_that_ends_early_stops_the_work_on_its_lanes(make, store, monkeypatch, end):
    """The distinct counts run on cursors of their own: when the summary fails, or an
    interrupt of its thread cuts it short, their statements end with it rather than
    reading on after it has gone."""
    import functools
    import threading
    import time

    import duckdb

    from orven_backend.store.stats import describe_stats
    from orven_backend.store.stats.analysis_rows import AnalysisRows, read

    dataset = make(pd.DataFrame({"x": [1.0, 2.0, 2.0], "y": [3.0, 4.0, 5.0]}))
    rows = read(store, dataset, ["x", "y"])
    lane_started, lane_ended, main_thread = threading.Event(), threading.Event(), []
    lane_statements = []

    def watched(self, real, st, sql):
        if threading.current_thread().name.startswith("describe-lane"):
            lane_statements.append(time.monotonic())
            if len(lane_statements) == 1:
                lane_started.set()
                try:
                    # Many seconds of work: only an interrupt ends it early.
                    return st.cursor().execute("SELECT count(*) FROM range(40000000000) "
                                               "WHERE range % 1000000007 = -1").fetchall()
                finally:
                    lane_ended.set()
        elif "var_samp(" in sql:
            # The sums scan, once the lane is busy.
            assert lane_started.wait(10)
            if end == "the summary fails":
                raise RuntimeError("the sums failed")
            threading.Timer(0.2, store.interrupt, [main_thread[0]]).start()
        return real(self, st, sql)

    # The rows are read both ways: with NaN read as empty and as stored.
    for name in ("query", "query_raw"):
        monkeypatch.setattr(AnalysisRows, name, functools.partialmethod(
            watched, getattr(AnalysisRows, name)))
    monkeypatch.setattr(describe_stats, "DISTINCT_LANES", 1)
    main_thread.append(threading.get_ident())
    started = time.monotonic()
    with pytest.raises((RuntimeError, duckdb.InterruptException)):
        describe_stats.aggregates(store, rows, None)
    ended = time.monotonic()
    assert lane_ended.is_set() and ended - started < 10
    # Nothing more starts on the lanes once the summary has ended.
    time.sleep(0.3)
    assert max(lane_statements) < ended


def test_level_tables_of_text_columns_match_pandas(client, make):
    """A text column's level table (counted beside the figures without a split, per
    group with one) and most common value are pandas' counts, most common first, ties
    by value, cut at twelve levels."""
    rng = np.random.default_rng(3)
    n = 2_000
    words = np.array([f"w{i:02d}" for i in range(15)])
    frame = pd.DataFrame({"word": rng.choice(words, n, p=np.linspace(1, 3, 15) / 30),
                          "side": rng.choice(["a", "b"], n), "x": rng.normal(0, 1, n)})
    frame.loc[::17, "word"] = None
    dataset = make(frame)

    def expected(part: pd.DataFrame) -> list[tuple[str, int]]:
        counts = part["word"].value_counts()
        ordered = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))
        return [(str(v), int(c)) for v, c in ordered[:12]]

    word = column(describe(client, dataset), "word")
    assert [(lv["value"], lv["count"]) for lv in word["levels"]] == expected(frame)
    assert word["levels_truncated"] is True
    assert (word["top"], word["top_freq"]) == expected(frame)[0]
    by_group = column(describe(client, dataset, split_by="side"), "word")["by_group"]
    for side in ("a", "b"):
        got = by_group[side]
        assert [(lv["value"], lv["count"]) for lv in got["levels"]] == \
            expected(frame[frame["side"] == side]), side

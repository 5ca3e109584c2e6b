"""Vega-Lite charts built from a dataset's rows: what each chart draws is checked
against pandas, numpy, scipy or statsmodels computed here on the same rows."""

from __future__ import annotations

import math

import duckdb
import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from scipy import stats as sps

from orven_backend.store import datasets

# The tests only read what each imports: they share one application.
pytestmark = pytest.mark.shared_app

RNG = np.random.default_rng(7)
N = 400
ROWS = pd.DataFrame({
    "group": RNG.choice(["a", "b", "c"], N),
    "sex": RNG.choice(["f", "m"], N),
    "dose": RNG.uniform(0, 10, N).round(3),
    "score": RNG.normal(50, 10, N).round(3),
    "income": np.concatenate([RNG.lognormal(3, 1, N - 3), [0.0, -5.0, 0.0]]),
    "seen": pd.date_range("2024-01-01", periods=N, freq="D"),
    "lat": RNG.uniform(-60, 70, N),
    "lng": RNG.uniform(-170, 170, N),
})
ROWS.loc[5, "score"] = None


@pytest.fixture
def trial(store, ready_project):
    return datasets.import_frame(store, ready_project["id"], "trial", ROWS)


def build(client, ds, **config):
    reply = client.post("/charts/build", json={"dataset_id": ds["id"], **config})
    return reply


def spec_of(reply):
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def main_values(spec):
    return spec["data"]["values"]


@pytest.mark.parametrize("agg,how", [("mean", "mean"), ("sum", "sum"), ("median", "median"),
                                     ("min", "min"), ("max", "max")])
def test_bar_aggregates_match_pandas(client, trial, agg, how):
    spec = spec_of(build(client, trial, chart_type="bar", x="group", y="score", color="sex", agg=agg))
    got = {(v["x"], v["color"]): v["y"] for v in main_values(spec)}
    want = ROWS.dropna(subset=["score"]).groupby(["group", "sex"])["score"].agg(how)
    assert got == pytest.approx(want.to_dict())
    assert spec["orven_meta"]["row_count"] == N - 1
    assert spec["$schema"].endswith("/v6.json")


@pytest.mark.parametrize("chart_type, what", [("bar", "bars"), ("line", "points")])
def test_more_groups_than_drawn_are_counted_with_the_rows_they_hold(client, store, ready_project,
                                                                   chart_type, what):
    k = 620
    frame = pd.DataFrame({"key": np.arange(3 * k) % k, "v": RNG.normal(0, 1, 3 * k)})
    frame.loc[[3, 700, 701], "v"] = None
    ds = datasets.import_frame(store, ready_project["id"], f"many_{chart_type}", frame)
    spec = spec_of(build(client, ds, chart_type=chart_type, x="key", y="v", agg="mean"))
    kept = frame.dropna()
    want = kept.groupby("key")["v"].mean()
    values = main_values(spec)
    assert [v["x"] for v in values] == list(want.index[:500])
    assert [v["y"] for v in values] == pytest.approx(list(want.iloc[:500]))
    assert spec["orven_meta"]["row_count"] == len(kept)
    assert f"Only the first 500 of {k:,} {what} are drawn." in \
        [n["text"] for n in spec["orven_meta"]["notices"]]


def test_bar_count_needs_no_y_and_sorts(client, trial):
    spec = spec_of(build(client, trial, chart_type="bar", x="group", agg="count",
                         opts={"sort": "descending"}))
    got = {v["x"]: v["y"] for v in main_values(spec)}
    assert got == ROWS.group.value_counts().to_dict()
    assert spec["layer"][0]["encoding"]["x"]["sort"]["order"] == "descending"


@pytest.mark.parametrize("extent", ["ci", "stderr", "stdev", "iqr"])
def test_bar_error_bars(client, trial, extent):
    spec = spec_of(build(client, trial, chart_type="bar", x="group", y="score", agg="mean",
                         opts={"error_bars": True, "error_extent": extent}))
    for v in main_values(spec):
        ys = ROWS.score[(ROWS.group == v["x"])].dropna().to_numpy()
        m, sd, n = ys.mean(), ys.std(ddof=1), len(ys)
        if extent == "ci":
            want = sps.t.interval(0.95, n - 1, loc=m, scale=sps.sem(ys))
        elif extent == "stderr":
            want = (m - sps.sem(ys), m + sps.sem(ys))
        elif extent == "stdev":
            want = (m - sd, m + sd)
        else:
            want = tuple(np.percentile(ys, [25, 75]))
        assert (v["lo"], v["hi"]) == pytest.approx(want)
    assert any(layer["mark"]["type"] == "errorbar" for layer in spec["layer"])


@pytest.mark.parametrize("bins", [2, 7, 20])
def test_histogram_counts_sum_to_the_rows_and_match_numpy(client, trial, bins):
    spec = spec_of(build(client, trial, chart_type="histogram", x="dose", opts={"bins": bins}))
    values = main_values(spec)
    assert sum(v["count"] for v in values) == N
    counts, _ = np.histogram(ROWS.dose, bins=bins)
    got = [0] * bins
    for v in values:
        got[v["bin"]] = v["count"]
    assert got == counts.tolist()


def test_box_summary_uses_whiskers_at_one_and_a_half_iqr(client, store, ready_project):
    ys = [1.0, 2, 3, 4, 5, 6, 7, 8, 9, 40, -30]
    ds = datasets.import_frame(store, ready_project["id"], "box", pd.DataFrame({"g": ["k"] * 11, "y": ys}))
    spec = spec_of(build(client, ds, chart_type="box", x="g", y="y"))
    summary = [v for v in main_values(spec) if "q1" in v][0]
    q1, med, q3 = np.percentile(ys, [25, 50, 75])
    assert (summary["q1"], summary["median"], summary["q3"]) == pytest.approx((q1, med, q3))
    inside = [y for y in ys if q1 - 1.5 * (q3 - q1) <= y <= q3 + 1.5 * (q3 - q1)]
    assert (summary["lower"], summary["upper"]) == (min(inside), max(inside))
    assert sorted(v["outlier"] for v in main_values(spec) if "outlier" in v) == [-30, 40]


def test_violin_density_is_scipy_kde(client, trial):
    spec = spec_of(build(client, trial, chart_type="violin", x="group", y="dose"))
    rows = [v for v in main_values(spec) if v["x"] == "a"]
    ys = ROWS.dose[ROWS.group == "a"].to_numpy()
    kde = sps.gaussian_kde(ys)
    assert [r["density"] for r in rows[:5]] == pytest.approx(kde([r["value"] for r in rows[:5]]))


def test_scatter_trend_line_matches_statsmodels(client, trial):
    spec = spec_of(build(client, trial, chart_type="scatter", x="dose", y="score",
                         opts={"trend_line": True, "trend_ci": True}))
    kept = ROWS.dropna(subset=["score"])
    fit = sm.OLS(kept.score, sm.add_constant(kept.dose)).fit()
    trend = spec["orven_meta"]["trend"]
    assert trend["slope"] == pytest.approx(fit.params["dose"])
    assert trend["intercept"] == pytest.approx(fit.params["const"])
    assert trend["r_squared"] == pytest.approx(fit.rsquared)
    assert trend["p_value"] == pytest.approx(fit.pvalues["dose"])
    band = [layer for layer in spec["layer"] if layer["mark"]["type"] == "area"][0]["data"]["values"]
    at = band[10]
    pred = fit.get_prediction(np.array([[1.0, at["tx"]]])).conf_int(alpha=0.05)[0]
    assert (at["lo"], at["hi"]) == pytest.approx(tuple(pred))


@pytest.mark.parametrize("ys, expected", [
    # No scatter about a sloped line: the t statistic is infinite, as scipy's fit says.
    ([1.0, 3.0, 5.0, 7.0], {"slope": 2.0, "r_squared": 1.0, "p_value": 0.0}),
    # Y never varies: the slope is 0 and neither R squared nor a p-value exists.
    ([4.0, 4.0, 4.0, 4.0], {"slope": 0.0, "r_squared": None, "p_value": None}),
])
def test_trend_without_scatter(client, store, ready_project, ys, expected):
    frame = pd.DataFrame({"x": [0.0, 1.0, 2.0, 3.0], "y": ys})
    ds = datasets.import_frame(store, ready_project["id"], "flat", frame)
    spec = spec_of(build(client, ds, chart_type="scatter", x="x", y="y", opts={"trend_line": True}))
    trend = spec["orven_meta"]["trend"]
    assert {k: trend[k] for k in expected} == pytest.approx(expected)
    reference = sps.linregress(frame.x, frame.y)
    assert trend["slope"] == pytest.approx(reference.slope)
    if expected["p_value"] is not None:
        assert trend["p_value"] == pytest.approx(reference.pvalue, abs=1e-12)


def test_trend_figures_and_reference_dashes_are_drawn_as_asked(client, trial):
    kept = ROWS.dropna(subset=["score"])
    fit = sm.OLS(kept.score, sm.add_constant(kept.dose)).fit()
    sign = "−" if fit.params["dose"] < 0 else "+"
    equation = f"y = {fit.params['const']:.3f} {sign} {abs(fit.params['dose']):.3f}x"
    r2 = f"R squared = {fit.rsquared:.3f} (n = {len(kept)})"

    def drawn(**opts):
        spec = spec_of(build(client, trial, chart_type="scatter", x="dose", y="score",
                             opts={"trend_line": True, **opts}))
        texts = [layer["mark"]["text"] for layer in spec["layer"] if layer["mark"]["type"] == "text"]
        rules = [layer["mark"] for layer in spec["layer"] if layer["mark"]["type"] == "rule"]
        return texts, rules
    assert drawn(trend_show_equation=True, trend_show_r2=True)[0] == [[equation, r2]]
    assert drawn(trend_show_equation=False, trend_show_r2=True)[0] == [[r2]]
    assert drawn()[0] == []
    lines = [{"axis": "y", "value": 50}, {"axis": "x", "value": 2, "dashed": False},
             {"axis": "y", "value": 60, "dashed": True}]
    rules = drawn(ref_lines=lines)[1]
    assert ["strokeDash" in r for r in rules] == [True, False, True]


def test_scatter_above_the_limit_is_a_stable_sample(client, store, ready_project):
    big = pd.DataFrame({"a": np.arange(6000.0), "b": np.arange(6000.0) * 2})
    ds = datasets.import_frame(store, ready_project["id"], "big", big)
    first = spec_of(build(client, ds, chart_type="scatter", x="a", y="b"))
    again = spec_of(build(client, ds, chart_type="scatter", x="a", y="b"))
    meta = first["orven_meta"]
    assert (meta["sampled"], meta["row_count"], meta["total_rows"]) == (True, 5000, 6000)
    assert len(main_values(first)) == 5000 and main_values(first) == main_values(again)
    assert all(v["y"] == 2 * v["x"] for v in main_values(first))


def test_line_time_bins_by_month(client, trial):
    spec = spec_of(build(client, trial, chart_type="line", x="seen", y="dose", agg="sum",
                         opts={"time_unit": "yearmonth"}))
    want = ROWS.groupby(ROWS.seen.dt.to_period("M"))["dose"].sum()
    got = [v["y"] for v in main_values(spec)]
    assert got == pytest.approx(want.tolist())


def test_log_scale_drops_non_positive_values_with_a_notice(client, trial):
    spec = spec_of(build(client, trial, chart_type="histogram", x="income", opts={"x_scale": "log"}))
    assert sum(v["count"] for v in main_values(spec)) == N - 3
    assert any("3 rows" in n["text"] for n in spec["orven_meta"]["notices"])


def test_overlays_share_the_groups_and_a_right_axis_is_independent(client, trial):
    spec = spec_of(build(client, trial, chart_type="line", x="group", y="score", agg="mean",
                         opts={"overlays": [{"column": "dose", "agg": "max", "axis": "right"}]}))
    got = {v["x"]: v["o0"] for v in main_values(spec)}
    assert got == pytest.approx(ROWS.groupby("group").dose.max().to_dict())
    assert spec["resolve"] == {"scale": {"y": "independent"}}


def test_colour_buckets_are_quartiles(client, trial):
    spec = spec_of(build(client, trial, chart_type="scatter", x="dose", y="score", color="income",
                         color_mode="bucket"))
    labels = {v["color"][:2] for v in main_values(spec)}
    assert labels == {"Q1", "Q2", "Q3", "Q4"}


def test_facets_group_by_the_facet_column(client, trial):
    spec = spec_of(build(client, trial, chart_type="bar", x="group", agg="count",
                         opts={"facet": "sex", "facet_columns": 2}))
    assert spec["facet"]["field"] == "facet" and spec["columns"] == 2
    got = {(v["facet"], v["x"]): v["y"] for v in main_values(spec)}
    assert got == ROWS.groupby(["sex", "group"]).size().to_dict()


def test_user_text_stays_literal(client, trial):
    text = "it's \"odd\" {datum.x} + ${x}"
    spec = spec_of(build(client, trial, chart_type="scatter", x="dose", y="score", title=text,
                         opts={"annotations": [{"x": 1, "y": 2, "text": text}],
                               "ref_lines": [{"axis": "y", "value": 50, "label": text}]}))
    assert spec["title"]["text"] == text
    texts = [layer["mark"].get("text") for layer in spec["layer"] if isinstance(layer["mark"], dict)]
    assert texts.count(text) == 2
    assert "expr" not in str(spec) and "calculate" not in str(spec)


def test_filter_values_with_quotes_stay_values(client, store, ready_project):
    frame = pd.DataFrame({"name": ["O'Brien", "x' OR '1'='1", "plain"], "v": [1.0, 2.0, 3.0]})
    ds = datasets.import_frame(store, ready_project["id"], "quotes", frame)
    for value, rows in (("O'Brien", 1), ("x' OR '1'='1", 1), ("nobody", 0)):
        spec = spec_of(build(client, ds, chart_type="bar", x="name", y="v", agg="sum",
                             conditions=[{"column": "name", "op": "eq", "value": value}]))
        assert spec["orven_meta"]["row_count"] == rows
        if rows:
            assert [v["x"] for v in main_values(spec)] == [value]
        else:
            assert spec["orven_meta"]["warning"]


@pytest.mark.parametrize("by_scope", [True, False])
def test_a_chart_with_no_rows_left_says_so_whether_the_scope_or_its_own_filter_took_them(
        client, store, ready_project, by_scope):
    ds = datasets.import_frame(store, ready_project["id"], f"none left {by_scope}",
                               pd.DataFrame({"g": ["a", "b"], "v": [1.0, 2.0]}))
    nobody = [{"column": "g", "op": "eq", "value": "z"}]
    own = {}
    if by_scope:
        assert client.put(f"/scope/{ds['display_name']}",
                          json={"dataset_id": ds["id"], "conditions": nobody}).status_code == 200
    else:
        own = {"conditions": nobody}
    meta = spec_of(build(client, ds, chart_type="bar", x="g", y="v", agg="sum", **own))["orven_meta"]
    assert (meta["row_count"], meta["total_rows"]) == (0, 0 if by_scope else 2)
    assert meta["warning"].startswith("No rows are left after the filters")


def test_filters_on_awkward_column_names_bind_their_values(client, store, ready_project):
    frame = pd.DataFrame({'what? "odd"': ["a?", "b", "a?"], "it's": [1.0, 2.0, 3.0]})
    ds = datasets.import_frame(store, ready_project["id"], "awkward", frame)
    spec = spec_of(build(client, ds, chart_type="bar", x='what? "odd"', y="it's", agg="sum",
                         conditions=[{"column": 'what? "odd"', "op": "eq", "value": "a?"},
                                     {"column": "it's", "op": "gt", "value": 1.5}]))
    assert [(v["x"], v["y"]) for v in main_values(spec)] == [("a?", 3.0)]


def test_map_inlines_the_outlines_and_draws_points(client, trial):
    spec = spec_of(build(client, trial, chart_type="map", x="lng", y="lat"))
    outline, points = spec["layer"][0], spec["layer"][1]
    assert outline["data"]["values"]["type"] == "Topology"
    assert len(points["data"]["values"]) == N
    assert "url" not in str(spec)


def test_heatmap_counts_cells(client, trial):
    spec = spec_of(build(client, trial, chart_type="heatmap", x="group", y="sex"))
    got = {(v["x"], v["y"]): v["value"] for v in main_values(spec)}
    assert got == ROWS.groupby(["group", "sex"]).size().to_dict()


@pytest.mark.parametrize("config,code", [
    ({"chart_type": "bar", "x": "nope", "agg": "count"}, "unknown_column"),
    ({"chart_type": "line", "x": "group"}, "y_required"),
    ({"chart_type": "scatter", "y": "score"}, "x_required"),
    ({"chart_type": "scatter", "x": "dose", "y": "group"}, "y_not_numeric"),
    ({"chart_type": "pie", "x": "dose", "y": "score"}, "invalid_chart"),
    ({"chart_type": "bar", "x": "group", "y": "score", "agg": "mode"}, "invalid_chart"),
    ({"chart_type": "histogram", "x": "group"}, "x_not_numeric"),
    ({"chart_type": "bar", "x": "group", "agg": "count", "opts": {"overlays": [{"column": "sex"}]}},
     "invalid_chart"),
])
def test_bad_configurations_are_refused(client, trial, config, code):
    reply = build(client, trial, **config)
    assert reply.status_code == 422, reply.text
    assert reply.json()["error_code"] == code
    assert reply.json()["error"]


def test_every_value_is_finite_json(client, trial):
    for chart_type in ("scatter", "bar", "box", "line", "area", "histogram", "heatmap"):
        spec = spec_of(build(client, trial, chart_type=chart_type, x="group" if chart_type in
                             ("bar", "box", "heatmap") else "dose", y="score",
                             agg="mean" if chart_type == "bar" else ""))
        for v in main_values(spec):
            assert all(not (isinstance(x, float) and math.isnan(x)) for x in v.values())


# Per column type, the values a chart must leave out: NaN and the infinities exist only
# in floating point; every type has empty cells.
_ODD_VALUES = [
    ("DOUBLE", ["1.5", "'nan'", "'inf'", "'-inf'", "NULL", "-2.0", "4.25"]),
    ("FLOAT", ["1.5", "'nan'", "'inf'", "'-inf'", "NULL", "-2.0", "4.25"]),
    ("BIGINT", ["1", "NULL", "-2", "4", "7"]),
    ("DECIMAL(12,2)", ["1.50", "NULL", "-2.00", "4.25"]),
]


@pytest.mark.parametrize("dtype,cells", _ODD_VALUES, ids=[t for t, _ in _ODD_VALUES])
def test_bars_and_points_leave_out_empty_and_non_finite_values(client, upload, dtype, cells):
    values = ", ".join(f"({i}, CAST({c} AS {dtype}))" for i, c in enumerate(cells))
    ds = upload(duckdb.sql(f"SELECT CASE WHEN i % 2 = 0 THEN 'even' ELSE 'odd' END AS side, "
                           f"i AS pos, v FROM (VALUES {values}) t(i, v)"), "odd values")
    kept = [(i, float(c.strip("'"))) for i, c in enumerate(cells)
            if c != "NULL" and math.isfinite(float(c.strip("'")))]
    bars = spec_of(build(client, ds, chart_type="bar", x="side", y="v", agg="sum"))
    want: dict[str, float] = {}
    for i, v in kept:
        side = "even" if i % 2 == 0 else "odd"
        want[side] = want.get(side, 0.0) + v
    assert {b["x"]: b["y"] for b in main_values(bars)} == pytest.approx(want)
    assert bars["orven_meta"]["row_count"] == len(kept)
    points = spec_of(build(client, ds, chart_type="scatter", x="pos", y="v"))
    assert sorted((p["x"], float(p["y"])) for p in main_values(points)) == kept

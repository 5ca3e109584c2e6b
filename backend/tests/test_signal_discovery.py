"""Group discovery: a planted group is found where it was planted and its numbers hold
up when recomputed from its conditions; noise stays quiet; the corrections and tests
agree with independent computations; bad requests change nothing."""

from __future__ import annotations

import threading

import numpy as np
import pandas as pd
import pytest
from kit.jobs import finished
from scipy import stats as st
from statsmodels.stats.multitest import multipletests
from statsmodels.stats.proportion import proportions_ztest

from orven_backend.analysis import subgroups as sg
from orven_backend.enrichment import signal_discovery
from orven_backend.sql import ROW_KEY
from orven_backend.store import columns, datasets

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app


def planted(n: int = 3000, seed: int = 3) -> pd.DataFrame:
    """Outcome `score` raised by one standard deviation where region is "b" and dose is
    at least about 0.6; `tier` and `noise` carry nothing."""
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({"region": rng.choice(list("abcd"), n), "dose": rng.uniform(0, 1, n),
                          "noise": rng.normal(size=n), "tier": rng.choice(["x", "y", "z"], n)})
    frame["score"] = rng.normal(size=n) + 1.0 * ((frame.region == "b") & (frame.dose >= 0.6))
    return frame


def mask(frame: pd.DataFrame, conditions: list[dict]) -> pd.Series:
    keep = pd.Series(True, index=frame.index)
    for c in conditions:
        col = frame[c["column"]]
        if c["op"] == "=":
            keep &= col == c["value"]
        elif c["op"] == ">=":
            keep &= col >= c["value"]
        elif c["op"] == "<":
            keep &= col < c["value"]
        else:
            low, high = c["value"]
            keep &= (col >= low) & (col < high)
    return keep


def test_planted_group_is_found_and_its_numbers_recompute(client, upload):
    frame = planted()
    dataset = upload(frame, "trial")
    reply = client.post("/signal/discover", json={"dataset_name": "trial",
                                                  "target_column": "score", "max_depth": 2})
    assert reply.status_code == 200, reply.text
    job = finished(client, reply.json()["data"]["job_id"])
    assert job["status"] == "complete", job
    result = job["result"]
    meta = result["meta"]
    assert meta["n_tested"] >= meta["n_evaluated"] > 0
    assert meta["holdout_validation_rows"] and meta["order_split_used"] is False
    top = result["findings"][0]
    assert {c["column"] for c in top["conditions"]} == {"region", "dose"}
    assert {"column": "region", "op": "=", "value": "b"}.items() <= \
        next(c for c in top["conditions"] if c["column"] == "region").items()
    dose = next(c for c in top["conditions"] if c["column"] == "dose")
    assert dose["op"] == ">=" and 0.5 < dose["value"] < 0.7
    # Every finding's sizes and statistics, recomputed with pandas from its conditions.
    for f in result["findings"]:
        keep = mask(frame, f["conditions"])
        group, rest = frame.score[keep], frame.score[~keep]
        assert f["group_size"] == len(group) and f["population_size"] == len(frame)
        assert f["group_stat"] == pytest.approx(group.mean())
        assert f["rest_stat"] == pytest.approx(rest.mean())
        pooled = np.sqrt(((len(group) - 1) * group.var() + (len(rest) - 1) * rest.var())
                         / (len(frame) - 2))
        assert f["effect_size"] == pytest.approx((group.mean() - rest.mean()) / pooled)
        side = group > rest.mean() if f["effect_size"] > 0 else group < rest.mean()
        assert f["consistency"] == {"n_conforming": int(side.sum()), "n_total": len(group)}
    # The scope "Analyse this group" sets reproduces the group's size.
    eq = {"=": "eq", ">=": "gte", "<": "lt"}
    conditions = [{"column": c["column"], "op": eq[c["op"]], "value": c["value"]}
                  for c in top["conditions"]]
    scoped = client.put("/scope/trial", json={"dataset_id": dataset["id"], "conditions": conditions,
                                              "target_column": "score"}).json()["data"]
    assert scoped["n_with_target"] == top["group_size"]
    # A search under that scope reads only its rows, and its result says which.
    again = finished(client, client.post("/signal/discover", json={
        "dataset_name": "trial", "target_column": "score", "max_depth": 2}))
    assert again["status"] == "complete", again
    assert again["result"]["scope"]["active"] is True
    assert [c["column"] for c in again["result"]["scope"]["conditions"]] == \
        [c["column"] for c in conditions]
    assert again["result"]["meta"]["n_rows"] == top["group_size"]


def _noise_findings(con, seed: int) -> int:
    rng = np.random.default_rng(seed)
    n = 1200
    frame = pd.DataFrame({"a": rng.choice(list("pqrs"), n), "b": rng.uniform(size=n),
                          "c": rng.normal(size=n), "y": rng.normal(size=n),
                          ROW_KEY: np.arange(n)})
    con.register("rows_in", frame)
    found = sg.discover(con.sql("SELECT * FROM rows_in"),
                        [("a", "category", "VARCHAR"), ("b", "number", "DOUBLE"),
                         ("c", "number", "DOUBLE")],
                        [sg.Target("y", "number")], {"y": "DOUBLE"}, max_depth=2)
    return len(found["findings"])


@pytest.mark.parametrize("cut, shown", [(60171.5, "60171.5"), (0.0000125, "0.00001"),
                                        (1234.56789, "1234.5679")])
def test_condition_words_state_the_cut_in_full(cut, shown):
    # The words are what "Explore these rows" hands to Chat: in exponent form (6.017e+04)
    # they read badly there and, rounded to four digits, keep other rows than the group.
    col = sg.Column("TOTEMP", "number", "DOUBLE", cuts=[cut])
    assert sg.condition(col, ">=", 1, 2)["label"] == f"TOTEMP ≥ {shown}"
    assert sg.condition(col, "<", 0, 1)["label"] == f"TOTEMP < {shown}"


@pytest.mark.slow
def test_pure_noise_yields_a_finding_in_at_most_one_of_twenty_seeds(private_connection):
    assert sum(_noise_findings(private_connection, seed) > 0 for seed in range(20)) <= 1


def test_benjamini_hochberg_matches_the_papers_example_and_counts_unscored_tests():
    # Benjamini & Hochberg (1995), section 4: 15 p-values; at q = 0.05 the four
    # smallest are rejected.
    p = [0.0001, 0.0004, 0.0019, 0.0095, 0.0201, 0.0278, 0.0298, 0.0344, 0.0459, 0.3240,
         0.4262, 0.5719, 0.6528, 0.7590, 1.0]
    adjusted = sg.benjamini_hochberg(p)
    assert sum(a < 0.05 for a in adjusted) == 4
    assert adjusted == pytest.approx(list(multipletests(p, method="fdr_bh")[1]))
    # Tests that were counted but not scored weigh as p = 1.
    padded = multipletests(p + [1.0] * 10, method="fdr_bh")[1][:15]
    assert sg.benjamini_hochberg(p, 25) == pytest.approx(list(padded))


def _sums(x: np.ndarray) -> tuple[float, float, float]:
    return (float(len(x)), float(x.sum()), float((x * x).sum()))


@pytest.mark.parametrize("seed", [0, 1])
def test_group_tests_agree_with_scipy_and_statsmodels(seed):
    rng = np.random.default_rng(seed)
    g, r = rng.normal(0.4, 1.3, 80), rng.normal(0.0, 0.9, 400)
    numeric = sg.compare("number", _sums(g), _sums(r))
    assert numeric["p"] == pytest.approx(st.ttest_ind(g, r, equal_var=False).pvalue, rel=1e-6)
    assert numeric["statistic"] == pytest.approx(st.ttest_ind(g, r, equal_var=False).statistic)
    # Rates with large cells: the two-proportion z test.
    hits_g, hits_r = (rng.uniform(size=200) < 0.4).astype(float), (rng.uniform(size=900) < 0.25).astype(float)
    rate = sg.compare("rate", _sums(hits_g), _sums(hits_r))
    z, p = proportions_ztest([hits_g.sum(), hits_r.sum()], [200, 900])
    assert rate["p"] == pytest.approx(p) and rate["statistic"] == pytest.approx(z)
    assert rate["effect"] == pytest.approx(hits_g.mean() - hits_r.mean())
    # Small cells: Fisher's exact test.
    small = sg.compare("rate", (12.0, 3.0, 3.0), (300.0, 20.0, 20.0))
    assert small["p"] == pytest.approx(st.fisher_exact([[3, 9], [20, 280]])[1])


def test_a_cancelled_search_stops_between_levels(private_connection):
    frame = planted(800)
    frame[ROW_KEY] = np.arange(len(frame))
    con = private_connection
    con.register("rows_in", frame)
    calls = []

    class Stop(Exception):
        pass

    def check():
        calls.append(1)
        if len(calls) > 1:
            raise Stop()
    with pytest.raises(Stop):
        sg.discover(con.sql("SELECT * FROM rows_in"),
                    [("region", "category", "VARCHAR"), ("dose", "number", "DOUBLE")],
                    [sg.Target("score", "number")], {"score": "DOUBLE"}, max_depth=3,
                    check=check)
    assert len(calls) == 2


def test_a_rate_outcome_and_the_held_out_half_by_date(client, upload):
    rng = np.random.default_rng(5)
    n = 2000
    frame = pd.DataFrame({"site": rng.choice(["n", "s", "e"], n),
                          "visit": pd.date_range("2024-01-01", periods=n, freq="h"),
                          "age": rng.uniform(20, 80, n)})
    frame["readmitted"] = np.where(rng.uniform(size=n) < np.where(frame.site == "s", 0.45, 0.15),
                                   "yes", "no")
    upload(frame, "ward")
    reply = client.post("/signal/discover", json={"dataset_name": "ward", "max_depth": 2,
                                                  "target_column": "readmitted",
                                                  "positive_level": "yes"})
    result = finished(client, reply.json()["data"]["job_id"])["result"]
    assert result["meta"]["order_split_used"] and result["meta"]["order_split_column"] == "visit"
    top = result["findings"][0]
    assert top["stat_label"] == "rate" and top["target_level"] == "yes"
    keep = mask(frame, top["conditions"])
    hits = frame.readmitted == "yes"
    assert top["group_stat"] == pytest.approx(hits[keep].mean())
    assert top["effect_size"] == pytest.approx(hits[keep].mean() - hits[~keep].mean())


@pytest.mark.parametrize("body, status, code", [
    ({"max_depth": 5}, 422, "invalid_depth"),
    ({"max_depth": 4}, 422, "depth_over_limit"),
    ({"target_column": "nope"}, 422, "column_not_found"),
    ({"target_column": "tier", "positive_level": "w"}, 422, "outcome_level_not_found"),
    ({"dataset_name": "missing"}, 404, "dataset_not_found"),
])
def test_bad_requests_are_refused_and_start_nothing(client, upload, runtime, body, status, code):
    upload(planted(25_000), "big")
    reply = client.post("/signal/discover", json={"dataset_name": "big", **body})
    assert reply.status_code == status and reply.json()["error_code"] == code
    assert not [j for j in runtime.jobs.active() if j.kind == "signal_discovery"]


def test_a_multi_valued_text_outcome_asks_for_one_value(client, upload):
    upload(planted(300), "small")
    reply = client.post("/signal/discover", json={"dataset_name": "small",
                                                  "target_column": "tier"})
    result = finished(client, reply.json()["data"]["job_id"])["result"]
    assert result["findings"] == [] and result["meta"]["note"] == "outcome_text_multilevel"
    assert result["meta"]["outcome_levels"]["levels"] == ["x", "y", "z"] or \
        sorted(result["meta"]["outcome_levels"]["levels"]) == ["x", "y", "z"]


class _Ctx:
    def check(self) -> None:
        pass

    def progress(self, percent: float, message: str = "") -> None:
        pass


def test_automatic_result_cached_active_run_and_staleness(client, upload, store, runtime):
    dataset = upload(planted(1500), "auto")
    columns.set_roles(store, dataset["id"], {"score": "outcome"})
    assert client.get("/signal/discover/cached?dataset_name=auto").json()["data"]["status"] \
        in ("pending", "unavailable")
    # Run as the background queue runs it: a job of the same kind as a search the user
    # starts, whose result only counts what it kept.
    scan = runtime.jobs.start(
        "signal_discovery", "scan",
        lambda ctx: signal_discovery.signal_discovery(store, dataset["id"], ctx),
        dataset_id=dataset["id"], background=True)
    reported = finished(client, scan.id)
    assert reported["status"] == "complete", reported
    cached = client.get("/signal/discover/cached?dataset_name=auto").json()["data"]
    assert reported["result"] == {"findings": len(cached["findings"]), "quality": "fast"}
    assert cached["status"] == "done" and cached["_cache"]["quality"] == "fast"
    assert cached["freshness"]["state"] == "fresh" and cached["findings"]
    assert cached["meta"]["targets"] == ["score"]
    with store.transaction() as cur:
        cur.execute("UPDATE datasets SET data_version = data_version + 1 WHERE id = ?",
                    [dataset["id"]])
    cached = client.get("/signal/discover/cached?dataset_name=auto").json()["data"]
    assert cached["freshness"]["state"] == "stale"
    # A running search is found again when the page comes back.
    assert client.get("/signal/discover/active-run?dataset_name=auto").json()["data"] is None
    release = threading.Event()
    job = runtime.jobs.start("signal_discovery", "search", lambda ctx: release.wait(10),
                             dataset_id=dataset["id"])
    try:
        found = client.get("/signal/discover/active-run?dataset_name=auto").json()["data"]
        assert found["job_id"] == job.id
    finally:
        release.set()


def test_a_declared_weight_weighs_group_numbers_but_not_the_tests(client, upload, store):
    from orven_backend.store.datasets import agreements
    rng = np.random.default_rng(8)
    frame = planted(2000)
    frame["wt"] = rng.uniform(0.5, 3.0, len(frame))
    dataset = upload(frame, "weighted")
    agreements.update(store, dataset, {"weight_column": "wt"})
    reply = client.post("/signal/discover", json={"dataset_name": "weighted", "max_depth": 2,
                                                  "target_column": "score"})
    result = finished(client, reply.json()["data"]["job_id"])["result"]
    assert result["meta"]["weight_column"] == "wt"
    top = result["findings"][0]
    assert top["weighted"] and "wt" not in {c["column"] for c in top["conditions"]}
    keep = mask(frame, top["conditions"])
    assert top["group_stat"] == pytest.approx(np.average(frame.score[keep], weights=frame.wt[keep]))
    assert top["rest_stat"] == pytest.approx(np.average(frame.score[~keep], weights=frame.wt[~keep]))
    # Cohen's d stays unweighted.
    group, rest = frame.score[keep], frame.score[~keep]
    pooled = np.sqrt(((len(group) - 1) * group.var() + (len(rest) - 1) * rest.var()) / (len(frame) - 2))
    assert top["effect_size"] == pytest.approx((group.mean() - rest.mean()) / pooled)


def test_shape_patterns_follow_the_lack_of_fit_test_and_hold_out(private_connection):
    import statsmodels.formula.api as smf
    from statsmodels.stats.anova import anova_lm
    rng = np.random.default_rng(12)
    n = 3000
    frame = pd.DataFrame({"dose": rng.choice([1, 2, 3, 4, 5], n),
                          "flat": rng.choice([1, 2, 3, 4], n)})
    # Up, down, up, down, up with the dose: no straight line fits.
    frame["y"] = rng.normal(size=n) + frame.dose.map({1: 0.0, 2: 0.8, 3: 0.0, 4: 0.8, 5: 0.0})
    # The lack-of-fit F of the grouped sums against statsmodels' nested models.
    groups = [(float(x), int((frame.dose == x).sum()), float(frame.y[frame.dose == x].sum()),
               float((frame.y[frame.dose == x] ** 2).sum())) for x in sorted(frame.dose.unique())]
    ours = sg.lack_of_fit(groups)
    linear = smf.ols("y ~ dose", frame).fit()
    full = smf.ols("y ~ C(dose)", frame).fit()
    table = anova_lm(linear, full)
    assert ours["f"] == pytest.approx(table["F"][1]) and ours["p"] == pytest.approx(table["Pr(>F)"][1])
    assert sg.shape_pattern([0, 0.8, 0, 0.8, 0]) == "alternating"
    assert sg.shape_pattern([0, 1, 2, 1]) == "non_monotone" and sg.shape_pattern([1, 2, 3]) is None
    frame[ROW_KEY] = np.arange(n)
    con = private_connection
    con.register("rows_in", frame)
    found = sg.discover(con.sql("SELECT * FROM rows_in"),
                        [("dose", "number", "BIGINT"), ("flat", "number", "BIGINT")],
                        [sg.Target("y", "number")],
                        {"y": "DOUBLE", "dose": "BIGINT", "flat": "BIGINT"}, max_depth=2)
    shapes = [f for f in found["findings"] if f["kind"] == "subgroup_shape"]
    assert [f["shape"]["driver"] for f in shapes] == ["dose"]
    assert shapes[0]["shape"]["pattern"] == "alternating"
    assert [lv["n"] for lv in shapes[0]["shape"]["levels"]] == [g[1] for g in groups]


# The engine's presence is remembered by the application for a moment, and each case
# uploads the same name: each needs an application of its own.
@pytest.mark.shared_app(False)
@pytest.mark.parametrize("answer, kept, degraded", [(["NO"], True, False), (["YES"], False, False)])
def test_the_local_model_screens_out_restatements(engine, client, upload, store, answer, kept,
                                                  degraded):
    from orven_backend.store.settings import kv
    kv.put(store, "settings.model", "qwen2.5:3b")
    engine.reply_words = answer
    upload(planted(1500), "screened")
    reply = client.post("/signal/discover", json={"dataset_name": "screened", "max_depth": 2,
                                                  "target_column": "score"})
    result = finished(client, reply.json()["data"]["job_id"])["result"]
    assert bool(result["findings"]) is kept
    assert result["meta"]["llm_filter_degraded"] is degraded
    # the queue's automatic search is screened the same way
    dataset = datasets.resolve(store, name="screened", project_id=None)
    columns.set_roles(store, dataset["id"], {"score": "outcome"})
    signal_discovery.signal_discovery(store, dataset["id"], _Ctx())
    cached = client.get("/signal/discover/cached?dataset_name=screened").json()["data"]
    assert bool(cached["findings"]) is kept
    assert cached["meta"]["llm_filter_degraded"] is degraded


@pytest.mark.shared_app(False)
def test_without_the_engine_nothing_is_screened_and_the_reply_says_so(no_engine, client, upload,
                                                                      store):
    dataset = upload(planted(1500), "unscreened")
    reply = client.post("/signal/discover", json={"dataset_name": "unscreened", "max_depth": 2,
                                                  "target_column": "score"})
    result = finished(client, reply.json()["data"]["job_id"])["result"]
    assert result["findings"] and result["meta"]["llm_filter_degraded"] is True
    columns.set_roles(store, dataset["id"], {"score": "outcome"})
    signal_discovery.signal_discovery(store, dataset["id"], _Ctx())
    cached = client.get("/signal/discover/cached?dataset_name=unscreened").json()["data"]
    assert cached["findings"] and cached["meta"]["llm_filter_degraded"] is True


def test_the_outcomes_coded_copy_is_left_out_and_said_so(client, upload):
    frame = planted(600)
    frame["score_encoded"] = frame.score.round(1)
    upload(frame, "twins")
    reply = client.post("/signal/discover", json={"dataset_name": "twins", "max_depth": 2,
                                                  "target_column": "score"})
    result = finished(client, reply.json()["data"]["job_id"])["result"]
    assert {"name": "score_encoded", "label": "score_encoded", "reason": "twin_of_outcome"} in \
        result["meta"]["left_out_derived"]
    assert all(c["column"] != "score_encoded" for f in result["findings"] for c in f["conditions"])


def test_each_outcome_gets_its_own_search_and_correction(upload, store):
    frame = planted(1500)
    frame["flag"] = np.where(frame.score > 0.5, "yes", "no")
    dataset = upload(frame, "two_outcomes")
    columns.set_roles(store, dataset["id"], {"score": "outcome", "flag": "outcome"})
    signal_discovery.signal_discovery_exhaustive(store, dataset["id"], _Ctx())
    from orven_backend.store import signals
    meta = signals.get(store, dataset["id"], signals.AUTOMATIC)["result"]["meta"]
    assert sorted(meta["targets"]) == ["flag", "score"]
    assert set(meta["n_tested_by_target"]) == {"flag", "score"}
    assert sum(meta["n_tested_by_target"].values()) == meta["n_tested"]
    # Neither outcome is searched as a condition of the other.
    found = signals.get(store, dataset["id"], signals.AUTOMATIC)["result"]["findings"]
    assert found and all(c["column"] not in ("score", "flag") for f in found for c in f["conditions"])


def test_a_number_outcome_marked_nominal_has_no_order_to_search(client, upload, store):
    frame = planted(300)
    frame["code"] = (frame.index % 5) + 1
    dataset = upload(frame, "codes")
    columns.set_measurement_level(store, dataset["id"], "code", "nominal", "user")
    reply = client.post("/signal/discover", json={"dataset_name": "codes", "max_depth": 2,
                                                  "target_column": "code"})
    result = finished(client, reply.json()["data"]["job_id"])["result"]
    assert result["findings"] == [] and result["meta"]["note"] == "outcome_has_no_order"

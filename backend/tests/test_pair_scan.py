"""The pair scan behind Pairs and the link map: its statistics against scipy, the
correction over every pair tested, obvious pairs hidden, notes, the map's states, and
pinning a pattern to a dashboard."""

from __future__ import annotations

import math

import numpy as np
import pandas as pd
import pytest
from scipy import stats as st

from orven_backend.analysis import pair_scan
from orven_backend.enrichment import pair_discovery
from orven_backend.store import columns, dashboards, datasets, insights

# Each test scans datasets of a project of its own in the module's one application; a
# test of the local model writes its port and settings, and has an application of its own.
pytestmark = pytest.mark.shared_app(own_project=True)


def frame(n: int = 400, seed: int = 2) -> pd.DataFrame:
    rng = np.random.default_rng(seed)
    x = rng.normal(size=n)
    group = rng.choice(["a", "b", "c", "d"], n, p=[0.4, 0.3, 0.295, 0.005])
    shift = pd.Series(group).map({"a": 0.0, "b": 0.6, "c": -0.4, "d": 0.0}).to_numpy()
    colour = np.where(rng.uniform(size=n) < np.where(group == "a", 0.7, 0.3), "red", "blue")
    return pd.DataFrame({"x": x, "y": 0.5 * x + rng.normal(size=n), "z": rng.normal(size=n) + shift,
                         "group": group, "colour": colour, "noise": rng.normal(size=n)})


def scanned(client, upload, store, data: pd.DataFrame, name: str = "pairs",
            roles: dict | None = None) -> dict:
    dataset = upload(data, name)
    if roles:
        columns.set_roles(store, dataset["id"], roles)

    class Ctx:
        def check(self):
            pass

        def progress(self, *_a):
            pass
    pair_discovery.insight_discovery(store, dataset["id"], Ctx())
    return datasets.get(store, dataset["id"])


def test_statistics_agree_with_scipy(client, upload, store):
    data = frame()
    dataset = scanned(client, upload, store, data)
    pairs = {(p["insight_type"], p["col_a"], p["col_b"]): p
             for p in insights.scan(store, dataset["id"])["result"]["pairs"]}
    r = st.pearsonr(data.x, data.y)
    found = pairs[("pearson", "x", "y")]
    assert found["statistic"] == pytest.approx(r.statistic) and found["p_value"] == pytest.approx(r.pvalue)
    # ANOVA of z across groups, the group "d" (under 3 rows) dropped and counted.
    kept = [data.z[data.group == g] for g in ("a", "b", "c") if (data.group == g).sum() >= 3]
    small = [g for g in "abcd" if 0 < (data.group == g).sum() < 3]
    anova = pairs[("anova", "z", "group")]
    expected = st.f_oneway(*kept)
    assert anova["statistic"] == pytest.approx(expected.statistic)
    assert anova["p_value"] == pytest.approx(expected.pvalue)
    assert anova["groups_dropped"] == len(small)
    both = pd.concat(kept)
    eta2 = sum(len(k) * (k.mean() - both.mean()) ** 2 for k in kept) / ((both - both.mean()) ** 2).sum()
    assert anova["effect"] == pytest.approx(math.sqrt(eta2))
    # Chi-square and the bias-corrected Cramér's V (scipy computes V without correction,
    # so the correction is worked here from its formula).
    table = pd.crosstab(data.group, data.colour).to_numpy()
    chi2, p, _, _ = st.chi2_contingency(table, correction=False)
    found = pairs[("chi2", "group", "colour")]
    assert found["statistic"] == pytest.approx(chi2) and found["p_value"] == pytest.approx(p)
    n, (k, c) = table.sum(), table.shape
    phi2 = max(0, chi2 / n - (k - 1) * (c - 1) / (n - 1))
    kc, cc = k - (k - 1) ** 2 / (n - 1), c - (c - 1) ** 2 / (n - 1)
    assert found["effect"] == pytest.approx(math.sqrt(phi2 / min(kc - 1, cc - 1)))
    # Benjamini-Hochberg over every pair tested.
    from statsmodels.stats.multitest import multipletests
    every = list(pairs.values())
    adjusted = multipletests([q["p_value"] for q in every], method="fdr_bh")[1]
    assert [q["p_adjusted"] for q in every] == pytest.approx(list(adjusted))


def test_pairs_reply_hides_obvious_pairs_and_keeps_notes(client, upload, store):
    data = frame()
    data["group_encoded"] = data.group.map({"a": 1, "b": 2, "c": 3, "d": 4})
    scanned(client, upload, store, data)
    reply = client.get("/insights", params={"dataset_name": "pairs"}).json()["data"]
    shown = {(p["col_a"], p["col_b"]) for p in reply["insights"] if "col_a" in p}
    assert ("x", "y") in shown and ("z", "group") in shown
    assert not any("noise" in pair for pair in shown)
    assert all(p["p_adjusted"] < 0.05 for p in reply["insights"])
    # The encoded copy of `group` moves with it by construction: hidden, counted.
    assert not any("group_encoded" in pair and "group" in pair for pair in shown)
    assert reply["hidden_pairs"] >= 1
    body = {"dataset_name": "pairs", "insight_type": "pearson", "col_a": "x", "col_b": "y"}
    saved = client.post("/insights/note", json={**body, "note": " looks real "}).json()["data"]
    assert saved["note"] == "looks real"
    pair = next(p for p in client.get("/insights", params={"dataset_name": "pairs"}).json()["data"]
                ["insights"] if p.get("col_a") == "x" and p.get("col_b") == "y")
    assert pair["note"] == "looks real"
    assert client.post("/insights/note", json={**body, "note": ""}).json()["data"]["note"] is None
    pair = next(p for p in client.get("/insights", params={"dataset_name": "pairs"}).json()["data"]
                ["insights"] if p.get("col_a") == "x" and p.get("col_b") == "y")
    assert pair["note"] is None
    bad = client.post("/insights/note", json={**body, "insight_type": "drop table"})
    assert bad.status_code == 422


def test_untested_pairs_and_noise(client):
    rng = np.random.default_rng(9)
    import duckdb
    con = duckdb.connect()
    data = pd.DataFrame({f"c{i}": rng.normal(size=500) for i in range(8)})
    data.loc[20:, "c7"] = np.nan          # shares only 20 rows with the others
    con.register("rows_in", data)
    found = pair_scan.scan(con.sql("SELECT * FROM rows_in"),
                           [(c, "number", "DOUBLE") for c in data.columns])
    assert found["untested"] == 7 and len(found["pairs"]) == 21
    assert sum(p["significant"] for p in found["pairs"]) <= 1


def test_network_states_and_edges(client, upload, store):
    assert client.get("/insights/network", params={"dataset_name": "nope"}).json()["data"]["state"] \
        == "unknown_dataset"
    data = frame()
    dataset = upload(data, "map")
    assert client.get("/insights/network", params={"dataset_name": "map"}).json()["data"] == \
        {"state": "ready", "reason": None, "network": None}
    columns.set_roles(store, dataset["id"], {"x": "collected", "y": "outcome", "group": "collected",
                                             "z": "collected"})
    scanned_again = pair_discovery.compute(store, datasets.get(store, dataset["id"]))
    insights.save_scan(store, dataset["id"], datasets.get(store, dataset["id"])["data_version"],
                       scanned_again)
    net = client.get("/insights/network", params={"dataset_name": "map"}).json()["data"]
    assert net["state"] == "ready"
    network = net["network"]
    assert {n["column"]: (n["kind"], n["tested_as"]) for n in network["nodes"]} == MAP_KINDS
    assert network["hidden_counts"]["excluded_columns"]["no_role"] == 2   # colour, noise
    edge = next(e for e in network["edges"] if (e["col_a"], e["col_b"]) == ("x", "y"))
    assert edge["measure"] == "r" and edge["significant"] and edge["direction"] == "positive"
    assert edge["strength"] == pair_discovery_strength(edge["effect"])
    with store.transaction() as cur:
        cur.execute("UPDATE datasets SET data_version = data_version + 1 WHERE id = ?", [dataset["id"]])
    assert client.get("/insights/network", params={"dataset_name": "map"}).json()["data"]["state"] == "stale"


# The mapped columns of frame(): each one's kind, and how the scan tested it.
MAP_KINDS = {"x": ("number", "number"), "y": ("number", "number"), "z": ("number", "number"),
             "group": ("text", "category")}


def test_a_scan_kept_before_its_columns_had_a_kind_maps_as_a_new_one(client, upload, store):
    dataset = datasets.get(store, upload(frame(), "map")["id"])
    columns.set_roles(store, dataset["id"], {"x": "collected", "y": "outcome", "group": "collected",
                                             "z": "collected"})
    result = pair_discovery.compute(store, dataset)
    # As earlier versions kept it: the node's "kind" was how the scan tested the column.
    result["nodes"] = [{**{k: v for k, v in n.items() if k != "tested_as"}, "kind": n["tested_as"]}
                       for n in result["nodes"]]
    insights.save_scan(store, dataset["id"], dataset["data_version"], result)
    network = client.get("/insights/network", params={"dataset_name": "map"}).json()["data"]["network"]
    assert {n["column"]: (n["kind"], n["tested_as"]) for n in network["nodes"]} == MAP_KINDS


def pair_discovery_strength(r: float) -> str:
    return "strong" if abs(r) >= 0.5 else "moderate" if abs(r) >= 0.3 else "weak"


@pytest.mark.parametrize("measure, effect, word", [
    ("eta", 0.30, "moderate"), ("r", 0.30, "moderate"), ("eta", 0.25, "moderate"),
    ("r", 0.25, "weak"), ("eta", 0.37, "strong"), ("cramers_v", -0.5, "strong"),
])
def test_strength_words(measure, effect, word):
    from orven_backend.api.insights import strength
    assert strength(measure, effect) == word


def test_pin_signal_appends_to_the_default_board_and_keeps_the_version(client, upload, store,
                                                                       ready_project):
    dataset = upload(frame(50), "pins")
    finding = {"id": "f1", "headline": "When x, y is higher", "conditions": []}
    reply = client.post("/dashboards/pin-signal", json={"finding": finding,
                                                        "dataset_id": dataset["id"]})
    assert reply.status_code == 200, reply.text
    board = reply.json()["data"]
    assert board["name"] == "Dashboard" and board["version"] == 2
    panel = board["panels"][-1]
    assert panel["kind"] == "signal" and panel["signal"]["finding"] == finding
    assert panel["signal"]["data_version"] == dataset["data_version"]
    again = client.post("/dashboards/pin-signal", json={"finding": finding,
                                                        "dataset_id": dataset["id"]}).json()["data"]
    assert again["id"] == board["id"] and again["version"] == 3 and len(again["panels"]) == 2
    overview = dashboards.create(store, ready_project["id"], "Overview: pins",
                                 dataset_id=dataset["id"])
    third = client.post("/dashboards/pin-signal", json={"finding": finding,
                                                        "dataset_id": dataset["id"]}).json()["data"]
    assert third["id"] == overview["id"]
    missing = client.post("/dashboards/pin-signal", json={"finding": finding, "dataset_id": "nope"})
    assert missing.status_code == 404
    assert client.post("/dashboards/pin-signal", json={"finding": "x", "dataset_id": dataset["id"]}
                       ).status_code == 422


def test_a_declared_weight_weighs_correlations_but_not_their_p_values(client, upload, store):
    from orven_backend.store.datasets import agreements
    rng = np.random.default_rng(4)
    data = frame(500)
    data["wt"] = rng.uniform(0.2, 4.0, len(data))
    dataset = upload(data, "weighted_pairs")
    agreements.update(store, dataset, {"weight_column": "wt"})
    result = pair_discovery.compute(store, datasets.get(store, dataset["id"]))
    pair = next(p for p in result["pairs"] if (p["col_a"], p["col_b"]) == ("x", "y"))
    cov = np.cov(data.x, data.y, aweights=data.wt)
    assert pair["effect_measure"] == "weighted_r" and pair["weighted"]
    assert pair["statistic"] == pytest.approx(cov[0, 1] / np.sqrt(cov[0, 0] * cov[1, 1]))
    assert pair["p_value"] == pytest.approx(st.pearsonr(data.x, data.y).pvalue)
    assert not any("wt" in (p["col_a"], p["col_b"]) for p in result["pairs"])
    assert result["weight_column"] == "wt"
    # Tests involving a category stay unweighted.
    assert not next(p for p in result["pairs"] if p["insight_type"] == "anova")["weighted"]


def test_pairs_resting_on_small_cells_are_withheld_and_counted(client, upload, store):
    from orven_backend.store.datasets import agreements
    data = frame()
    dataset = scanned(client, upload, store, data, "small_cells")
    shown = client.get("/insights", params={"dataset_name": "small_cells"}).json()["data"]
    # The chi-square pair's smallest cell (group "d" has a row or two) is under 10.
    agreements.update(store, dataset, {"small_cell_threshold": 10})
    reply = client.get("/insights", params={"dataset_name": "small_cells"}).json()["data"]
    withheld = reply["suppression"]["withheld_count"]
    assert withheld >= 1 and len(reply["insights"]) == len(shown["insights"]) - withheld
    assert reply["suppression"]["notices"][0].startswith(f"{withheld} pair(s) rest on fewer rows")
    agreements.update(store, dataset, {"small_cell_threshold": 100_000})
    reply = client.get("/insights", params={"dataset_name": "small_cells"}).json()["data"]
    assert [p for p in reply["insights"] if "col_a" in p] == []


def test_declared_missing_codes_come_with_the_pairs_that_use_them(client, upload, store):
    from orven_backend.store.health import health_details
    dataset = upload(frame(), "coded_missing")
    health_details.save_missing_codes(store, dataset["id"], {"columns": [
        {"column": "y", "breakdown": [{"code": -99, "count": 7}]}]})
    pair_discovery.insight_discovery(store, dataset["id"], type("Ctx", (), {
        "check": lambda self: None, "progress": lambda self, *a: None})())
    pairs = client.get("/insights", params={"dataset_name": "coded_missing"}).json()["data"]["insights"]
    xy = next(p for p in pairs if (p.get("col_a"), p.get("col_b")) == ("x", "y"))
    assert xy["missing_codes_caveats"] == [
        "y: 7 cells held the file's declared missing-value code -99; they are left out."]
    others = [p for p in pairs if "col_a" in p and "y" not in (p["col_a"], p["col_b"])]
    assert others and all(p["missing_codes_caveats"] == [] for p in others)


def test_pairs_with_an_id_column_count_as_hidden(client, upload, store):
    data = frame(200)
    data.insert(0, "record_id", range(len(data)))
    scanned(client, upload, store, data, "with_ids")
    reply = client.get("/insights", params={"dataset_name": "with_ids"}).json()["data"]
    assert not any("record_id" in (p.get("col_a"), p.get("col_b")) for p in reply["insights"])
    # record_id with each of the six analysable columns.
    assert reply["hidden_pairs"] == 6


@pytest.mark.parametrize("role", ["collected", "calculated"])
def test_a_column_calculated_from_another_is_a_structural_link(client, upload, store, role):
    # a formula column made from x moves with x by construction: the map marks the
    # link as expected with its reason, and the Pairs list hides and counts it, whether
    # the user left the made column as collected or marked it calculated
    from orven_backend.analysis.column_formula import columns_read

    assert columns_read("ROUND(`dose mg` / weight, 1) + IF(x > 0, 1, 0)") == {"dose mg", "weight", "x"}
    assert columns_read("x +") == set()
    data = frame()
    dataset = upload(data, "made")
    reply = client.post("/janitor/derive-column", json={
        "dataset_id": dataset["id"], "new_col_name": "x_scaled", "user_prompt": "x * 10 + 3",
        "preview": False})
    assert reply.status_code == 200, reply.text
    columns.set_roles(store, dataset["id"], {"x": "collected", "y": "outcome",
                                             "x_scaled": role})

    class Ctx:
        def check(self):
            pass

        def progress(self, *_a):
            pass
    pair_discovery.insight_discovery(store, dataset["id"], Ctx())
    network = client.get("/insights/network", params={"dataset_name": "made"}).json()["data"]
    edges = {frozenset((e["col_a"], e["col_b"])): e for e in network["network"]["edges"]}
    made = edges[frozenset(("x", "x_scaled"))]
    assert made["structural"] is True and made["structural_reason"] == "calculated_from_other"
    assert edges[frozenset(("x", "y"))]["structural"] is False
    # y moves with x, and so with x_scaled, but neither was made from the other
    assert edges[frozenset(("y", "x_scaled"))]["structural"] is False
    pairs = client.get("/insights", params={"dataset_name": "made"}).json()["data"]
    shown = {frozenset((p["col_a"], p["col_b"])) for p in pairs["insights"] if "col_a" in p}
    assert frozenset(("x", "x_scaled")) not in shown and pairs["hidden_pairs"] >= 1
    # a link of the made column to a column it was not made from is still a finding
    assert frozenset(("y", "x_scaled")) in shown


def test_a_merged_file_tells_which_file_each_column_came_from(client, upload, store):
    rng = np.random.default_rng(7)
    n = 200
    x = rng.normal(size=n)
    first = upload(pd.DataFrame({"id": np.arange(n), "x": x, "score": x + rng.normal(size=n)}),
                   "visits")
    second = upload(pd.DataFrame({"pid": np.arange(n), "x": rng.normal(size=n),
                                  "dose": x * 2 + rng.normal(size=n)}), "doses")
    made = client.post("/janitor/merge-ingest", json={
        "dataset_id": first["id"], "dataset_b_id": second["id"], "how": "inner",
        "keys_a": ["id"], "keys_b": ["pid"], "new_name": "both"}).json()["data"]
    merged = datasets.get(store, made["dataset_id"])
    names = [c[0] for c in store.cursor().execute(
        f"DESCRIBE \"{merged['table_name']}\"").fetchall() if not c[0].startswith("_")]
    # the second file's x came across under another name
    renamed = next(c for c in names if c not in ("id", "x", "score", "dose", "pid"))
    columns.set_roles(store, merged["id"], {c: "collected" for c in ("x", "score", "dose", renamed)})
    insights.save_scan(store, merged["id"], merged["data_version"],
                       pair_discovery.compute(store, merged))
    network = client.get("/insights/network",
                         params={"dataset_name": "both"}).json()["data"]["network"]
    assert network["source_files"] == [{"source": first["id"], "display_name": "visits"},
                                       {"source": second["id"], "display_name": "doses"}]
    came = {nd["column"]: nd["source_file"] for nd in network["nodes"]}
    assert came == {"x": "visits", "score": "visits", "dose": "doses", renamed: "doses"}


@pytest.mark.shared_app(False)
@pytest.mark.parametrize("answer, shown", [(["NO"], True), (["YES"], False)])
def test_the_local_model_screens_pairs_that_restate_their_columns(engine, client, upload, store,
                                                                   answer, shown):
    from orven_backend.store.settings import kv
    kv.put(store, "settings.model", "qwen2.5:3b")
    engine.reply_words = answer
    scanned(client, upload, store, frame(), name="screened",
            roles={"x": "collected", "y": "collected"})
    reply = client.get("/insights", params={"dataset_name": "screened"}).json()["data"]
    pairs = [p for p in reply["insights"] if "col_a" in p]
    assert reply["filter_degraded"] is False
    assert bool(pairs) is shown
    asked = len([p for p in engine.paths() if p.endswith("/api/chat")])
    assert asked >= 1
    # the verdicts are kept with this scan in the database (a restart keeps them), and
    # reading again asks nothing new
    dataset = datasets.resolve(store, name="screened", project_id=None)
    kept = insights.screening(store, dataset["id"], insights.scan(store, dataset["id"])["generated_at"])
    assert len(kept) == asked and all(v is not shown for v in kept.values())
    again = client.get("/insights", params={"dataset_name": "screened"}).json()["data"]
    assert len([p for p in engine.paths() if p.endswith("/api/chat")]) == asked
    assert again["hidden_pairs"] == reply["hidden_pairs"]
    if not shown:
        edge = next(e for e in client.get("/insights/network", params={
            "dataset_name": "screened"}).json()["data"]["network"]["edges"]
            if {e["col_a"], e["col_b"]} == {"x", "y"})
        assert edge["structural"] is True and edge["structural_reason"] == "trivial_pair"
    # a new scan starts without verdicts
    pair_discovery.insight_discovery(store, dataset["id"], type("Ctx", (), {
        "check": lambda self: None, "progress": lambda self, *a: None})())
    assert insights.screening(store, dataset["id"],
                              insights.scan(store, dataset["id"])["generated_at"]) == {}


@pytest.mark.shared_app(False)
def test_without_the_engine_pairs_are_shown_unscreened_and_said_so(no_engine, client, upload,
                                                                    store):
    scanned(client, upload, store, frame(), name="unscreened")
    reply = client.get("/insights", params={"dataset_name": "unscreened"}).json()["data"]
    assert [p for p in reply["insights"] if "col_a" in p] and reply["filter_degraded"] is True

"""A dataset's Overview board: its sections checked against pandas and scipy on the
same rows, the board built by a job, and a rebuild that keeps the user's panels."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from kit.jobs import finished
from scipy import stats
from statsmodels.stats.oneway import anova_oneway

from orven_backend.analysis.overview_stats import Group, welch
from orven_backend.dashboards import overview_sections
from orven_backend.enrichment.registry import kinds_on_change
from orven_backend.store import dashboards as board_tables
from orven_backend.store import datasets

# Each test builds boards for a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


@pytest.fixture
def frame() -> pd.DataFrame:
    rng = np.random.default_rng(7)
    n = 300
    group = rng.choice(["low", "mid", "high"], size=n)
    shift = pd.Series(group).map({"low": 0.0, "mid": 1.0, "high": 3.0}).to_numpy()
    score = rng.normal(10, 2, n) + shift * rng.uniform(0.5, 1.5, n)
    income = 2.0 * score + rng.normal(0, 1, n)
    income[:4] = [200.0, 210.0, -150.0, np.nan]
    site = np.where(rng.random(n) < 0.8, "A", "B")
    site[0] = "Z"  # one row in 300: under 1 % of the column
    when = pd.Timestamp("2024-01-01 00:00") + pd.to_timedelta(np.arange(n) * 2, unit="D") \
        + pd.to_timedelta(rng.integers(0, 24, n), unit="h")
    # Later months score higher, so the monthly means rise.
    score = score + np.arange(n) / 60
    frame = pd.DataFrame({"score": score, "income": income, "group": group, "site": site,
                          "when": when})
    frame.loc[5:9, "score"] = np.nan
    return frame


@pytest.fixture
def overview_data(store, project, frame):
    return datasets.import_frame(store, project["id"], "visits", frame)


def _sections(store, dataset):
    return overview_sections.compute_all(store, datasets.get(store, dataset["id"]))["sections"]


def test_sections_match_pandas_and_scipy(store, overview_data, frame):
    s = _sections(store, overview_data)
    tiles = {t["id"]: t["value"] for t in s["kpi_row"]["tiles"]}
    assert tiles["rows"] == len(frame) and tiles["columns"] == frame.shape[1]
    assert tiles["completeness"] == pytest.approx(100 * frame.notna().to_numpy().mean(), abs=0.05)

    top = frame["site"].value_counts()
    assert s["majority"]["majority"]["value"] == "A"
    assert s["majority"]["majority"]["pct"] == pytest.approx(100 * top["A"] / len(frame), abs=0.05)

    # The strongest Welch comparison: score by group; statsmodels' Welch ANOVA agrees.
    diff = s["group_diff"]["group_diff"]
    assert (diff["group"], diff["column"], diff["test"]) in {("group", "score", "Welch ANOVA"),
                                                            ("group", "income", "Welch ANOVA")}
    parts = [frame.loc[frame["group"] == g, diff["column"]].dropna() for g in ("low", "mid", "high")]
    assert diff["statistic"] == pytest.approx(anova_oneway(parts, use_var="unequal").statistic, rel=1e-6)

    rel = s["relationship"]["relationship"]
    both = frame[["score", "income"]].dropna()
    assert {rel["col_a"], rel["col_b"]} == {"score", "income"}
    assert rel["r"] == pytest.approx(stats.pearsonr(both["score"], both["income"])[0], rel=1e-9)
    assert rel["n"] == len(both)

    q1, q3 = np.percentile(frame["income"].dropna(), [25, 75])
    high = int((frame["income"] > q3 + 1.5 * (q3 - q1)).sum())
    found = {(f["column"], f["direction"]): f["count"] for f in s["outliers"]["outliers"]["findings"]}
    assert found[("income", "high")] == high and found[("income", "low")] >= 1

    rare = s["category_outliers"]["category_outliers"]["findings"]
    assert [(f["column"], f["value_label"]) for f in rare] == [("site", "Z")]

    items = {i["key"]: i["missing"] for i in s["missingness"]["missingness"]["items"]}
    assert items == {k: int(v) for k, v in frame.isna().sum().items() if v}

    trend = s["trend"]["trend"]
    monthly = frame.dropna(subset=["score"]).groupby(frame["when"].dt.to_period("W"))["score"].mean()
    assert [round(v["mean"], 9) for v in trend["chart_spec"]["data"]["values"]] == \
        [round(v, 9) for v in monthly.to_list()]
    assert trend["period"] == "week" and " rose " in trend["sentence"]

    t1 = s["table1"]["table1"]
    assert [lv["value"] for lv in t1["group"]["levels"]] == sorted(frame["group"].unique())
    rows = {i["key"]: i for i in t1["items"]}
    score = frame["score"].dropna()
    assert rows["score"]["n"] == len(score)
    assert rows["score"]["summary"] == f"{score.mean():,.2f} ({score.std():,.2f})"
    high = frame.loc[frame["group"] == "high", "score"].dropna()
    assert rows["score"]["by_group"]["high"] == f"{high.mean():,.2f} ({high.std():,.2f})"
    assert rows["site"]["summary"] == f"A: {top['A']:,} ({100 * top['A'] / len(frame):.1f}%)"

    days = {v["day"]: v["records"] for v in s["day_of_week"]["day_of_week"]["chart_spec"]["data"]["values"]}
    names = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
    assert days == {names[d]: int((frame["when"].dt.day_of_week == d).sum()) for d in range(7)}
    by_hour = s["hour_of_day"]["hour_of_day"]["chart_spec"]["data"]["values"]
    hours = {int(v["hour"]): v["records"] for v in by_hour}
    assert hours == {h: int((frame["when"].dt.hour == h).sum()) for h in range(24)}


@pytest.mark.parametrize("groups", [
    [(12, 5.0, 4.0), (20, 7.5, 9.0)],
    [(12, 5.0, 4.0), (20, 7.5, 9.0), (8, 6.0, 1.0), (30, 4.0, 2.5)],
])
def test_welch_matches_statsmodels_from_group_summaries(groups):
    """Samples built to the given n, mean and variance, tested by statsmodels on the
    raw values and by us from the summaries alone."""
    rng = np.random.default_rng(1)
    samples = []
    for n, mean, var in groups:
        x = rng.normal(size=n)
        samples.append((x - x.mean()) / x.std(ddof=1) * np.sqrt(var) + mean)
    stat, _, df2, p = welch([Group(n, m, v) for n, m, v in groups])
    ref = anova_oneway(samples, use_var="unequal")
    assert stat ** (2 if len(groups) == 2 else 1) == pytest.approx(ref.statistic, rel=1e-9)
    assert (df2, p) == (pytest.approx(ref.df[1], rel=1e-9), pytest.approx(ref.pvalue, rel=1e-9))


def test_no_sections_from_too_little(store, project):
    tiny = datasets.import_frame(store, project["id"], "tiny", pd.DataFrame({"name": ["a", "b"]}))
    s = _sections(store, tiny)
    assert s["group_diff"]["group_diff"] is None and s["group_diff"]["group_diff_nothing_to_test"]
    assert s["relationship"]["relationship"] is None
    assert s["trend"]["trend"] is None and s["day_of_week"]["day_of_week"] is None
    assert s["majority"]["majority"] is None


def _build(client, project, dataset):
    reply = client.post("/dashboards/build-overview",
                        json={"project_id": project["id"], "dataset_id": dataset["id"]})
    assert reply.status_code == 200, reply.text
    job = finished(client, reply, what="overview job")
    assert job["status"] == "complete", job
    return client.get(f"/dashboards/{job['result']['dashboard_id']}").json()["data"]


def test_overview_is_built_by_a_job_and_rebuilt_around_the_users_panels(client, ready_project,
                                                                      overview_data, store):
    assert "dashboard_generation" in kinds_on_change()
    board = _build(client, ready_project, overview_data)
    assert board["name"] == "Overview: visits" and board["dataset_id"] == overview_data["id"]
    assert board["used_llm"] is False
    assert all(p["origin"] == "auto" for p in board["panels"])

    rendered = client.get(f"/dashboards/{board['id']}/render").json()["data"]["panels"]
    assert [p["error"] for p in rendered] == [None] * len(rendered)
    sections = [p for p in rendered if p["kind"] in board_tables.SECTION_KINDS]
    assert {p["source"] for p in sections} == {"precomputed"}

    # The user puts a note second and drops one generated section.
    note = {"kind": "text", "title": "Mine", "text": {"body": "keep me"}, "layout": {"w": 6, "h": 3}}
    panels = [board["panels"][0], note, *board["panels"][2:]]
    saved = client.put(f"/dashboards/{board['id']}",
                       json={"panels": panels, "expected_version": board["version"]})
    assert saved.status_code == 200, saved.text
    again = client.post(f"/dashboards/{board['id']}/regenerate")
    assert again.status_code == 200, again.text
    after = again.json()["data"]["panels"]
    assert after[1]["title"] == "Mine" and after[1]["text"]["body"] == "keep me"
    assert [p["id"] for p in after if p.get("origin") == "auto"][:1] == [board["panels"][0]["id"]]
    assert board["panels"][1]["id"] in [p["id"] for p in after]  # generated again, at the end
    assert len(after) == len(board["panels"]) + 1
    pdf = client.get(f"/dashboards/{board['id']}/export")
    assert pdf.status_code == 200 and pdf.content.startswith(b"%PDF")
    # Building again finds the same board.
    assert _build(client, ready_project, overview_data)["id"] == board["id"]


def test_build_and_regenerate_refusals(client, ready_project, overview_data):
    assert client.post("/dashboards/build-overview", json={"dataset_id": "nope"}).status_code == 404
    assert client.post("/dashboards/build-overview", json={}).status_code == 422
    mine = client.post("/dashboards", json={"project_id": ready_project["id"], "name": "Mine"}).json()["data"]
    assert client.post(f"/dashboards/{mine['id']}/regenerate").status_code == 422
    assert client.post("/dashboards/nope/regenerate").status_code == 404


def test_a_pinned_finding_turns_stale_when_its_data_changes(client, ready_project, overview_data, store):
    made = client.post("/dashboards", json={"project_id": ready_project["id"], "name": "Pins"}).json()["data"]
    pin = {"kind": "finding", "title": "Score goes with income",
           "finding": {"description": "Score goes with income", "col_a": "score", "col_b": "income",
                       "dataset_id": overview_data["id"], "dataset_name": "visits"}}
    assert client.post(f"/dashboards/{made['id']}/panels", json={"panel": pin}).status_code == 200
    url = f"/dashboards/{made['id']}/render"
    assert client.get(url).json()["data"]["panels"][0]["stale"] is False
    with store.transaction() as cur:
        cur.execute("UPDATE datasets SET data_version = data_version + 1 WHERE id = ?", [overview_data["id"]])
    assert client.get(url).json()["data"]["panels"][0]["stale"] is True


def test_key_numbers_and_tables_weigh_the_mean_by_the_declared_weight(client, ready_project, store):
    from orven_backend.store.datasets import agreements

    frame = pd.DataFrame({"score": [1.0, 2.0, 3.0, None, 10.0], "w": [1.0, 1.0, 2.0, 5.0, 0.0],
                          "yes": [1, 0, 1, 1, 0]})
    data = datasets.import_frame(store, ready_project["id"], "weighted", frame)
    agreements.update(store, data, {"weight_column": "w"})
    number = {"kind": "number", "number": {"dataset_name": "weighted", "column": "score", "stat": "mean"}}
    table = {"kind": "table", "table": {"dataset_name": "weighted", "columns": ["score", "yes"]}}
    made = client.post("/dashboards", json={"project_id": ready_project["id"], "name": "W",
                                            "panels": [number, table]}).json()["data"]
    out = client.get(f"/dashboards/{made['id']}/render").json()["data"]["panels"]
    usable = frame.dropna()
    usable = usable[usable["w"] > 0]
    expected = float(np.average(usable["score"], weights=usable["w"]))  # (1 + 2 + 6) / 4
    assert (out[0]["value"], out[0]["weighted"]) == (pytest.approx(expected), True)
    assert (out[1]["columns"][0]["mean"], out[1]["columns"][0]["weighted"]) == (pytest.approx(expected), True)
    assert all(p["weighting_note"] and " w;" in p["weighting_note"] for p in out)
    share = out[1]["columns"][1]
    positive = frame[frame["w"] > 0]
    assert share["weighted_positive_pct"] == pytest.approx(
        100 * float(np.average(positive["yes"], weights=positive["w"])))  # 100 * 8 / 9
    assert share["positive_pct"] == pytest.approx(60.0)

    # A declared weight that has since gone leaves the means unweighted, and says so.
    store.cursor().execute(f'ALTER TABLE "{data["table_name"]}" DROP COLUMN w')
    out = client.get(f"/dashboards/{made['id']}/render").json()["data"]["panels"]
    assert (out[0]["value"], out[0]["weighted"]) == (pytest.approx(frame["score"].mean()), False)
    assert all('"w"' in p["weighting_note"] and "unweighted" in p["weighting_note"] for p in out)


def test_the_majority_says_how_many_declared_codes_its_share_leaves_out(store, overview_data):
    from orven_backend.store.health import health_details

    def majority():
        dataset = datasets.get(store, overview_data["id"])
        return overview_sections.section(store, dataset, "majority",
                                         lambda: overview_sections.read_columns(store, dataset))["majority"]
    assert majority()["missing_codes_notice"] is None
    health_details.save_missing_codes(store, overview_data["id"], {"columns": [
        {"column": "site", "breakdown": [{"code": "NA", "count": 2}]}]})
    assert majority()["missing_codes_notice"] == ("2 cells held the file's declared missing-value code NA; "
                                                  "they are left out of these statistics.")


def test_missing_data_says_which_columns_go_missing_together(store, project):
    from orven_backend.store.datasets import agreements

    rng = np.random.default_rng(3)
    n = 200
    frame = pd.DataFrame({"a": rng.normal(size=n), "b": rng.normal(size=n), "c": rng.normal(size=n)})
    frame.loc[:29, ["a", "b"]] = np.nan
    frame.loc[150:159, "c"] = np.nan
    data = datasets.import_frame(store, project["id"], "gaps", frame)
    note = _sections(store, data)["missingness"]["missingness"]["structure_note"]
    assert note.startswith("a and b tend to be missing on the same rows: 30 rows lack both")
    assert "c " not in note
    # Thirty rows are fewer than the agreement lets be shown: the pair is left out.
    agreements.update(store, datasets.get(store, data["id"]), {"small_cell_threshold": 31})
    assert _sections(store, data)["missingness"]["missingness"]["structure_note"] is None


def test_findings_section_shows_the_strongest_notable_pairs_of_the_scan(store, overview_data):
    from orven_backend.store import insights
    from orven_backend.store.datasets import agreements

    def pair(a, b, effect, *, significant=True, structural=False, n=300):
        return {"insight_type": "pearson", "col_a": a, "col_b": b, "effect": effect, "statistic": effect,
                "effect_measure": "r", "p_adjusted": 0.001, "n": n, "significant": significant,
                "structural": structural}
    dataset = datasets.get(store, overview_data["id"])
    pairs = [pair("a", "b", 0.3), pair("c", "d", -0.8), pair("e", "f", 0.9, significant=False),
             pair("g", "h", 0.95, structural=True), pair("i", "j", 0.5, n=4)]
    insights.save_scan(store, dataset["id"], dataset["data_version"], {"pairs": pairs})
    agreements.update(store, dataset, {"small_cell_threshold": 5})
    got = overview_sections.findings(store, dataset)
    assert [(f["col_a"], f["description"]) for f in got["findings"]] == [
        ("c", "c tends to fall as d rises"), ("a", "a and b rise and fall together")]
    assert (got["total"], got["hidden_pairs"], got["stale"]) == (2, 1, False)
    assert got["suppression"]["withheld_count"] == 1
    # No pair was screened by the local model yet: the section says so.
    assert got["filter_degraded"] is True

    scan = insights.scan(store, dataset["id"])
    insights.save_screening(store, dataset["id"], scan["generated_at"],
                            {"pearson:c:d": True, "pearson:a:b": False})
    got = overview_sections.findings(store, dataset)
    assert [f["col_a"] for f in got["findings"]] == ["a"]
    assert (got["total"], got["hidden_pairs"], got["filter_degraded"]) == (1, 2, False)


def test_the_lists_read_while_an_overview_is_built_are_not_the_user(app, client, ready_project):
    # The Dashboards page reads its boards and the project's datasets every 4 s while the
    # Overview is built; counted as the user, the queue that builds it would never find
    # its pause, and the page would wait for ever.
    activity = app.state.runtime.enrichment.activity
    before = activity.requests
    client.get("/dashboards", params={"project_id": ready_project["id"]})
    client.get(f"/projects/{ready_project['id']}/datasets")
    assert activity.requests == before
    client.get(f"/projects/{ready_project['id']}")
    client.post("/dashboards", json={"project_id": ready_project["id"], "name": "Mine"})
    assert activity.requests == before + 2


def test_pinned_snapshots_say_what_changed_and_are_withheld_under_the_agreement(
        client, ready_project, overview_data, store):
    made = client.post("/dashboards", json={"project_id": ready_project["id"], "name": "Pins"}).json()["data"]
    pair = {"kind": "finding", "title": "Score goes with income",
            "finding": {"description": "Score goes with income", "col_a": "score", "col_b": "income",
                        "n": 12, "dataset_id": overview_data["id"], "dataset_name": "visits"}}
    group = {"kind": "signal", "title": "A group",
             "signal": {"finding": {"headline": "Score is higher when group is high", "group_size": 40},
                        "dataset_id": overview_data["id"]}}
    for panel in (pair, group):
        assert client.post(f"/dashboards/{made['id']}/panels", json={"panel": panel}).status_code == 200
    url = f"/dashboards/{made['id']}/render"
    reply = client.post("/janitor/missing-codes/apply",
                        json={"dataset_id": overview_data["id"], "column": "income", "value": -150})
    assert reply.status_code == 200, reply.text
    finding, signal = client.get(url).json()["data"]["panels"]
    assert finding["stale"] is True and finding["last_change"]["sentence"]
    assert finding["last_change"]["applied_at"] and finding["finding"]["col_a"] == "score"

    client.put(f"/agreements/{overview_data['id']}", json={"small_cell_threshold": 20})
    finding, signal = client.get(url).json()["data"]["panels"]
    # The pair of 12 rows is withheld and sends none of its figures; the group of 40 is not.
    assert finding["finding"] == {"withheld": True, "withheld_notice": finding["finding"]["withheld_notice"]}
    assert "fewer than 20 rows" in finding["finding"]["withheld_notice"]
    assert not signal["signal"].get("withheld") and signal["signal"]["finding"]["group_size"] == 40


def test_a_pinned_pattern_goes_to_its_datasets_overview(client, ready_project, overview_data, store):
    from orven_backend.dashboards import overview_board

    mine = client.post("/dashboards", json={"project_id": ready_project["id"], "name": "Mine"}).json()["data"]
    assert client.post(f"/dashboards/{mine['id']}/set-default").status_code == 200
    overview = overview_board.build(store, overview_data["id"])
    reply = client.post("/dashboards/pin-signal", json={
        "finding": {"headline": "Score is higher in group high", "group_size": 90},
        "dataset_id": overview_data["id"]})
    assert reply.status_code == 200, reply.text
    assert reply.json()["data"]["id"] == overview["id"]
    assert reply.json()["data"]["panels"][-1]["kind"] == "signal"

"""Fixes of the Clean page: suppression markers read as numbers, empty cells filled by
the local model (only with the column's own values), spelling fixes that never turn a
yes into a no, fixes that write a new copy, and the automatic checks."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from kit.waiting import wait_until
from standin_engine import Script

from orven_backend.sql import ROW_KEY, quote_ident
from orven_backend.store import datasets, history


def column(store, dataset_id, name):
    d = datasets.get(store, dataset_id)
    return [r[0] for r in store.cursor().execute(
        f"SELECT {quote_ident(name)} FROM {quote_ident(d['table_name'])} "
        f"ORDER BY {quote_ident(ROW_KEY)}").fetchall()]


def post(client, path, ds, status=200, **body):
    reply = client.post(path, json={"dataset_id": ds["id"], **body})
    assert reply.status_code == status, reply.text
    return reply.json()["data"]


def test_suppression_markers_become_empty_with_a_note(upload, client, store):
    ds = upload(pd.DataFrame({"cases": ["12", "<5", "*", "40", "s", None],
                              "mixed": ["1", "<5", "n/a", "2", "3", "4"]}), "counts")
    got = post(client, "/janitor/suppression-markers/convert", ds, column="cases")
    assert got["changed"] == 3 and got["note_column"] == "cases (suppressed)"
    assert column(store, ds["id"], "cases") == [12.0, None, None, 40.0, None, None]
    assert column(store, ds["id"], "cases (suppressed)") == [
        None, "suppressed: fewer than 5", "suppressed", None, "suppressed", None]
    refused = post(client, "/janitor/suppression-markers/convert", ds, column="mixed")
    assert refused["changed"] == 0 and "neither numbers" in refused["reason"]
    history.undo(store, ds["id"])
    assert column(store, ds["id"], "cases")[1] == "<5"


PEOPLE = pd.DataFrame({"city": ["Oslo", "Rome", "Oslo", "Rome", "Oslo"],
                       "country": ["Norway", "Italy", None, "", "Norway"]})


def test_fill_gaps_keeps_only_existing_values(upload, client, store, engine):
    ds = upload(PEOPLE, "people")
    engine.script("/api/generate", Script(lines=[{"response": "Norway", "done": True}]))
    preview = post(client, "/janitor/semantic-impute", ds, target_col="country",
                   context_cols=["city"], preview=True)
    assert [p["row_index"] for p in preview["predictions"]] == [3, 4]
    progress = client.get("/janitor/semantic-impute/progress",
                          params={"dataset_id": ds["id"]}).json()["data"]
    assert progress == {"done": 2, "total": 2}
    preds = preview["predictions"] + [{"row_key": 0, "value": "Atlantis"}]
    got = post(client, "/janitor/semantic-impute", ds, target_col="country", predictions=preds)
    assert got["imputed"] == 2 and got["skipped"] == 1
    assert column(store, ds["id"], "country") == ["Norway", "Italy", "Norway", "Norway",
                                                  "Norway"]
    engine.script("/api/generate", Script(lines=[{"response": "Atlantis", "done": True}]))


def test_fill_gaps_without_an_engine(upload, client, no_engine):
    ds = upload(PEOPLE, "people2")
    got = post(client, "/janitor/semantic-impute", ds, target_col="country", preview=True)
    assert got["predictions"] == [] and got["skipped"] == 2 and got["llm_available"] is False


def test_harmonise_never_crosses_yes_and_no(upload, client, store):
    ds = upload(pd.DataFrame({"ok": ["Yes", "yes", "No", "Y", "N", "Maybe"]}), "answers")
    # A map whose only pair crosses is no change at all, and says so as any change does.
    got = post(client, "/health/apply-fix", ds, column="ok", fix={
        "action": "harmonize", "map": {"N": "Yes", "No": "No"}})
    assert got["no_change"] is True and got["op_ids"] == []
    assert got["data_version"] == datasets.get(store, ds["id"])["data_version"]
    assert got["dropped_polarity_crossing"] == 1
    assert column(store, ds["id"], "ok") == ["Yes", "yes", "No", "Y", "N", "Maybe"]
    got = post(client, "/health/apply-fix", ds, column="ok", fix={
        "action": "harmonize", "map": {"yes": "Yes", "Y": "Yes", "N": "Yes", "Maybe": "No"}})
    assert got["in_place"] is True and got["dropped_polarity_crossing"] == 1
    assert column(store, ds["id"], "ok") == ["Yes", "Yes", "No", "Yes", "N", "No"]
    assert history.timeline(store, ds["id"])[-1]["op_id"] == got["op_id"]


def test_propose_spelling_without_an_engine_gives_the_rule_map(upload, client, no_engine):
    ds = upload(pd.DataFrame({"site": ["Manchester"] * 4 + ["Manchestr", "Leeds", "leeds"]}),
                "sites")
    got = post(client, "/health/propose-spelling", ds, column="site")
    assert got["map"] == {"Manchestr": "Manchester", "leeds": "Leeds"}
    assert got["llm_used"] is False


@pytest.mark.parametrize("fix, column_name, expected", [
    ({"action": "to_date", "kind": "date", "format": "%d/%m/%Y"}, "when",
     ["2024-02-01", "2024-12-31"]),
    ({"action": "strip_html"}, "note", ["bold & clear", "a < b"]),
])
def test_fixes_that_write_a_new_copy(upload, client, store, fix, column_name, expected):
    ds = upload(pd.DataFrame({"when": ["01/02/2024", "31/12/2024"],
                              "note": ["<b>bold</b> &amp; clear", "a &lt; b"]}), "raw")
    got = post(client, "/health/apply-fix", ds, column=column_name, fix=fix)
    assert got["in_place"] is False and got["new_name"].startswith("raw (")
    assert [str(v) for v in column(store, got["dataset_id"], column_name)] == expected
    assert datasets.get(store, ds["id"])["data_version"] == 1


def test_deep_scan_finds_an_unusual_row_and_heaping(upload, client, store):
    rng = np.random.default_rng(1)
    n = 400
    x = rng.normal(50, 5, n)
    frame = pd.DataFrame({"x": x, "y": 2 * x + rng.normal(0, 1, n),
                          "age": np.round(rng.normal(40, 12, n) / 5) * 5})
    frame.loc[17, ["x", "y"]] = [40.0, 180.0]
    ds = upload(frame, "scan")

    def done():
        d = client.get("/health/deep-scan", params={"dataset_id": ds["id"]}).json()["data"]
        return d if d["status"] == "done" else None
    got = wait_until(done, "the automatic checks", timeout_s=60, paced=True)
    assert got["freshness"]["state"] == "fresh"
    rows = [f for f in got["findings"] if f["row_index"] is not None]
    assert 18 in [r["row_index"] for r in rows[:2]]
    assert any(f["id"] == "heaping-age" for f in got["findings"])
    assert not any(f["id"] in ("heaping-x", "heaping-y") for f in got["findings"])
    history.apply(store, ds["id"], "drop_columns", {"column_names": ["age"]})
    again = client.get("/health/deep-scan", params={"dataset_id": ds["id"]}).json()["data"]
    assert again["freshness"]["state"] == "stale" or again["status"] == "done"


def test_health_report_offers_confirmable_fixes_that_apply(upload, client, store):
    frame = pd.DataFrame({
        "city": ["Oslo", "oslo ", "Oslo", "Rome", "ROME", "Rome", "Bergen"],
        "when": ["03/04/2026", "05/06/2026", "01/02/2025", "07/08/2024", "09/10/2023",
                 "11/12/2022", "02/03/2021"],
        "note": ["<b>x</b>", "plain", "a &amp; b", "", None, "ok", "fine"],
        "clean": ["a", "b", "c", "d", "e", "f", "g"],
    })
    ds = upload(frame, "survey")
    reply = client.get("/data-health", params={"dataset_id": ds["id"]})
    assert reply.status_code == 200, reply.text
    issues = {(i["kind"], i["column"]): i for i in reply.json()["data"]["quality_issues"]}
    assert set(issues) == {("category_variants", "city"), ("ambiguous_date", "when"),
                           ("html_artifacts", "note")}
    # The map sends each other writing to the most common writing of its answer.
    folded = frame["city"].str.strip().str.lower()
    common = frame.groupby(folded)["city"].agg(lambda s: s.value_counts().index[0])
    want_city = [common[f] for f in folded]
    got = post(client, "/health/apply-fix", ds, column="city",
               fix=issues[("category_variants", "city")]["fix"])
    assert got["in_place"] is True and column(store, ds["id"], "city") == want_city
    fix = issues[("ambiguous_date", "when")]["fix"]
    assert {f for _, f in fix["candidates"]} >= {"%d/%m/%Y", "%m/%d/%Y"}
    kind, fmt = next(c for c in fix["candidates"] if c[1] == "%m/%d/%Y")
    copy = post(client, "/health/apply-fix", ds, column="when",
                fix={"action": "to_date", "kind": kind, "format": fmt})
    want = pd.to_datetime(frame["when"], format="%m/%d/%Y").dt.date.tolist()
    assert column(store, copy["dataset_id"], "when") == want
    html = issues[("html_artifacts", "note")]
    assert html["detail"]["count"] == 2 and html["detail"]["examples"] == ["<b>x</b>", "a &amp; b"]


def test_misspelt_writings_are_offered_as_a_spelling_fix_that_can_be_undone(upload, client,
                                                                             store):
    sites = ["Manchester"] * 4 + ["Manchestr", "manchester ", "Leeds", "Birmingham",
                                  "Birmingham", "Birmingam", "AB-1234", "AB-1235"]
    ds = upload(pd.DataFrame({"site": sites}), "sites2")
    issues = client.get("/data-health", params={"dataset_id": ds["id"]}).json()["data"][
        "quality_issues"]
    found = {(i["kind"], i["column"]): i for i in issues}
    spelling = found[("spelling_variants", "site")]
    # Case and spacing stay with the category fix; misspellings go to the most common writing.
    assert spelling["fix"] == {"action": "harmonize", "map": {"Manchestr": "Manchester",
                                                              "Birmingam": "Birmingham"}}
    assert spelling["detail"] == {"values": 2, "rows": 2}
    assert spelling["rule"]["min_ratio"] == 2 and "misspelling" in spelling["rule"]["text"]
    assert found[("category_variants", "site")]["fix"]["map"] == {"manchester ": "Manchester"}
    got = post(client, "/health/apply-fix", ds, column="site", fix=spelling["fix"])
    assert got["in_place"] is True
    assert column(store, ds["id"], "site") == [
        {"Manchestr": "Manchester", "Birmingam": "Birmingham"}.get(s, s) for s in sites]
    step = history.timeline(store, ds["id"])[-1]
    assert step["op_id"] == got["op_id"] and step["op"] == "recode"
    history.undo(store, ds["id"])
    assert column(store, ds["id"], "site") == sites
    again = client.get("/data-health", params={"dataset_id": ds["id"]}).json()["data"]
    assert ("spelling_variants", "site") in {(i["kind"], i["column"])
                                            for i in again["quality_issues"]}


def test_country_names_a_letter_apart_are_never_offered_as_misspellings(shipped_dataset, client):
    ds = shipped_dataset("fertility")
    report = client.get("/data-health", params={"dataset_id": ds["id"]}).json()["data"]
    maps = {i["column"]: i["fix"]["map"] for i in report["quality_issues"]
            if i["kind"] == "spelling_variants"}
    assert "Country Name" not in maps, maps
    got = post(client, "/health/propose-spelling", ds, column="Country Name")
    assert "Ireland" not in got["map"] and "Iceland" not in got["map"]

"""Links between a project's datasets: what discovery proposes from the rows, and
what confirming, rebuilding, unlinking and turning down do to the data."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from kit.jobs import finished
from kit.waiting import wait_until

from orven_backend.enrichment import link_discovery
from orven_backend.store import datasets, links, tables
from orven_backend.store.settings import kv

# Each test links the datasets of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


def whole(store, dataset_id) -> pd.DataFrame:
    """A small test dataset's rows, for comparing with pandas."""
    d = datasets.get(store, dataset_id)
    return tables.relation(store, d).df()


def proposals(client, project_id, **kw):
    reply = client.get(f"/projects/{project_id}/links", params=kw)
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def discover_all(store, *dataset_list):
    for d in dataset_list:
        link_discovery.discover(store, d["id"])


@pytest.fixture
def table() -> pd.DataFrame:
    rng = np.random.default_rng(7)
    n = 40
    return pd.DataFrame({
        "id": [f"P{i:03d}" for i in range(n)],
        "age": rng.integers(18, 90, n),
        "sex": rng.choice(["f", "m"], n),
        "score": np.round(rng.normal(50, 10, n), 2),
        "site": rng.choice(["north", "south", "east"], n),
    })


@pytest.mark.background
def test_two_files_split_from_one_table_join_back_as_pandas_merges_them(
        client, store, upload, ready_project, table):
    left = table[["id", "age", "sex"]]
    # The second file lists its rows in another order and lacks four of the ids.
    right = table[["id", "score", "site"]].iloc[4:].sample(frac=1.0, random_state=3)
    a, b = upload(left, "people"), upload(right, "measures")
    # Discovery runs as the enrichment queue's background work after each import.
    client.post("/enrichment/process", json={"power_mode": "full"})
    found = wait_until(lambda: [p for p in proposals(client, ready_project["id"])
                                if p["kind"].startswith("join")], "a join proposal", 30)
    [p] = found
    assert p["kind"] == "join_1to1" and p["status"] == "proposed" and p["tier"] is None
    assert {p["base_col"], p["other_col"]} == {"id"}
    assert p["params"]["key_cols_a"] == ["id"] and p["containment"] == 1.0
    reply = client.post(f"/links/{p['id']}/confirm", json={})
    assert reply.status_code == 200, reply.text
    link = reply.json()["data"]
    assert link["status"] == "confirmed"
    linked = whole(store, link["result_dataset_id"])
    base = left if p["dataset_id"] == a["id"] else right
    other = right if base is left else left
    expected = base.merge(other, on="id", how=link["params"]["join_type"])
    got = linked[list(expected.columns)].sort_values("id").reset_index(drop=True)
    want = expected.sort_values("id").reset_index(drop=True)
    pd.testing.assert_frame_equal(got, want, check_dtype=False)
    assert set(linked.columns) == set(expected.columns)
    # The linked rows come in the base file's order.
    assert list(linked["id"]) == [i for i in base["id"] if i in set(other["id"])]
    notes = links.dataset_notes(store, ready_project["id"])
    assert notes[link["result_dataset_id"]]["kind"] == "linked"
    assert {s["id"] for s in notes[link["result_dataset_id"]]["linked_from"]} == {a["id"], b["id"]}


def test_a_changed_source_makes_the_link_stale_and_a_rebuild_follows_it(
        client, store, upload, ready_project, table):
    from orven_backend.store import history
    a, b = upload(table[["id", "age"]], "people"), upload(table[["id", "site"]], "places")
    discover_all(store, a, b)
    [p] = proposals(client, ready_project["id"])
    link = client.post(f"/links/{p['id']}/confirm", json={}).json()["data"]
    built = link["result_dataset_id"]
    history.apply(store, b["id"], "rename_column", {"old_name": "site", "new_name": "clinic"})
    [stale] = proposals(client, ready_project["id"], status="stale")
    assert stale["id"] == link["id"]
    reply = client.post(f"/links/{link['id']}/rebuild", json={}).json()["data"]
    assert reply["link"]["status"] == "confirmed"
    assert reply["link"]["result_dataset_id"] == built
    assert "clinic" in reply["follow_notice"] and "site" in reply["follow_notice"]
    rows = whole(store, built).sort_values("id").reset_index(drop=True)
    want = table[["id", "age", "site"]].rename(columns={"site": "clinic"})
    pd.testing.assert_frame_equal(rows[list(want.columns)], want, check_dtype=False)
    # The join type can be switched by a rebuild too.
    reply = client.post(f"/links/{link['id']}/rebuild", json={"join_type": "left"}).json()["data"]
    assert reply["link"]["params"]["join_type"] == "left"
    assert client.post(f"/links/{link['id']}/rebuild", json={"join_type": "outer"}).status_code == 422
    # A change after a rebuild is taken back to the rows as rebuilt, not as first built.
    rebuilt = whole(store, built)
    history.apply(store, built, "drop_columns", {"column_names": ["age"]})
    history.reset(store, built)
    pd.testing.assert_frame_equal(whole(store, built), rebuilt)
    assert history.verify(store, built)["verified"] is True


def _kinds():
    rng = np.random.default_rng(11)
    n = 40
    people = pd.DataFrame({"id": [f"P{i:03d}" for i in range(n)],
                           "age": rng.integers(18, 90, n),
                           "site": rng.choice(["north", "south", "east"], n),
                           "score": np.round(rng.normal(50, 10, n), 2)})
    other_site = people.assign(id=[f"Q{i:03d}" for i in range(n)])
    third_site = people.assign(id=[f"R{i:03d}" for i in range(n)])
    later = people.assign(score=np.round(people["score"] + 3.5, 2))
    summary = people.groupby("site", as_index=False).agg(n=("id", "count"),
                                                         mean_score=("score", "mean"))
    summary["mean_score"] = summary["mean_score"].round(2)
    coded = pd.DataFrame({"id": people["id"], "sex_code": rng.choice([1, 2], n)})
    book = pd.DataFrame({"code": [1, 2], "label": ["female", "male"]})
    visits = pd.DataFrame({"visit": range(60), "id": [f"P{i % 20:03d}" for i in range(60)],
                           "weight": np.round(rng.normal(70, 8, 60), 1)})
    records = pd.DataFrame({"record": range(1, 41), "x": rng.normal(size=40)})
    ages = pd.DataFrame({"age": rng.integers(18, 40, 40), "weight": rng.normal(70, 5, 40)})
    return [
        ("stack", [("site A", people), ("site B", other_site), ("site C", third_site)],
         ("site A", "site B", None), 3),
        ("duplicate", [("people", people), ("people copy", people.iloc[::-1])],
         ("people copy", "people", None), None),
        ("subset", [("people", people), ("first ten", people.head(10))],
         ("first ten", "people", None), None),
        ("wave", [("survey wave 2", later), ("survey wave 1", people)],
         ("survey wave 1", "survey wave 2", None), None),
        ("summary", [("people", people), ("by site", summary)], ("by site", "people", None), None),
        # Group means that keep the detail's column names are a summary, not a stack.
        ("summary", [("people", people.drop(columns="id")),
                     ("site means", people.drop(columns="id").groupby("site", as_index=False)
                      .mean().round(2))], ("site means", "people", None), None),
        ("codebook", [("coded", coded), ("sex codes", book)], ("coded", "sex codes", None), None),
        ("codebook", [("answers", pd.DataFrame({"q1": [1, 2, 1, 2, 1], "q2": ["a", "b", "a", "a", "b"]})),
                      ("dictionary", pd.DataFrame({"variable": ["q1", "q1", "q2", "q2"],
                                                   "code": ["1", "2", "a", "b"],
                                                   "label": ["no", "yes", "low", "high"]}))],
         ("answers", "dictionary", None), None),
        ("stack", [("site A", people), ("site B", other_site.assign(extra=1))],
         ("site A", "site B", "possible"), 2),
        ("join_1toN", [("people", people), ("visits", visits)], ("visits", "people", None), None),
        (None, [("records", records), ("ages", ages)], None, None),
        ("join_1to1", [("records", records),
                       ("more records", records.rename(columns={"x": "y"}))],
         ("records", "more records", "possible"), None),
        # Two sites that each number their rows 1, 2, 3, ...: not waves of the same records.
        ("stack", [("site A", records), ("site B", records.assign(x=rng.normal(size=40)))],
         ("site A", "site B", None), 2),
    ]


@pytest.mark.parametrize("kind,frames,expected,members", _kinds(),
                         ids=[f"{k[0] or 'nothing'}-{k[1][1][0]}" for k in _kinds()])
def test_discovery_proposes_each_kind_from_the_rows(client, store, upload, ready_project,
                                                    kind, frames, expected, members):
    made = [upload(f, name) for name, f in frames]
    discover_all(store, *made)
    found = proposals(client, ready_project["id"])
    if kind is None:
        assert found == []
        return
    assert [p["kind"] for p in found] == [kind], found
    [p] = found
    assert (p["base_display_name"], p["other_display_name"], p["tier"]) == expected
    assert p["message"]
    if members:
        assert len(p["members"]) == members and len(p["member_display_names"]) == members
    if kind == "wave":
        assert p["params"]["order_decided"] is True
        assert p["params"]["earlier_display_name"] == "survey wave 1"
    if kind == "codebook" and "sex_code" in p["params"]["mapping"]:
        assert p["params"]["mapping"] == {"sex_code": [["1", "female"], ["2", "male"]]}
    elif kind == "codebook":
        assert p["params"]["mapping"] == {"q1": [["1", "no"], ["2", "yes"]],
                                          "q2": [["a", "low"], ["b", "high"]]}
    if kind == "summary":
        aggs = p["params"]["aggregates"]
        if "n" in aggs:
            assert aggs["n"]["fn"] == "count"
            assert aggs["mean_score"] == {"fn": "mean", "column": "score"}
        else:
            assert aggs["score"] == {"fn": "mean", "column": "score"}
    if kind == "join_1toN":
        assert p["params"]["key_cols_a"] == ["id"] and p["params"]["base_side"] == "many"


# Counts the links of every project.
@pytest.mark.shared_app(False)
def test_a_stack_holds_every_members_rows_with_their_source(client, store, upload, ready_project,
                                                             table):
    parts = [table.iloc[:15], table.iloc[15:30], table.iloc[30:]]
    made = [upload(f, f"part {i}") for i, f in enumerate(parts)]
    discover_all(store, *made)
    [p] = proposals(client, ready_project["id"])
    link = client.post(f"/links/{p['id']}/confirm").json()["data"]
    rows = whole(store, link["result_dataset_id"])
    assert list(rows["source_file"]) == ["part 0"] * 15 + ["part 1"] * 15 + ["part 2"] * 10
    pd.testing.assert_frame_equal(rows.drop(columns="source_file"), table, check_dtype=False)
    # A member changed: the stack is out of date until rebuilt, in the same order.
    from orven_backend.store import history
    history.apply(store, made[1]["id"], "rename_column", {"old_name": "age", "new_name": "years"})
    assert proposals(client, ready_project["id"])[0]["status"] == "stale"
    rebuilt = client.post(f"/links/{p['id']}/rebuild").json()["data"]
    assert rebuilt["link"]["status"] == "confirmed" and "years" in rebuilt["follow_notice"]
    rows = whole(store, link["result_dataset_id"])
    assert list(rows["id"]) == list(table["id"])
    assert rows["years"].notna().sum() == 15 and rows["age"].notna().sum() == 25
    # Deleting the built dataset itself makes the link a proposal again, and deleting the
    # project leaves no link behind.
    datasets.delete(store, link["result_dataset_id"])
    [again] = proposals(client, ready_project["id"])
    assert (again["id"], again["status"], again["result_dataset_id"]) == (p["id"], "proposed", None)
    from orven_backend.store import projects
    projects.delete(store, ready_project["id"])
    assert store.scalar("SELECT count(*) FROM dataset_links") == 0


def test_subset_confirm_hides_it_with_a_note_and_unlink_shows_it_again(
        client, store, upload, ready_project, table):
    whole_set, part = upload(table, "everyone"), upload(table.head(8), "some")
    discover_all(store, whole_set, part)
    [p] = proposals(client, ready_project["id"])
    client.post(f"/links/{p['id']}/confirm").raise_for_status()
    assert datasets.get(store, part["id"])["enabled"] is False
    note = links.dataset_notes(store, ready_project["id"])[part["id"]]["hidden_note"]
    assert note == {"key": "subset_of", "dataset_id": whole_set["id"], "display_name": "everyone"}
    reply = client.delete(f"/links/{p['id']}")
    assert reply.status_code == 200, reply.text
    assert datasets.get(store, part["id"])["enabled"] is True
    assert [q["status"] for q in proposals(client, ready_project["id"])] == ["proposed"]


def test_code_list_labels_conflicts_and_an_undo_that_keeps_hand_edits(
        client, store, upload, ready_project):
    from orven_backend.store import columns
    data = upload(pd.DataFrame({"q1": [1, 2, 3, 1, 2, 3, 1, 1], "q2": [2, 2, 1, 1, 3, 3, 2, 1]}),
                  "answers")
    book = upload(pd.DataFrame({"code": [1, 2, 3], "label": ["no", "maybe", "yes"]}), "scale")
    columns.set_value_labels(store, data["id"], "q1", {"1": "never"})
    discover_all(store, data, book)
    [p] = proposals(client, ready_project["id"])
    assert p["kind"] == "codebook" and sorted(p["params"]["mapping"]) == ["q1", "q2"]
    refused = client.post(f"/links/{p['id']}/confirm", json={})
    assert refused.status_code == 409
    assert refused.json()["detail"]["conflicts"] == [
        {"column": "q1", "code": "1", "old_label": "never", "new_label": "no"}]
    assert columns.value_labels(store, data["id"]) == {"q1": {"1": "never"}}
    # Only the chosen column is labelled; it has no conflict.
    client.post(f"/links/{p['id']}/confirm", json={"columns": ["q2"]}).raise_for_status()
    assert columns.value_labels(store, data["id"])["q2"] == {"1": "no", "2": "maybe", "3": "yes"}
    assert columns.value_labels(store, data["id"])["q1"] == {"1": "never"}
    # A label changed by hand after the apply survives its undo.
    columns.set_value_labels(store, data["id"], "q2", {"1": "no", "2": "perhaps", "3": "yes"})
    undone = client.post(f"/links/{p['id']}/undo-codebook").json()["data"]
    assert (undone["reverted"], undone["kept_hand_edits"]) == (2, 1)
    assert columns.value_labels(store, data["id"])["q2"] == {"2": "perhaps"}
    client.post(f"/links/{p['id']}/confirm", json={"overwrite_labels": True}).raise_for_status()
    assert columns.value_labels(store, data["id"])["q1"]["1"] == "no"


def test_unmatched_keys_and_fan_out_agree_with_pandas(client, store, upload, ready_project):
    people = pd.DataFrame({"id": [f"P{i}" for i in range(10)], "age": range(30, 40)})
    visits = pd.DataFrame({"id": ["P1", "P1", "P2", "P3", "P3", "P3", "X9", "X8", "P4", "P5"],
                           "weight": np.arange(10.0)})
    a, b = upload(people, "people"), upload(visits, "visits")
    discover_all(store, a, b)
    [p] = proposals(client, ready_project["id"])
    # Two of the seven visit ids are unknown: a lower-confidence proposal.
    assert (p["kind"], p["base_display_name"], p["tier"]) == ("join_1toN", "visits", "possible")
    link = client.post(f"/links/{p['id']}/confirm").json()["data"]
    merged = visits.merge(people, on="id", how="left", indicator=True)
    assert link["params"]["unmatched"] == {
        "base": int((merged["_merge"] == "left_only").sum()),
        "other": int((~people["id"].isin(visits["id"])).sum())}
    assert len(whole(store, link["result_dataset_id"])) == len(merged)
    base = client.get(f"/links/{p['id']}/unmatched", params={"side": "base"}).json()["data"]
    assert base["values"] == ["X8", "X9"]
    other = client.get(f"/links/{p['id']}/unmatched",
                       params={"side": "other", "limit": 3}).json()["data"]
    assert other["values"] == ["P0", "P6", "P7"] and other["rows"] == 5
    # Seen from the people, the repeated visit ids fan out: figures against pandas.
    from orven_backend.store.links import link_build
    figures = link_build.join_figures(store, datasets.get(store, a["id"]), datasets.get(store, b["id"]),
                                      ["id"], ["id"], "inner")["fanout"]
    inner = people.merge(visits, on="id", how="inner")
    repeated = visits["id"].value_counts()
    assert figures == {"linked_rows": len(inner), "base_rows": len(people),
                       "duplicate_key_count": int(((repeated > 1) & repeated.index.isin(people["id"])).sum()),
                       "extra_rows": len(inner) - inner["id"].nunique()}


# Changes a setting of the whole application.
@pytest.mark.shared_app(False)
def test_budget_needs_an_override_and_turned_down_links_stay_down(
        client, store, upload, ready_project, table):
    a, b = upload(table[["id", "age"]], "people"), upload(table[["id", "site"]], "places")
    discover_all(store, a, b)
    [p] = proposals(client, ready_project["id"])
    kv.put(store, "settings.link_budget_mb", 0.0001)
    [p] = proposals(client, ready_project["id"])
    assert p["over_budget"] is True and p["footprint_bytes"] > 0
    refused = client.post(f"/links/{p['id']}/confirm", json={})
    assert refused.status_code == 409 and refused.json()["error_code"] == "over_budget"
    assert datasets.list_for_project(store, ready_project["id"]).__len__() == 2
    done = client.post(f"/links/{p['id']}/confirm", json={"override_budget": True}).json()["data"]
    assert done["status"] == "confirmed" and done["override_budget"] is True
    client.delete(f"/links/{p['id']}").raise_for_status()
    assert len(datasets.list_for_project(store, ready_project["id"])) == 2
    results = client.post("/links/reject-many", json={"link_ids": [p["id"], "nope"]}).json()["data"]
    assert [(r["id"], r["ok"]) for r in results["results"]] == [(p["id"], True), ("nope", False)]
    discover_all(store, a, b)
    assert proposals(client, ready_project["id"]) == []
    assert [q["id"] for q in proposals(client, ready_project["id"], status="rejected")] == [p["id"]]


def test_keys_that_match_only_when_case_and_spaces_are_ignored(client, store, upload,
                                                               ready_project):
    a = upload(pd.DataFrame({"code": ["AB1", "AB2", "AB3", "AB4"], "x": [1, 2, 3, 4]}), "left")
    b = upload(pd.DataFrame({"code": ["ab1", " AB2", "AB3", "ab4 "], "y": [5, 6, 7, 8]}), "right")
    discover_all(store, a, b)
    [p] = proposals(client, ready_project["id"])
    assert p["params"]["matched_only_after_normalising"] == 3
    link = client.post(f"/links/{p['id']}/confirm").json()["data"]
    rows = whole(store, link["result_dataset_id"]).sort_values("x")
    assert list(rows["y"]) == [5, 6, 7, 8]


def test_relation_candidates_name_keys_and_a_composite(client, store, upload, ready_project):
    a = upload(pd.DataFrame({"site": ["n", "n", "s", "s"], "pid": [1, 2, 1, 2], "v": [1, 2, 3, 4]}),
               "a")
    b = upload(pd.DataFrame({"site": ["n", "n", "s", "s", "s"], "pid": [1, 2, 1, 2, 2],
                             "w": [9, 8, 7, 6, 5]}), "b")
    reply = client.get("/janitor/relation-candidates",
                       params={"dataset_id_a": a["id"], "dataset_id_b": b["id"]})
    data = reply.json()["data"]
    assert data["composite"]["cols_a"] == ["site", "pid"] and data["composite"]["kind"] == "join_1toN"
    assert data["composite_hint"] and data["column_overlap"] == 0.5
    assert {(c["col_a"], c["col_b"]) for c in data["candidates"]} >= {("site", "site"), ("pid", "pid")}
    same = client.get("/janitor/relation-candidates",
                      params={"dataset_id_a": a["id"], "dataset_id_b": a["id"]})
    assert same.status_code == 422


def test_an_upload_sent_without_link_discovery_is_left_out(client, store, upload, ready_project,
                                                           table, tmp_path, monkeypatch):
    from kit import readers

    from orven_backend.ingest import formats
    readers.ensure(".csv", readers.CsvReader())
    monkeypatch.setattr(formats, "_READERS", dict(formats._READERS))
    first = upload(table[["id", "age"]], "people")
    path = tmp_path / "places.csv"
    table[["id", "site"]].to_csv(path, index=False)
    with open(path, "rb") as fh:
        reply = client.post("/janitor/upload", files={"file": (path.name, fh)},
                            data={"link_discovery_off": "true"})
    job = finished(client, reply, what="the upload")
    assert job["status"] == "complete", job
    second = datasets.get(store, job["result"]["dataset_id"])
    assert link_discovery.discover(store, second["id"]) == {"proposed": 0, "skipped": True}
    # Nor is it a candidate when the other dataset looks for links.
    link_discovery.discover(store, first["id"])
    assert proposals(client, ready_project["id"]) == []


def test_edit_key_builds_on_the_chosen_columns_and_reports_their_match_rate(
        client, store, upload, ready_project):
    a = upload(pd.DataFrame({"id": ["a", "b", "c", "d"], "ref": ["w", "x", "y", "z"],
                             "v": [1, 2, 3, 4]}), "left")
    b = upload(pd.DataFrame({"id": ["a", "b", "c", "d"], "code": ["w", "x", "q", "r"],
                             "u": [5, 6, 7, 8]}), "right")
    discover_all(store, a, b)
    [p] = proposals(client, ready_project["id"])
    assert p["params"]["key_cols_a"] == ["id"] and p["containment"] == 1.0
    base_col = "ref" if p["base_display_name"] == "left" else "code"
    other_col = "code" if base_col == "ref" else "ref"
    link = client.post(f"/links/{p['id']}/confirm", json={"columns": [base_col, other_col]}
                       ).json()["data"]
    assert (link["base_col"], link["other_col"]) == (base_col, other_col)
    assert link["containment"] == 0.5 and link["params"]["key_cols_a"] == [base_col]
    rows = whole(store, link["result_dataset_id"])
    left, right = pd.DataFrame({"ref": ["w", "x", "y", "z"], "v": [1, 2, 3, 4]}), \
        pd.DataFrame({"code": ["w", "x", "q", "r"], "u": [5, 6, 7, 8]})
    base, other = (left, right) if base_col == "ref" else (right, left)
    want = base.merge(other, left_on=base_col, right_on=other_col, how=link["params"]["join_type"])
    assert len(rows) == len(want)
    assert sorted(rows[base_col]) == sorted(want[base_col])


@pytest.mark.parametrize("names,dates,earlier", [
    # The names tell: a number, or a before/after word, at the same place.
    (("follow-up", "baseline"), None, "baseline"),
    (("panel 2021", "panel 2019"), None, "panel 2019"),
    # The names do not; the dates do: one file's dates all come before the other's.
    (("spring", "autumn"), ("2024-09-01", "2024-03-01"), "autumn"),
    # Neither tells: the pair is proposed without an order.
    (("spring", "autumn"), ("2024-03-01", "2024-03-01"), None),
])
def test_which_wave_came_first(client, store, upload, ready_project, names, dates, earlier):
    ids = [f"R{i}" for i in range(12)]
    made = []
    for i, name in enumerate(names):
        frame = pd.DataFrame({"respondent_id": ids, "score": np.arange(12) * (i + 2)})
        if dates:
            frame["seen"] = pd.date_range(dates[i], periods=12, freq="D")
        made.append(upload(frame, name))
    discover_all(store, *made)
    [p] = proposals(client, ready_project["id"])
    assert p["kind"] == "wave"
    assert p["params"]["order_decided"] is (earlier is not None)
    if earlier:
        assert p["params"]["earlier_display_name"] == earlier == p["base_display_name"]

"""The files page's dataset actions: the listing's fields, rename, hide and show, save
as a copy, delete with the stored original, the search-index limit, project goal and
profile."""

from __future__ import annotations

import pandas as pd
import pytest
from kit.jobs import finished

from orven_backend.enrichment import link_discovery
from orven_backend.store import datasets, history, watches
from orven_backend.store.settings import embed_limits

# These tests need the jobs' outcomes only: each runs before the request that
# started it answers. Each lists and changes a project of its own: they share one
# application.
pytestmark = [pytest.mark.usefixtures("eager_jobs"), pytest.mark.shared_app(own_project=True)]


def test_listing_carries_every_field_the_page_reads(client, ready_project, upload):
    made = upload(pd.DataFrame({"a": [1, 2, 3]}), "alpha")
    listed = client.get(f"/projects/{ready_project['id']}/datasets").json()["data"]
    [row] = listed
    for field in ("id", "display_name", "table_name", "row_count", "col_count", "ingested_at",
                  "file_size_bytes", "enabled", "kind", "linked_from", "derived_from_name",
                  "hidden_note", "validation", "vector_status", "vector_status_message",
                  "source_path", "project_id"):
        assert field in row, field
    assert row["id"] == made["id"] and row["enabled"] is True
    assert row["linked_from"] == [] and row["validation"] == {"alerts": []}
    assert row["hidden_note"] is None and row["derived_from_name"] is None


def test_rename_refuses_blank_and_taken_names_and_changes_nothing(client, store, ready_project,
                                                                 upload):
    a = upload(pd.DataFrame({"x": [1]}), "alpha")
    upload(pd.DataFrame({"x": [2]}), "beta")
    for name, status in (("   ", 422), ("", 422), (None, 422), ("Beta", 409), (" beta ", 409)):
        reply = client.post(f"/datasets/{a['id']}/rename", json={"new_name": name})
        assert reply.status_code == status, (name, reply.text)
    watches.add(store, "health_score", a["id"], "alpha", ready_project["id"], 80.0)
    reply = client.post(f"/datasets/{a['id']}/rename", json={"new_name": "  gamma "})
    assert reply.status_code == 200
    assert watches.get(store, "health_score", a["id"])["dataset_name"] == "gamma"
    assert reply.json()["data"]["cascade_failures"] == []
    names = sorted(d["display_name"] for d in
                   client.get(f"/projects/{ready_project['id']}/datasets").json()["data"])
    assert names == ["beta", "gamma"]
    # Renaming to its own name in another case is allowed: it is not taken by another.
    assert client.post(f"/datasets/{a['id']}/rename", json={"new_name": "GAMMA"}).status_code == 200


def test_hide_and_show(client, ready_project, upload):
    a = upload(pd.DataFrame({"x": [1]}), "alpha")
    hidden = client.patch(f"/datasets/{a['id']}/enabled", json={"enabled": False}).json()["data"]
    assert hidden["enabled"] is False
    [row] = client.get(f"/projects/{ready_project['id']}/datasets").json()["data"]
    assert row["enabled"] is False
    shown = client.patch(f"/datasets/{a['id']}/enabled", json={"enabled": True}).json()["data"]
    assert shown["enabled"] is True
    assert client.patch(f"/datasets/{a['id']}/enabled", json={"enabled": "maybe"}).status_code == 422


def test_fork_copies_rows_labels_and_remembers_its_source(client, store, ready_project, upload):
    frame = pd.DataFrame({"score": [3, 1, 2], "group": [1, 2, 1]})
    source = upload(frame, "scores")
    with store.transaction() as cur:
        cur.execute("INSERT INTO value_labels VALUES (?, 'group', '1', 'control')", [source["id"]])
        cur.execute("UPDATE column_meta SET description = 'Test score' WHERE dataset_id = ? "
                    "AND column_name = 'score'", [source["id"]])
    assert client.post(f"/datasets/{source['id']}/fork", json={"new_name": "scores"}).status_code == 409
    reply = client.post(f"/datasets/{source['id']}/fork", json={"new_name": "scores (copy)"})
    assert reply.status_code == 200, reply.text
    copy = reply.json()["data"]
    assert copy["derived_from"] == source["id"] and copy["derived_from_name"] == "scores"
    assert copy["encoding_notice"] is None
    got = store.cursor().sql(f"SELECT score, \"group\" FROM {copy['table_name']} "
                             "ORDER BY __orven_row").df()
    pd.testing.assert_frame_equal(got, frame, check_dtype=False)
    assert store.scalar("SELECT label FROM value_labels WHERE dataset_id = ?", [copy["id"]]) == "control"
    assert [e["op"] for e in history.timeline(store, copy["id"])] == ["fork"]
    # The source is untouched by the copy.
    assert datasets.get(store, source["id"])["row_count"] == 3
    listed = {d["display_name"]: d for d in
              client.get(f"/projects/{ready_project['id']}/datasets").json()["data"]}
    assert listed["scores (copy)"]["derived_from_name"] == "scores"


def test_delete_removes_the_stored_original(client, ready_project, tmp_path):
    path = tmp_path / "visits.csv"
    path.write_text("id,visits\n1,3\n2,5\n")
    with open(path, "rb") as fh:
        reply = client.post("/janitor/upload", files={"file": ("visits.csv", fh, "text/csv")},
                            data={"project_id": ready_project["id"], "source_path": str(path)})
    job = finished(client, reply)
    assert job["status"] == "complete", job
    dataset_id = job["result"]["dataset_id"]
    [f] = client.get(f"/projects/{ready_project['id']}/files").json()["data"]
    runtime_dir = client.app.state.runtime.store.data_dir
    kept = list((runtime_dir / "projects" / ready_project["id"] / "files" / f["id"]).iterdir())
    assert len(kept) == 1
    result = client.delete(f"/datasets/{dataset_id}").json()["data"]
    assert result["removed"]["files"] == 1 and result["cascade_failures"] == []
    assert not (runtime_dir / "projects" / ready_project["id"] / "files" / f["id"]).exists()
    assert path.exists()  # the user's own file is never touched


# Counts the queue's items over every dataset.
@pytest.mark.shared_app(False)
@pytest.mark.parametrize("ram_gb, asked, saved", [
    (32.0, 9999, 5000),   # above the cap
    (32.0, 10, embed_limits.MINIMUM),
    (32.0, 1200.4, 1200),
    (4.0, 5000, 1000),
])
def test_search_index_limit_is_clamped_and_reindex_queues_once(client, store, ready_project,
                                                                upload, monkeypatch,
                                                                ram_gb, asked, saved):
    from orven_backend.engine import hardware
    monkeypatch.setattr(hardware, "profile", lambda: {"ram_gb": ram_gb})
    upload(pd.DataFrame({"x": [1]}), "Q1 / Q2 results")
    url = "/settings/embed-row-limit/Q1%20%2F%20Q2%20results"
    for _ in range(2):
        reply = client.post(url, json={"embed_row_limit": asked, "reindex": True})
        assert reply.status_code == 200, reply.text
    data = reply.json()["data"]
    assert data["override"] == saved and data["inherits_global"] is False
    assert data["effective"] == saved
    assert store.scalar("SELECT count(*) FROM enrichment_queue WHERE job_type = 're_embed'") == 1
    back = client.post(url, json={"embed_row_limit": None}).json()["data"]
    assert back["inherits_global"] is True and back["configured"] == embed_limits.DEFAULT
    assert client.post(url, json={"embed_row_limit": "lots"}).status_code == 422


def test_project_goal_profile_and_profiles(client, ready_project):
    pid = ready_project["id"]
    got = client.get(f"/projects/{pid}").json()["data"]
    assert got["profile"] == "general" and got["goal"] == "Why do patients wait?"
    assert client.patch(f"/projects/{pid}", json={"goal": "x" * 501}).status_code == 422
    assert client.patch(f"/projects/{pid}", json={"goal": "  " + "y" * 500 + "  "}).status_code == 200
    assert client.get(f"/projects/{pid}").json()["data"]["goal"] == "y" * 500
    assert [p["id"] for p in client.get("/project-profiles").json()["data"]] == ["general"]
    assert client.post(f"/projects/{pid}/profile", json={"profile": "clinical"}).status_code == 422
    reply = client.post(f"/projects/{pid}/profile", json={"profile": "general"})
    assert reply.json()["data"]["project"]["profile"] == "general"
    assert client.get(f"/projects/{pid}/merge-intermediates").json()["data"] == []


def test_encoding_status_counts_approved_mappings(client, store, ready_project, upload):
    a = upload(pd.DataFrame({"x": ["a", "b"], "y": ["c", "d"]}), "alpha")
    assert client.get("/encodings/status", params={"dataset_name": "alpha"}).json()["data"].items() >= \
        {"has_encodings": False, "approved": 0, "total": 0}.items()
    with store.transaction() as cur:
        for column, approved in (("x", True), ("y", False)):
            cur.execute("INSERT INTO encodings VALUES (?, ?, '{}', false, ?, now())",
                        [a["id"], column, approved])
    assert client.get("/encodings/status", params={"dataset_id": a["id"]}).json()["data"].items() >= \
        {"has_encodings": True, "approved": 1, "total": 2}.items()


def test_typed_in_number_column_reads_as_decimal(client, ready_project):
    csv = b"name,height\nann,1.75\n"
    reply = client.post("/janitor/upload", files={"file": ("typed.csv", csv, "text/csv")},
                        data={"project_id": ready_project["id"], "header_rows": "1",
                              "wizard_config": '{"type_overrides": {"name": "text", '
                                               '"height": "number"}}'})
    job = finished(client, reply)
    assert job["status"] == "complete", job
    dataset = datasets.get(client.app.state.runtime.store, job["result"]["dataset_id"])
    dtypes = dict(client.app.state.runtime.store.cursor().execute(
        f"SELECT column_name, data_type FROM information_schema.columns "
        f"WHERE table_name = '{dataset['table_name']}'").fetchall())
    assert dtypes["height"] == "DOUBLE"


def test_import_alerts_are_kept_with_the_dataset(client, ready_project):
    csv = b"id,empty,same\n1,,x\n2,,x\n3,,x\n"
    reply = client.post("/janitor/upload", files={"file": ("alerts.csv", csv, "text/csv")},
                        data={"project_id": ready_project["id"]})
    job = finished(client, reply)
    assert job["status"] == "complete", job
    [row] = client.get(f"/projects/{ready_project['id']}/datasets").json()["data"]
    kept = {(a["check"], a["column"]) for a in row["validation"]["alerts"]}
    assert kept == {(a["check"], a["column"]) for a in job["result"]["validation"]["alerts"]}
    assert ("empty_column", "empty") in kept and ("constant_column", "same") in kept


# Writes queue items under fixed ids.
@pytest.mark.shared_app(False)
@pytest.mark.parametrize("status, age_min, error, expected", [
    ("error", 1, "engine gone", ("broken", "engine gone")),
    ("running", 45, None, ("stuck", "over 30 minutes")),
    ("running", 5, None, ("running", None)),
    ("pending", 15, None, ("delayed", "waiting")),
    ("pending", 2, None, ("pending", None)),
    (None, 0, None, (None, None)),
])
def test_search_index_state_reads_the_newest_indexing_item(client, store, ready_project, upload,
                                                           status, age_min, error, expected):
    a = upload(pd.DataFrame({"x": [1]}), "alpha")
    if status is not None:
        with store.transaction() as cur:
            # An older finished item must not decide the state.
            cur.execute("INSERT INTO enrichment_queue (id, job_type, dataset_id, project_id, "
                        "status, created_at) VALUES ('old', 're_embed', ?, ?, 'complete', "
                        "now() - INTERVAL 2 DAY)", [a["id"], ready_project["id"]])
            cur.execute("INSERT INTO enrichment_queue (id, job_type, dataset_id, project_id, "
                        "status, error, created_at, started_at) VALUES ('new', 're_embed', ?, ?, "
                        "?, ?, now() - to_minutes(?::BIGINT), now() - to_minutes(?::BIGINT))",
                        [a["id"], ready_project["id"], status, error, age_min, age_min])
    [row] = client.get(f"/projects/{ready_project['id']}/datasets").json()["data"]
    assert row["vector_status"] == expected[0]
    if expected[1] is None:
        assert row["vector_status_message"] is None
    else:
        assert expected[1] in row["vector_status_message"]


def test_linked_and_hidden_datasets_are_listed_as_such(client, store, ready_project, upload):
    people = pd.DataFrame({"id": [f"P{i:02d}" for i in range(12)], "age": range(30, 42)})
    everyone, some = upload(people, "everyone"), upload(people.head(5), "some")
    scores = upload(pd.DataFrame({"id": people["id"], "score": range(12)}), "scores")
    for d in (everyone, some, scores):
        link_discovery.discover(store, d["id"])
    found = client.get(f"/projects/{ready_project['id']}/links").json()["data"]
    subset = next(p for p in found if p["kind"] == "subset" and some["id"] in
                  (p["dataset_id"], p["other_dataset_id"]))
    join = next(p for p in found if p["kind"].startswith("join") and scores["id"] in
                (p["dataset_id"], p["other_dataset_id"]) and everyone["id"] in
                (p["dataset_id"], p["other_dataset_id"]))
    client.post(f"/links/{subset['id']}/confirm", json={}).raise_for_status()
    built = client.post(f"/links/{join['id']}/confirm", json={}).json()["data"]
    listed = {d["id"]: d for d in
              client.get(f"/projects/{ready_project['id']}/datasets").json()["data"]}
    linked = listed[built["result_dataset_id"]]
    assert linked["kind"] == "linked"
    assert {s["display_name"] for s in linked["linked_from"]} == {"everyone", "scores"}
    hidden = listed[some["id"]]
    assert hidden["enabled"] is False
    assert hidden["hidden_note"] == {"key": "subset_of", "display_name": "everyone",
                                     "dataset_id": everyone["id"]}
    # Shown again by hand, it carries no note.
    client.patch(f"/datasets/{some['id']}/enabled", json={"enabled": True}).raise_for_status()
    listed = {d["id"]: d for d in
              client.get(f"/projects/{ready_project['id']}/datasets").json()["data"]}
    assert listed[some["id"]]["hidden_note"] is None and listed[everyone["id"]]["kind"] != "linked"


def test_a_duplicated_project_keeps_saved_copies_pointing_inside_it(client, store, ready_project,
                                                                     upload):
    source = upload(pd.DataFrame({"x": [1, 2]}), "base")
    client.post(f"/datasets/{source['id']}/fork", json={"new_name": "base v2"}).raise_for_status()
    datasets.set_validation(store, source["id"], [{
        "check": "empty_column", "column": "x", "severity": "warning",
        "message": "x has no values in any row.", "nan_text_cells": 0}])
    reply = client.post(f"/projects/{ready_project['id']}/duplicate")
    job = finished(client, reply)
    assert job["status"] == "complete", job
    listed = {d["display_name"]: d for d in
              client.get(f"/projects/{job['result']['project_id']}/datasets").json()["data"]}
    assert listed["base v2"]["derived_from"] == listed["base"]["id"] != source["id"]
    assert listed["base v2"]["derived_from_name"] == "base"
    assert listed["base"]["validation"]["alerts"][0]["check"] == "empty_column"

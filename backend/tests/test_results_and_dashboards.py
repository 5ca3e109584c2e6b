"""The project's Results document (saved against a version, conflicts answered with the
current list) and the dashboard boards (panel lists with a version check and a limit)."""

from __future__ import annotations

import pytest

# Each test keeps to a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


def entry(i: int, title: str = "Table") -> dict:
    return {"id": i, "addedAt": 1_700_000_000_000 + i, "datasetName": "survey",
            "table": {"title": title, "citation": "", "columns": ["a", "b"],
                      "rows": [["1", 2.5], [None, True]], "note": ""},
            "datasetState": {"step": "Removed 2 rows", "rows": 8}}


def doc_url(project):
    return f"/projects/{project['id']}/results-document"


def test_two_windows_save_against_versions(client, ready_project):
    url = doc_url(ready_project)
    assert client.get(url).json()["data"] == {"entries": [], "version": 0}
    # Both windows read version 0; the first save wins, the second is told the current list.
    first = client.put(url, json={"entries": [entry(1, "A")], "base_version": 0}).json()["data"]
    assert first == {"saved": True, "version": 1}
    second = client.put(url, json={"entries": [entry(2, "B")], "base_version": 0}).json()["data"]
    assert second["saved"] is False and second["reason"] == "conflict"
    assert second["current"] == {"entries": [entry(1, "A")], "version": 1}
    # The merged list saved against the current version is kept.
    merged = [entry(1, "A"), entry(2, "B")]
    third = client.put(url, json={"entries": merged, "base_version": 1}).json()["data"]
    assert third == {"saved": True, "version": 2}
    assert client.get(url).json()["data"] == {"entries": merged, "version": 2}


# Counts every project's documents.
@pytest.mark.shared_app(False)
def test_documents_are_kept_per_project(client, ready_project, store):
    from orven_backend.store import projects
    other = projects.create(store, "Other", None)
    client.put(doc_url(ready_project), json={"entries": [entry(1)], "base_version": 0})
    assert client.get(doc_url(other)).json()["data"] == {"entries": [], "version": 0}
    projects.delete(store, ready_project["id"])
    assert store.scalar("SELECT count(*) FROM results_documents") == 0


BAD_ENTRIES = [
    ("not a list", {"entries": {"id": 1}, "base_version": 0}, "entries must be a list"),
    ("id text", {"entries": [{**entry(1), "id": "1"}], "base_version": 0}, "id must be a number"),
    ("id twice", {"entries": [entry(1), entry(1)], "base_version": 0}, "used twice"),
    ("rows not lists", {"entries": [{**entry(1), "table": {**entry(1)["table"], "rows": ["x"]}}],
                        "base_version": 0}, "rows must be lists"),
    ("cell object", {"entries": [{**entry(1), "table": {**entry(1)["table"], "rows": [[{}]]}}],
                     "base_version": 0}, "rows must be lists"),
    ("columns numbers", {"entries": [{**entry(1), "table": {**entry(1)["table"], "columns": [1]}}],
                         "base_version": 0}, "columns must be a list of texts"),
    ("state rows text", {"entries": [{**entry(1), "datasetState": {"rows": "8"}}],
                         "base_version": 0}, "datasetState rows"),
    ("no base", {"entries": [entry(1)]}, "base_version"),
    ("base text", {"entries": [entry(1)], "base_version": "0"}, "base_version"),
]


@pytest.mark.parametrize("label,body,text", BAD_ENTRIES, ids=[b[0] for b in BAD_ENTRIES])
def test_a_malformed_save_is_refused_and_changes_nothing(client, ready_project, label, body, text):
    url = doc_url(ready_project)
    client.put(url, json={"entries": [entry(9)], "base_version": 0})
    reply = client.put(url, json=body)
    assert reply.status_code == 422
    assert text in reply.text
    assert client.get(url).json()["data"] == {"entries": [entry(9)], "version": 1}


def test_unknown_project(client, ready_project):
    assert client.get("/projects/nope/results-document").status_code == 404
    assert client.put("/projects/nope/results-document",
                      json={"entries": [], "base_version": 0}).status_code == 404


def chart_panel(title="Waits"):
    return {"chart": {"dataset_name": "survey", "chart_type": "bar", "x": "clinic", "y": None,
                      "color": None, "color_mode": None, "agg": "count", "title": title, "opts": {}},
            "layout": {"w": 6, "h": 4}}


def test_boards_list_read_and_change_with_the_version_check(client, ready_project):
    pid = ready_project["id"]
    made = client.post("/dashboards", json={"project_id": pid, "name": "  Clinic board ",
                                            "panels": [chart_panel()]}).json()["data"]
    assert (made["name"], made["version"], made["is_default"]) == ("Clinic board", 1, True)
    [panel] = made["panels"]
    assert panel["kind"] == "chart" and panel["id"]
    second = client.post("/dashboards", json={"project_id": pid, "name": "Second"}).json()["data"]
    assert second["is_default"] is False
    listed = client.get("/dashboards", params={"project_id": pid}).json()["data"]
    assert [(b["name"], b["panel_count"], b["is_default"]) for b in listed] == [
        ("Clinic board", 1, True), ("Second", 0, False)]

    url = f"/dashboards/{made['id']}"
    moved = [{**panel, "layout": {"w": 12, "h": 4}}]
    saved = client.put(url, json={"panels": moved, "expected_version": 1}).json()["data"]
    assert saved["version"] == 2 and saved["panels"][0]["layout"]["w"] == 12
    # A second window still at version 1 is refused and nothing changes.
    stale = client.put(url, json={"panels": [], "expected_version": 1})
    assert stale.status_code == 409
    assert client.get(url).json()["data"]["panels"] == saved["panels"]
    renamed = client.put(url, json={"name": "Renamed"}).json()["data"]
    assert (renamed["name"], renamed["version"]) == ("Renamed", 3)


def test_panels_are_refused_at_24(client, ready_project):
    board = client.post("/dashboards", json={"project_id": ready_project["id"], "name": "Full",
                                             "panels": [chart_panel(str(i)) for i in range(23)]}
                        ).json()["data"]
    url = f"/dashboards/{board['id']}/panels"
    result = {"kind": "result_table", "title": "T",
              "result_table": {"title": "T", "columns": ["a"], "rows": [["1"]]},
              "layout": {"w": 6, "h": 5}}
    added = client.post(url, json={"panel": result}).json()["data"]
    assert len(added["panels"]) == 24 and added["panel"]["kind"] == "result_table"
    refused = client.post(url, json={"panel": result})
    assert refused.status_code == 422 and "full" in refused.text
    assert client.get(f"/dashboards/{board['id']}").json()["data"]["version"] == 2
    too_many = client.post("/dashboards", json={"project_id": ready_project["id"], "name": "X",
                                                "panels": [chart_panel()] * 25})
    assert too_many.status_code == 422


BAD_BOARDS = [
    ("blank name", "post", {"name": "   "}, 422, "Give the board a name."),
    ("long name", "post", {"name": "x" * 121}, 422, "120"),
    ("unknown kind", "panel", {"panel": {"kind": "video", "layout": {"w": 6, "h": 4}}}, 422,
     "unknown kind"),
    ("kind without body", "panel", {"panel": {"kind": "number"}}, 422, "needs its number"),
    ("section without its dataset", "panel", {"panel": {"kind": "kpi_row", "kpi_row": {},
                                                        "layout": {"w": 12, "h": 2}}}, 422, "dataset_id"),
    ("wide layout", "panel", {"panel": {**chart_panel(), "layout": {"w": 13, "h": 4}}}, 422, "width"),
    ("put without version", "put", {"panels": []}, 422, "expected_version"),
    ("put nothing", "put", {}, 422, "Send panels"),
]


@pytest.mark.parametrize("label,how,body,status,text", BAD_BOARDS, ids=[b[0] for b in BAD_BOARDS])
def test_bad_board_requests(client, ready_project, label, how, body, status, text):
    board = client.post("/dashboards", json={"project_id": ready_project["id"],
                                             "name": "B"}).json()["data"]
    if how == "post":
        reply = client.post("/dashboards", json={"project_id": ready_project["id"], **body})
    elif how == "panel":
        reply = client.post(f"/dashboards/{board['id']}/panels", json=body)
    else:
        reply = client.put(f"/dashboards/{board['id']}", json=body)
    assert reply.status_code == status and text in reply.text
    after = client.get(f"/dashboards/{board['id']}").json()["data"]
    assert (after["version"], after["panels"]) == (1, [])
    assert len(client.get("/dashboards", params={"project_id": ready_project["id"]}).json()["data"]) == 1


def test_unknown_board_and_project(client, ready_project):
    assert client.get("/dashboards/nope").status_code == 404
    assert client.post("/dashboards/nope/panels", json={"panel": chart_panel()}).status_code == 404
    assert client.get("/dashboards", params={"project_id": "nope"}).status_code == 404
    assert client.post("/dashboards", json={"project_id": "nope", "name": "A"}).status_code == 404

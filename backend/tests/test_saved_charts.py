"""Saved charts: kept per project, renamed, re-configured, duplicated and deleted, and
each listed with whether it still fits its dataset after the dataset changed."""

from __future__ import annotations

import pandas as pd
import pytest

from orven_backend.sql import quote_ident
from orven_backend.store import datasets

# Each test keeps charts in a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)

ROWS = pd.DataFrame({"clinic": ["n", "s", "e"], "wait": [1.5, 2.0, 3.5], "age": [30, 40, 50]})
CONFIG = {"chart_type": "scatter", "x": "age", "y": "wait", "color": "clinic",
          "opts": {"overlays": [{"column": "age", "axis": "right"}]}}


@pytest.fixture
def visits(store, ready_project):
    return datasets.import_frame(store, ready_project["id"], "visits", ROWS)


def save(client, project, ds, name="Waits", config=CONFIG):
    return client.post("/saved-charts", json={"project_id": project["id"], "name": name,
                                              "dataset_name": ds["display_name"],
                                              "dataset_id": ds["id"], "config": config})


def listed(client, project):
    reply = client.get("/saved-charts", params={"project_id": project["id"]})
    assert reply.status_code == 200, reply.text
    return {c["name"]: c for c in reply.json()["data"]}


def test_create_rename_reconfigure_duplicate_delete(client, ready_project, visits):
    made = save(client, ready_project, visits).json()["data"]
    assert (made["config"], made["config_version"]) == (CONFIG, 1)
    renamed = client.put(f"/saved-charts/{made['id']}", json={"name": "  Queue  "}).json()["data"]
    assert (renamed["name"], renamed["config_version"]) == ("Queue", 1)
    changed = client.put(f"/saved-charts/{made['id']}",
                         json={"config": {**CONFIG, "chart_type": "line"}}).json()["data"]
    assert (changed["config"]["chart_type"], changed["config_version"]) == ("line", 2)
    copy = client.post(f"/saved-charts/{made['id']}/duplicate").json()["data"]
    assert copy["id"] != made["id"] and copy["config"] == changed["config"]
    assert set(listed(client, ready_project)) == {"Queue", "Queue (copy)"}
    assert listed(client, ready_project)["Queue"]["status"] == "ok"
    assert client.delete(f"/saved-charts/{made['id']}").status_code == 200
    assert set(listed(client, ready_project)) == {"Queue (copy)"}


@pytest.mark.parametrize("call", [
    lambda c: c.put("/saved-charts/nope", json={"name": "x"}),
    lambda c: c.post("/saved-charts/nope/duplicate"),
    lambda c: c.delete("/saved-charts/nope"),
])
def test_unknown_id_is_404(client, ready_project, call):
    assert call(client).status_code == 404


@pytest.mark.parametrize("name,config", [("", CONFIG), ("   ", CONFIG), ("x" * 201, CONFIG),
                                         ("ok", "not an object"), ("ok", [1, 2]), ("ok", None)])
def test_bad_names_and_configs_are_refused_and_change_nothing(client, ready_project, visits,
                                                              name, config):
    reply = save(client, ready_project, visits, name=name, config=config)
    assert reply.status_code == 422, reply.text
    assert listed(client, ready_project) == {}


def test_update_refuses_a_bad_change_and_keeps_the_chart(client, ready_project, visits):
    made = save(client, ready_project, visits).json()["data"]
    for body in ({"name": ""}, {"config": "x"}, {}):
        assert client.put(f"/saved-charts/{made['id']}", json=body).status_code == 422
    kept = listed(client, ready_project)["Waits"]
    assert (kept["config"], kept["config_version"]) == (CONFIG, 1)


def test_statuses_follow_the_dataset(client, store, ready_project, visits):
    save(client, ready_project, visits)
    table = quote_ident(visits["table_name"])
    with store.transaction() as cur:
        cur.execute(f"ALTER TABLE {table} DROP COLUMN clinic")
        cur.execute(f"ALTER TABLE {table} ALTER COLUMN wait TYPE VARCHAR")
    chart = listed(client, ready_project)["Waits"]
    assert chart["status"] == "columns_missing"
    assert chart["missing_columns"] == ["clinic"]
    assert chart["type_changed_columns"] == ["wait"]

    other = datasets.import_frame(store, ready_project["id"], "other", ROWS)
    save(client, ready_project, other, name="Hidden one")
    datasets.set_enabled(store, other["id"], False)
    assert listed(client, ready_project)["Hidden one"]["status"] == "hidden"

    datasets.delete(store, other["id"])
    assert listed(client, ready_project)["Hidden one"]["status"] == "dataset_not_found"


def test_a_retyped_column_used_only_as_a_category_is_still_fine(client, store, ready_project, visits):
    save(client, ready_project, visits, config={"chart_type": "bar", "x": "age", "agg": "count"})
    with store.transaction() as cur:
        cur.execute(f"ALTER TABLE {quote_ident(visits['table_name'])} ALTER COLUMN age TYPE VARCHAR")
    assert listed(client, ready_project)["Waits"]["status"] == "ok"

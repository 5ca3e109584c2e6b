"""Prepares a data folder before a backend process starts on it.

The page harness runs this with the backend's own interpreter:

    python -m kit.seed XDG_DATA_HOME '{"project": "Field survey", "datasets": ["longley"]}'

It opens the real application on the folder the backend will use, accepts the Terms,
answers the usage-data question (nothing shared) and finishes the first run through
the application's own endpoints, makes the project, imports the named data sets into
it, and closes the application, so the backend that starts next finds a returning
user's folder. It prints what it made
as JSON on its last line.

A data set is named either as one of the shipped sets (written out as a CSV file in
XDG_DATA_HOME/sources first, where a user's files would be, or in the plan's "sources"
folder) or by the path of a CSV or Parquet file; either way it arrives as an uploaded
file does. With "terms_version", the folder records that earlier version of the Terms
as the one accepted.

Several folders are made by one run, which pays for starting the interpreter once, and
for welcoming a returning user once: each folder starts as a copy of one folder welcomed
first, whose database is already made and at the current schema (a third of each
folder's cost):

    python -m kit.seed '[{"home": XDG_DATA_HOME, "plan": {...}}, ...]'

prints a JSON list of what each one holds on its last line; before it, as each folder is
made, a line {"made": INDEX, "holds": WHAT_IT_HOLDS}, so that a caller can use the first
folders while the others are still being made.
"""

from __future__ import annotations

import dataclasses
import json
import shutil
import sys
import tempfile
from pathlib import Path
from typing import Any

from fastapi.testclient import TestClient

from orven_backend.core.settings import Settings
from orven_backend.main import create_app
from orven_backend.store import columns
from orven_backend.store.settings import kv

from . import shipped
from .offline import offline
from .upload import upload


def _ok(reply: Any) -> Any:
    if reply.status_code >= 400:
        raise SystemExit(f"seeding failed: {reply.request.method} {reply.request.url.path} "
                         f"answered {reply.status_code}: {reply.text}")
    return reply.json()["data"]


FAILED_KIND = "seeded_failure"
FAILED_TEXT = "The sample computation stopped: the page test asked for a failure."


def _fail_background_job(runtime: Any, dataset: dict[str, Any]) -> None:
    """Runs every queued item, then one of a kind that always fails, through the real
    queue, so that the next backend finds a failed background job and nothing pending.
    Items that wait for what this folder never has (a local model, for one) are
    cancelled once everything else has settled."""
    import time

    from orven_backend.enrichment import register_kind

    def fail(store, dataset_id, ctx):
        raise RuntimeError(FAILED_TEXT)

    register_kind(FAILED_KIND, fail, label="A failing sample")
    queue = runtime.enrichment
    queue.enqueue(dataset, [FAILED_KIND])
    queue.process()
    deadline = time.monotonic() + 60
    statuses: dict[str, str] = {}
    while time.monotonic() < deadline:
        items = queue.list_items()
        statuses = {e["job_type"]: e["status"] for e in items}
        if statuses.get(FAILED_KIND) == "error" and not any(
                e["status"] == "running" or (e["status"] == "pending" and not e["pending_reason"])
                for e in items):
            queue.cancel_pending()
            return
        time.sleep(0.2)
    raise SystemExit(f"seeding failed: the failing background job did not fail: {statuses}")


def _open(xdg_data_home: str, background: bool = False) -> Any:
    """The real application on the folder. Its background threads only run for the plan
    that needs the queue's worker; the items an import queues wait, as on any short
    first visit, for the backend that starts next."""
    settings = dataclasses.replace(Settings.from_env({"XDG_DATA_HOME": xdg_data_home}),
                                   check_token_peer=False, background=background)
    return create_app(settings)


def _client(app: Any) -> TestClient:
    client = TestClient(app, base_url="http://127.0.0.1:8000")
    client.headers["X-ORVEN-Token"] = app.state.runtime.token
    return client


def _welcome(client: TestClient) -> None:
    """What a returning user has done: agreed to the Terms, answered the usage-data
    question (nothing shared) and finished the first run."""
    terms = _ok(client.get("/legal/status"))
    _ok(client.post("/legal/accept", json={"version": terms["current_version"],
                                           "age_confirmed": True}))
    _ok(client.post("/settings/telemetry", json={"enabled": False}))
    _ok(client.post("/system/first-run/complete"))


def welcomed(xdg_data_home: str) -> None:
    """A folder that is only welcomed (see _welcome), for `seed` to start from: the
    database made and brought to the current schema once, not once for every folder."""
    app = _open(xdg_data_home)
    with offline(), _client(app) as client:
        _welcome(client)


def seed(xdg_data_home: str, plan: dict[str, Any], base: str | None = None) -> dict[str, Any]:
    """Makes the folder the plan describes; with `base`, a copy of a folder `welcomed`
    made, which is already welcomed."""
    if base is not None:
        shutil.copytree(base, xdg_data_home, dirs_exist_ok=True)
    app = _open(xdg_data_home, background=bool(plan.get("failed_background_job")))
    settings = app.state.runtime.settings
    with offline(), _client(app) as client:
        if base is None:
            _welcome(client)
        # A page run lasts a few scripted minutes: its background work starts after the
        # queue's few idle seconds, not after the five idle minutes a user's setting
        # asks for by default (a plan may keep that default with "idle_only": true).
        if not plan.get("idle_only"):
            _ok(client.post("/settings/enrichment", json={"idle_only": False}))
        project = _ok(client.post("/projects", json={"name": plan.get("project") or "Test project",
                                                    "goal": plan.get("goal")}))
        store = app.state.runtime.store
        sources = Path(plan.get("sources") or Path(xdg_data_home) / "sources")
        sources.mkdir(parents=True, exist_ok=True)
        made = []
        for entry in plan.get("datasets", []):
            if entry in shipped.SHIPPED:
                path = sources / f"{entry}.csv"
                shipped.frame(entry).to_csv(path, index=False)
            else:
                # A file of the test's own: a CSV or Parquet path.
                path = Path(entry)
                if not path.is_file():
                    raise SystemExit(f"seeding failed: {entry} is neither a shipped data set "
                                     f"({', '.join(sorted(shipped.SHIPPED))}) nor a file")
            made.append(upload(store, project["id"], path))
        for name, by_column in (plan.get("value_labels") or {}).items():
            # Value labels the page test wants on a column: {dataset: {column: {code: label}}}.
            found = next(d for d in made if d["display_name"] == name)
            for column, labels in by_column.items():
                columns.set_value_labels(store, found["id"], column, labels)
        if plan.get("failed_background_job") and made:
            _fail_background_job(app.state.runtime, made[0])
        if plan.get("terms_version"):
            # A user who agreed to an earlier version of the Terms: asked to agree again.
            kv.put(store, "legal.accepted_version", plan["terms_version"])
    return {"data_dir": str(settings.data_dir), "project": project,
            "datasets": [{"id": d["id"], "display_name": d["display_name"],
                          "row_count": d["row_count"], "col_count": d["col_count"]} for d in made]}


def _seed_or_error(xdg_data_home: str, plan: dict[str, Any], base: str) -> dict[str, Any]:
    """One folder of several: a failure is that folder's answer, the others go on."""
    try:
        return seed(xdg_data_home, plan, base)
    except (Exception, SystemExit) as exc:
        return {"error": f"{type(exc).__name__}: {exc}"}


if __name__ == "__main__":
    if len(sys.argv) == 3:
        print(json.dumps(seed(sys.argv[1], json.loads(sys.argv[2])), default=str))
    elif len(sys.argv) == 2:
        answers = []
        with tempfile.TemporaryDirectory(prefix="orven-seed-base-") as base:
            welcomed(base)
            for index, entry in enumerate(json.loads(sys.argv[1])):
                answers.append(_seed_or_error(entry["home"], entry["plan"], base))
                print(json.dumps({"made": index, "holds": answers[-1]}, default=str), flush=True)
        print(json.dumps(answers, default=str))
    else:
        raise SystemExit("usage: python -m kit.seed XDG_DATA_HOME PLAN_JSON\n"
                         "       python -m kit.seed '[{\"home\": XDG_DATA_HOME, \"plan\": PLAN}, ...]'")

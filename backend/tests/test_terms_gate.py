"""Until the Terms of Use are accepted, every route that creates data or starts work
answers 402 and changes nothing; reading stays open. The walk reads the application's
own route table, so a new route cannot slip past the gate unnoticed."""

from __future__ import annotations

import re

import pytest
from fastapi.dependencies.models import Dependant
from fastapi.routing import APIRoute, iter_route_contexts

from orven_backend.api import full_router
from orven_backend.api.deps import require_terms
from orven_backend.sql import quote_ident

WRITES = {"POST", "PUT", "PATCH", "DELETE"}

SUPERVISION = "the shell supervises the backend before and regardless of the Terms"
PREFERENCE = "a preference or display state: no data is made and no work starts"
OWN_RECORD = "the app's own record of what it did, kept whether or not the Terms are accepted"
CHECK = ("a check the page runs on its own while reading; what it stores is derived from "
         "data that already exists")

TESTER = "a tester's control, refused unless the backend runs with the tester capability"

# Writing routes that stay open, each with its reason.
OPEN_WRITES: dict[tuple[str, str], str] = {
    ("POST", "/legal/accept"): "accepting the Terms is how the gate is passed",
    ("POST", "/system/shell-pid"): SUPERVISION,
    ("POST", "/system/shutdown"): SUPERVISION,
    ("POST", "/system/checkpoint"): SUPERVISION,
    ("POST", "/system/update-preflight"): SUPERVISION,
    ("POST", "/system/recovery/recheck"): "recovery runs before the data, and the Terms kept in "
                                          "it, can be read",
    ("POST", "/system/recovery/restore"): "recovery runs before the data, and the Terms kept in "
                                          "it, can be read",
    ("POST", "/ollama/stop"): "stops work, starts none",
    ("POST", "/ollama/setup/cancel"): "stops work, starts none",
    ("POST", "/libpack/setup/cancel"): "stops work, starts none",
    ("POST", "/settings/model"): PREFERENCE,
    ("POST", "/janitor/upload/cancel/{job_id}"): "stops work, starts none",
    ("POST", "/experiments/importance/cancel/{request_id}"): "stops work, starts none",
    ("POST", "/experiments/factor-defaults"): "a read of typical values sent as a body",
    ("POST", "/janitor/check-similar/discard"): "removes a parked upload, stores nothing",
    ("POST", "/system/first-run/complete"): PREFERENCE,
    ("POST", "/settings/offline"): PREFERENCE,
    ("POST", "/settings/telemetry"): PREFERENCE,
    ("POST", "/attestation/compliance-packet"):
        "builds a document from the install's own configuration; stores nothing",
    ("POST", "/settings/telemetry-retention"): "a preference; prunes the app's own usage records",
    ("POST", "/settings/templates"): PREFERENCE,
    ("PUT", "/settings/templates"): PREFERENCE,
    ("POST", "/hints/dismiss"): PREFERENCE,
    ("POST", "/hints/reset"): PREFERENCE,
    ("POST", "/projects/switch"): PREFERENCE,
    ("POST", "/projects/{project_id}/last-screen"): PREFERENCE,
    ("POST", "/settings/update-check"): OWN_RECORD,
    ("POST", "/settings/release-notes/installed"): OWN_RECORD,
    ("POST", "/system/diagnostics/client-event"): OWN_RECORD,
    ("POST", "/telemetry/event"): OWN_RECORD,
    ("POST", "/telemetry/delete-data"): "removes the app's own usage records; makes nothing",
    ("POST", "/telemetry/feature-use"): OWN_RECORD,
    ("POST", "/egress/record"): OWN_RECORD,
    ("POST", "/activity/digest/ack"): OWN_RECORD,
    ("POST", "/system/export-project"): "an export reads what exists: open in the read-only mode",
    ("POST", "/charts/export-data"): "a chart's data is an export of what exists: open in the "
                                     "read-only mode",
    ("POST", "/deidentify/{dataset:path}/export"): "an export reads what exists: open in the "
                                                   "read-only mode",
    ("POST", "/materials/prepare"): "an export reads what exists: open in the read-only mode",
    ("POST", "/projects/{project_id}/files/check"): CHECK,
    ("POST", "/janitor/validate-columns"): CHECK,
    ("POST", "/activity/watch-alerts/check"): CHECK,
    ("POST", "/filters/preview"): "a read whose conditions travel in the body: it counts rows "
                                  "and stores nothing",
    ("POST", "/sheets/{dataset_id}/find-replace-preview"): "a preview: it counts the matches and "
                                                           "stores nothing",
    ("POST", "/schema-codebook/preview"): "a read: it counts what a codebook copy would write "
                                          "and stores nothing",
    ("POST", "/record-keys/suggest"): "a read: it searches for unique column sets and stores "
                                      "nothing",
    ("POST", "/janitor/session/start"): "holds background work while the page is open; "
                                        "stores nothing",
    ("POST", "/janitor/session/heartbeat"): "keeps the page's hold on background work; "
                                            "stores nothing",
    ("POST", "/janitor/session/end"): "stops work, starts none",
    ("POST", "/janitor/remove-rows-where/preview"): "a read: it counts the rows a condition "
                                                    "matches and stores nothing",
    ("POST", "/janitor/remove-rows-quality/preview"): "a read: it counts the rows a survey rule "
                                                      "matches and stores nothing",
    ("POST", "/janitor/cast-column/preview"): "a read: it counts what a conversion would empty "
                                              "and stores nothing",
    ("POST", "/janitor/decimal-comma-columns"): "a read: it lists columns and stores nothing",
    ("POST", "/clean/preview"): "a read: it counts what Quick Clean would change and stores "
                                "nothing",
    ("POST", "/export/defensibility"): "a read of the records before an export; stores nothing",
    ("POST", "/settings/ollama-url"): PREFERENCE,
    ("POST", "/predict/multi/attribution/compare"): "a read: it compares the inputs of saved "
                                                    "models and stores nothing",
    ("POST", "/provenance/recheck"): "a check: it re-runs a recorded query and stores nothing",
    ("POST", "/advisor/step/preview"): "a preview: it counts what a step would change and "
                                       "stores nothing",
    **{("POST", f"/settings/{name}"): PREFERENCE for name in (
        "temperature", "token-budget", "embed-row-limit", "system-prompt",
        "watch-notifications", "enrichment", "deep-analysis", "sheets")},
    ("POST", "/settings/proxy"): PREFERENCE,
    ("POST", "/settings/proxy/test"): "a connection check through the proxy; stores nothing",
    ("POST", "/system/diagnostics/log-level"): PREFERENCE,
    ("POST", "/system/diagnostics/bundle"): OWN_RECORD,
    ("POST", "/templates/diff"): "a read: it compares two stored runs and stores nothing",
    ("POST", "/templates/diff/export"): "an export reads what exists: open in the read-only mode",
    ("POST", "/templates/{template_id}/apply/cancel"): "stops work, starts none",
    ("POST", "/mac-uninstall/execute"): "refused on this system; changes nothing",
    **{("POST", f"/tester/{name}"): TESTER for name in (
        "flags", "simulate/libpack", "timing", "simulate/llm-error", "simulate/backend-crash",
        "first-run", "reset")},
}


# Reads that are analyses: new work, which waits for the Terms like the analyses that
# write nothing but answer through POST.
ANALYSIS_READS = {("GET", "/describe"), ("GET", "/describe/frequencies"),
                  ("GET", "/factors/group-columns"), ("GET", "/stats/log"),
                  ("GET", "/stats/participant-flow"), ("GET", "/segment/suggest-k")}


def _calls(dependant: Dependant) -> set:
    found = {dependant.call}
    for sub in dependant.dependencies:
        found |= _calls(sub)
    return found


def route_walk(routes) -> list[tuple[str, str, bool]]:
    """(method, path, gated) for every route, read from the routing as it serves."""
    walk = []
    for ctx in iter_route_contexts(routes):
        if isinstance(ctx.original_route, APIRoute):
            gated = require_terms in _calls(ctx.dependant)
            walk += [(m, ctx.path, gated) for m in sorted(ctx.methods) if m != "HEAD"]
    return walk


def test_every_writing_route_waits_for_the_terms_and_no_read_does():
    walk = route_walk(full_router().routes)
    assert len(walk) > 20
    open_writes = [(m, p) for m, p, gated in walk
                   if m in WRITES and not gated and (m, p) not in OPEN_WRITES]
    assert open_writes == [], "add the Terms dependency (or an allow-list entry with its reason)"
    gated_reads = [(m, p) for m, p, gated in walk
                   if m not in WRITES and gated and (m, p) not in ANALYSIS_READS]
    assert gated_reads == [], "reads and exports stay open in the read-only mode"
    # The allow-list names only open writing routes that exist.
    served = {(m, p) for m, p, gated in walk if not gated}
    assert set(OPEN_WRITES) <= served


GATED = sorted({(m, re.sub(r"\{[^}]+\}", "x1", p))
                for m, p, gated in route_walk(full_router().routes) if gated})


def test_the_gated_list_is_not_empty():
    assert ("POST", "/projects") in GATED and ("DELETE", "/datasets/x1") in GATED


def _snapshot(store) -> dict[str, int]:
    """The row count of every table, read in one statement: a union of counts, which
    DuckDB plans in half the time of a subquery per table."""
    tables = [r["table_name"] for r in store.rows(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'main'")]
    counts = {r["t"]: r["n"] for r in store.rows(" UNION ALL ".join(
        f"SELECT ? AS t, count(*) AS n FROM {quote_ident(t)}" for t in tables), tables)}
    assert len(counts) == len(tables)
    return counts


@pytest.fixture
def before(once, store, project, dataset) -> dict[str, dict[str, int]]:
    """The counts the application's database held after the last refusal (the first
    time, as the test found it). Nothing but the refusals runs on the module's
    application, so a write one of them made is still there for the next to see."""
    return once("counts", lambda: {"counts": _snapshot(store)})


# The refusals change nothing (each test checks so): one application serves them all.
@pytest.mark.shared_app
@pytest.mark.parametrize("method,path", GATED)
def test_without_the_terms_a_gated_route_answers_402_and_changes_nothing(
        client, store, project, dataset, before, method, path):
    path = path.replace("x1", dataset["id"]) if path.startswith("/datasets") else path
    reply = client.request(method, path, json={"name": "Made anyway", "kind": "health_score",
                                                "dataset_id": dataset["id"]})
    counts, before["counts"] = before["counts"], _snapshot(store)
    assert reply.status_code == 402
    assert reply.json()["detail"]["reason"] == "terms_required"
    assert before["counts"] == counts


# Each route on a database as it was made with the Terms and dataset (one that deletes
# the dataset must not hide a misplaced refusal from the next): a copy of it, or the
# application the route before left with every row as it was.
@pytest.mark.seeded(reused=True)
@pytest.mark.parametrize("method,path", GATED)
def test_with_the_terms_accepted_no_gated_route_answers_402(
        client, accepted, project, dataset, method, path):
    path = path.replace("x1", dataset["id"]) if path.startswith("/datasets") else path
    reply = client.request(method, path, json={"name": "Made", "kind": "health_score",
                                                "dataset_id": dataset["id"]})
    assert reply.status_code != 402, reply.text

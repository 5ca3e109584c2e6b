"""The API description written at install time names every route and what it replies."""

from __future__ import annotations

import json
import re
import warnings

import pytest

from orven_backend.api.description import describe
from orven_backend.api.route_table import route_table

JSON = "application/json"


def _reply_schema(operation: dict) -> dict | None:
    content = operation.get("responses", {}).get("200", {}).get("content", {})
    if not content:
        return None
    if set(content) - {JSON}:
        # A file, a stream or a text: its media types are the description.
        return {"media": sorted(content)}
    schema = content[JSON].get("schema") or {}
    return schema or None


@pytest.fixture(scope="module")
def description() -> dict:
    """The description, built once for the module's tests, which only read it (each
    build describes all six hundred routes)."""
    with warnings.catch_warnings():
        # Two operations sharing an id would collide in the generated client.
        warnings.filterwarnings("error", message="Duplicate Operation ID")
        return describe()


def test_every_route_is_described_with_its_reply(description):
    paths = description["paths"]
    missing, undescribed = [], []
    for route in route_table():
        # The description writes a path parameter without its converter.
        path = re.sub(r"\{(\w+):\w+\}", r"{\1}", route["path"])
        operation = paths.get(path, {}).get(route["method"].lower())
        if operation is None:
            missing.append(f"{route['method']} {route['path']}")
        elif _reply_schema(operation) is None:
            undescribed.append(f"{route['method']} {route['path']}")
    assert not missing, f"routes missing from the description: {missing}"
    assert not undescribed, f"routes whose reply is not described: {undescribed}"


def test_a_described_reply_names_its_fields_for_the_client(description):
    schemas = description["components"]["schemas"]
    operation = description["paths"]["/settings/templates"]["get"]
    ref = operation["responses"]["200"]["content"][JSON]["schema"]["$ref"]
    envelope = schemas[ref.rsplit("/", 1)[-1]]
    assert envelope["additionalProperties"] is False
    assert set(envelope["required"]) >= {"data"}
    data = envelope["properties"]["data"]
    assert "$ref" in data
    reply = schemas[data["$ref"].rsplit("/", 1)[-1]]
    assert reply["properties"]["enabled"]["type"] == "boolean"


def test_reply_names_are_unique_across_families(description):
    # Two families declaring the same name would reach the page's generated client
    # under their module paths instead of the names written in the code.
    schemas = description["components"]["schemas"]
    clashing = sorted(name for name in schemas if name.startswith("orven_backend__api__replies__"))
    assert not clashing


def test_each_declared_job_result_is_described_under_its_kind(description):
    schemas = description["components"]["schemas"]
    kinds = description["x-job-results"]
    assert kinds["project_import"] == "#/components/schemas/ImportResult"
    assert kinds["sync_import"] == "#/components/schemas/MergeResult"
    failure = schemas["MergeResult"]["properties"]["failed"]["items"]["$ref"]
    assert schemas[failure.rsplit("/", 1)[-1]]["required"] == ["display_name", "reason"]
    # What a halted job asks about is described apart, and no stand-in route is left.
    assert description["x-job-halted"]["refresh"] == "#/components/schemas/SchemaChange"
    assert not [path for path in description["paths"] if path.startswith("/__job_")]
    # Every reference the description holds names a schema it holds.
    refs = set(re.findall(r'"\$ref": "#/components/schemas/([^"]+)"', json.dumps(description)))
    assert refs <= set(schemas), sorted(refs - set(schemas))


def _takes_response(dependant) -> bool:
    return bool(dependant.response_param_name) or any(
        _takes_response(d) for d in dependant.dependencies)


def test_no_route_sets_headers_or_status_beside_its_finished_reply():
    # `ok` hands the framework a finished response, and the framework then copies
    # neither the headers of an injected Response nor a route's declared status onto
    # it: such a route would lose them without a sound. Headers and statuses travel
    # on the reply itself (a DomainError's, or a response the route builds).
    from fastapi.routing import APIRoute, iter_route_contexts

    from orven_backend.api import full_router

    found = [f"{sorted(ctx.methods or ())} {ctx.path}"
             for ctx in iter_route_contexts(full_router().routes)
             if isinstance(ctx.original_route, APIRoute)
             and (_takes_response(ctx.original_route.dependant)
                  or ctx.original_route.status_code not in (None, 200))]
    assert not found


def test_the_reply_check_holds_a_job_to_its_kind_s_result_and_question():
    from kit.reply_models import Checker, ReplyDoesNotMatchModel

    checker = Checker()
    asked = {"added": ["dose"], "removed": [], "column_labels": {}, "row_count_dropped": False,
             "rows_before": 10, "rows_after": 10, "row_delta": 0, "file_name": "trial.csv"}
    checker.check_result({"kind": "refresh", "status": "schema_mismatch", "result": asked})
    # A running job holds no result yet, and a kind with no declaration is not checked.
    checker.check_result({"kind": "refresh", "status": "running", "result": None})
    checker.check_result({"kind": "files_check", "status": "complete", "result": {"any": 1}})
    for job in ({"kind": "refresh", "status": "schema_mismatch", "result": {**asked, "extra": 1}},
                {"kind": "append", "status": "complete", "result": {"rows_appended": 3}},
                {"kind": "sheet_import", "status": "paused", "result": asked}):
        with pytest.raises(ReplyDoesNotMatchModel, match=job["kind"]):
            checker.check_result(job)

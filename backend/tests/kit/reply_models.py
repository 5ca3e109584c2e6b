"""Every success reply a test receives is checked against its route's declared model.

The running backend never passes a reply through its model (a model that lags behind
the code must not break a user's answer), so the models are kept true here instead:
while the suite runs, a JSON success from a route that declares a reply model is
validated strictly against it. An undeclared field, a value of the wrong type or a
missing required field fails the test that made the reply, naming the route and the
place in the reply.
"""

from __future__ import annotations

import re
from typing import Any

from pydantic import TypeAdapter, ValidationError

_Route = tuple[re.Pattern[str], int, str, Any]


class ReplyDoesNotMatchModel(AssertionError):
    pass


class Checker:
    def __init__(self) -> None:
        from fastapi.routing import APIRoute, iter_route_contexts

        from orven_backend.api import full_router
        from orven_backend.api.replies.job_results import HALTED, RESULTS

        # Routes by method and first path segment, so a reply's route is found among a
        # handful rather than all six hundred.
        self.routes: dict[tuple[str, str], list[_Route]] = {}
        for ctx in iter_route_contexts(full_router().routes):
            route = ctx.original_route
            if not isinstance(route, APIRoute) or not ctx.path:
                continue
            regex = re.sub(r"\\\{[^{}:]+:path\\\}", ".+", re.escape(ctx.path))
            regex = re.sub(r"\\\{[^{}]+\\\}", "[^/]+", regex)
            entry = (re.compile(regex + "$"), ctx.path.count("{"), ctx.path, route.response_model)
            head = _head(ctx.path)
            for method in ctx.methods or ():
                self.routes.setdefault((method, "*" if "{" in head else head), []).append(entry)

        # One validator per declared reply, made the first time a reply needs it.
        self.adapters: dict[str, TypeAdapter[Any]] = {}
        # A job's result is declared apart for the kinds a page reads.
        self.results = {kind: TypeAdapter(declared) for kind, declared in RESULTS.items()}
        # And, for the kinds that stop to ask, what a halted job asks about.
        self.halted = {kind: TypeAdapter(declared) for kind, declared in HALTED.items()}

    def model(self, method: str, path: str) -> tuple[str, Any] | None:
        found = [(params, template, model)
                 for key in ((method, _head(path)), (method, "*"))
                 for regex, params, template, model in self.routes.get(key, ())
                 if regex.match(path)]
        if not found:
            return None
        # The fewest parameters, then the longest template: `/x/{a:path}/status` is the
        # route of `/x/d/status` though `/x/{a:path}` matches it too, as the router
        # (which tries the routes in the order they were declared) finds.
        _, template, model = min(found, key=lambda f: (f[0], -len(f[1])))
        return (f"{method} {template}", model) if model is not None else None

    def check(self, method: str, path: str, body: Any) -> None:
        if not isinstance(body, dict) or body.get("success") is not True:
            return
        declared = self.model(method.upper(), path)
        if declared is None:
            return
        route, model = declared
        adapter = self.adapters.get(route)
        if adapter is None:
            adapter = self.adapters[route] = TypeAdapter(model)
        try:
            adapter.validate_python(body, strict=True)
        except ValidationError as exc:
            raise ReplyDoesNotMatchModel(
                f"the reply of {route} does not match its declared model:\n{exc}") from None
        if route == "GET /jobs/{job_id}":
            self.check_result(body["data"])

    def check_result(self, job: dict[str, Any]) -> None:
        if job["status"] == "complete":
            results, what = self.results.get(job["kind"]), "result"
        elif job["status"] in ("paused", "schema_mismatch"):
            results, what = self.halted.get(job["kind"]), "question"
        else:
            return
        if results is None:
            return
        try:
            results.validate_python(job["result"], strict=True)
        except ValidationError as exc:
            raise ReplyDoesNotMatchModel(
                f"the {what} of a {job['status']} {job['kind']} job does not match its "
                f"declared model:\n{exc}") from None


def _head(path: str) -> str:
    return path.split("/", 2)[1] if path.startswith("/") else ""


def install() -> Checker:
    """Checks the reply of every request a test client makes."""
    from fastapi.testclient import TestClient

    checker = Checker()
    original = TestClient.request

    def request(self: TestClient, method: str, url: Any, *args: Any, **kwargs: Any) -> Any:
        response = original(self, method, url, *args, **kwargs)
        if (200 <= response.status_code < 300
                and response.headers.get("content-type", "").startswith("application/json")):
            try:
                body = response.json()
            except ValueError:
                body = None
            checker.check(method, response.request.url.path, body)
        return response

    TestClient.request = request  # type: ignore[method-assign]
    return checker

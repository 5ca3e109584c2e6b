"""The route index picks the route the router's own search picks, for the real table
and for the patterns that could trip a search by first path segment."""

from __future__ import annotations

import re

import pytest
from fastapi import APIRouter, FastAPI
from fastapi.testclient import TestClient
from starlette.routing import Match, Route

from orven_backend.api import api_router
from orven_backend.route_index import RouteIndex


def _first_full(routes, scope):
    for route in routes:
        match, _ = route.matches(scope)
        if match is Match.FULL:
            return route
    return None


def _scope(method: str, path: str) -> dict:
    return {"type": "http", "method": method, "path": path, "root_path": "",
            "query_string": b"", "headers": []}


def test_every_route_of_the_table_is_found_as_the_search_finds_it():
    router = APIRouter(routes=list(api_router.routes))
    index = RouteIndex(router)
    checked = 0
    for route in router.routes:
        assert isinstance(route, Route)
        # A path the pattern takes: each parameter filled with a plain value.
        path = re.sub(r"\{[^}]+\}", "7", route.path_format)
        for method in sorted(route.methods or ()):
            scope = _scope(method, path)
            searched = _first_full(router.routes, scope)
            indexed = _first_full((r for fixed, r in index.candidates(path)
                                   if path.startswith(fixed)), scope)
            assert indexed is searched, (method, path)
            checked += 1
    assert checked > 600


def _app(indexed: bool) -> FastAPI:
    app = FastAPI()

    @app.get("/a/{name}")
    def a_name(name: str):
        return {"route": "a_name", "name": name}

    @app.get("/a/fixed")  # shadowed by the pattern above, as in the plain search
    def a_fixed():
        return {"route": "a_fixed"}

    @app.post("/b")
    def b_post():
        return {"route": "b_post"}

    @app.get("/b")  # a GET meets the POST route first, which takes its path only
    def b_get():
        return {"route": "b_get"}

    @app.get("/{anything}/x")  # first segment not fixed: a candidate for every path
    def any_x(anything: str):
        return {"route": "any_x", "anything": anything}

    @app.get("/c/x")
    def c_x():
        return {"route": "c_x"}

    @app.get("/d{tail}")  # "d" is not a whole segment here
    def d_tail(tail: str):
        return {"route": "d_tail", "tail": tail}

    @app.get("/slash/")
    def slash():
        return {"route": "slash"}

    if indexed:
        assert RouteIndex.install(app.router)

    @app.get("/late")  # added after the index was made: indexed again
    def late():
        return {"route": "late"}

    return app


@pytest.mark.parametrize("method,path", [
    ("GET", "/a/fixed"), ("GET", "/a/other"), ("GET", "/b"), ("POST", "/b"),
    ("GET", "/c/x"), ("GET", "/q/x"), ("GET", "/dog"), ("GET", "/d/x"),
    ("GET", "/slash"), ("GET", "/slash/"), ("GET", "/late"), ("GET", "/nowhere"),
    ("GET", "/"), ("PUT", "/a/fixed"),
])
def test_an_indexed_application_answers_as_the_plain_one(method, path):
    with TestClient(_app(False)) as plain, TestClient(_app(True)) as indexed:
        want = plain.request(method, path, follow_redirects=False)
        got = indexed.request(method, path, follow_redirects=False)
        assert (got.status_code, got.text, got.headers.get("location"), got.headers.get("allow")) == (
            want.status_code, want.text, want.headers.get("location"), want.headers.get("allow"))


def test_a_router_whose_search_is_wrapped_is_left_to_it():
    assert RouteIndex.install(APIRouter(max_body_size=1000)) is False

"""The application serves the families' routes as they were built, and serves them
exactly as FastAPI's own include of the same routers would: same paths, methods,
guards, reply classes and API description. Built as their paths are first asked, they
answer as the application with every family built at the start does."""

from __future__ import annotations

import re

import pytest
from fastapi import APIRouter, FastAPI
from fastapi.datastructures import DefaultPlaceholder
from fastapi.responses import PlainTextResponse
from fastapi.routing import APIRoute, iter_route_contexts
from fastapi.testclient import TestClient
from kit.client import Client

from orven_backend import __version__
from orven_backend.api import FAMILIES
from orven_backend.api._routing import family_router, route_segment
from orven_backend.api.deps import TermsAccepted
from orven_backend.framework.routers import join
from orven_backend.main import create_app
from orven_backend.runtime.replies import JSONReply


def _name(value) -> str:
    value = value.value if isinstance(value, DefaultPlaceholder) else value
    return f"{value.__module__}.{value.__qualname__}" if callable(value) else repr(value)


def _id(unique_id: str, methods) -> str:
    """A route's id as FastAPI makes it: for a route taking several methods it ends with
    whichever of them its set of methods yields first, which two builds of the same
    route, in one process, need not agree on. That ending is left out for such routes."""
    methods = {m.lower() for m in methods or ()}
    head, _, last = unique_id.rpartition("_")
    return head if len(methods) > 1 and last in methods else unique_id


def _operations(described: dict) -> dict:
    """The API description with each operation's id taken as `_id` takes it."""
    for operations in described.get("paths", {}).values():
        methods = [m for m in operations if m != "parameters"]
        for operation in operations.values():
            if isinstance(operation, dict) and "operationId" in operation:
                operation["operationId"] = _id(operation["operationId"], methods)
    return described


def _served(routes) -> list[tuple]:
    """Everything a route is served with, as the application's routing reads it."""
    return [(ctx.path, sorted(ctx.methods or ()), ctx.name, _id(ctx.unique_id, ctx.methods),
             ctx.status_code,
             [_name(d.dependency) for d in ctx.dependencies],
             [_name(d.call) for d in ctx.dependant.dependencies],
             [p.name for p in ctx.dependant.query_params + ctx.dependant.path_params],
             [p.name for p in ctx.dependant.body_params],
             list(ctx.tags), _name(ctx.response_class), _name(ctx.strict_content_type),
             repr(ctx.response_model), ctx.include_in_schema, ctx.max_body_size)
            for ctx in iter_route_contexts(routes)]


def test_the_application_serves_the_built_routes_as_an_include_would(settings):
    app = create_app(settings, every_family=True)
    ours = app.router.routes
    # Nothing was built again: the served routes are the families' own objects.
    family_routers = [router for family in FAMILIES for router in family.load()]
    built = [route for router in family_routers for route in router.routes]
    assert [id(r) for r in ours] == [id(r) for r in built]
    assert all(isinstance(r, APIRoute) for r in ours)

    reference = FastAPI(title=app.title, version=__version__, default_response_class=JSONReply,
                        docs_url=None, redoc_url=None, openapi_url=None)
    for router in family_routers:
        reference.include_router(router)
    assert _served(ours) == _served(reference.router.routes)
    assert _operations(app.openapi()) == _operations(reference.openapi())
    app.state.runtime.close()
    # The application that builds its families when asked describes them all alike.
    on_demand = create_app(settings.__class__(data_dir=settings.data_dir.parent / "other",
                                              check_token_peer=False, background=False))
    assert _operations(on_demand.openapi()) == _operations(reference.openapi())
    on_demand.state.runtime.close()


def test_each_family_names_the_path_segments_of_its_routes():
    for family in FAMILIES:
        segments = {route_segment(route) for router in family.load() for route in router.routes}
        assert segments == set(family.segments), family.module


def test_routers_that_an_include_would_change_are_included():
    def endpoint() -> dict:
        return {}

    plain = APIRouter(prefix="/plain")  # no reply class of its own
    plain.get("/a")(endpoint)
    named = family_router(prefix="/named", dependencies=[TermsAccepted])
    named.get("/b")(endpoint)
    named.get("/c", response_class=PlainTextResponse)(endpoint)
    bare = FastAPI(default_response_class=JSONReply, openapi_url=None, docs_url=None, redoc_url=None)
    for target, joined in [(bare.router, True),
                           (APIRouter(prefix="/v2"), False),
                           (APIRouter(dependencies=[TermsAccepted]), False)]:
        join(target, [plain, named])
        direct = [r for r in target.routes if isinstance(r, APIRoute)]
        assert direct == (named.routes if joined else [])
        classes = {ctx.path: _name(ctx.response_class) for ctx in iter_route_contexts(target.routes)}
        prefix = "" if joined or not target.prefix else target.prefix
        assert classes[f"{prefix}/named/c"] == _name(PlainTextResponse)
        assert classes[f"{prefix}/named/b"] == _name(JSONReply)


def _requests() -> list[tuple[str, str, bytes | None]]:
    """A trivially wrong request for every route, and for every path a method it may
    not take, a path below it that nothing serves and its form with a trailing slash.
    Routes that would run with an empty request (a read without parameters, a write
    without a body) are asked only the other questions."""
    from orven_backend.api import full_router

    asked: list[tuple[str, str, bytes | None]] = []
    paths: dict[str, None] = {}
    for route in full_router().routes:
        assert isinstance(route, APIRoute)
        path = re.sub(r"\{[^}]+\}", "x1", route.path_format)
        paths[path] = None
        for method in sorted(route.methods - {"HEAD"}):
            if route.body_field is not None:
                asked.append((method, path, b"{"))  # not JSON
            elif method == "GET" and "{" in route.path_format:
                asked.append((method, path, None))  # nothing has that id
    for path in paths:
        asked += [("PATCH", path, None), ("GET", path + "/x1/nowhere", None),
                  ("GET", path + "/", None)]
    return asked + [("GET", "/", None), ("GET", "/nowhere", None), ("POST", "/nowhere/x1", None)]


def _answer(client: TestClient, method: str, path: str, body: bytes | None) -> tuple:
    reply = client.request(method, path, content=body, follow_redirects=False,
                           headers={"Content-Type": "application/json"} if body else {})
    shape = None
    if reply.headers.get("content-type", "").startswith("application/json"):
        data = reply.json()
        shape = (sorted(data), data.get("error_code")) if isinstance(data, dict) else type(data)
    return (reply.status_code, shape, reply.headers.get("allow"), reply.headers.get("location"))


@pytest.fixture(scope="module")
def both_builds(tmp_path_factory, template_database):
    """An application that builds its families as they are asked for, and one built
    whole at the start, for the module's tests (which only make requests that fail)."""
    from orven_backend.core.settings import Settings

    folder = tmp_path_factory.mktemp("builds")

    def started(name: str, every_family: bool):
        settings = Settings(data_dir=folder / name, check_token_peer=False, background=False)
        template_database.copy_to(settings)
        app = create_app(settings, every_family=every_family)
        client = Client(app, base_url="http://127.0.0.1:8000")
        client.headers["X-ORVEN-Token"] = app.state.runtime.token
        return client

    with started("asked", False) as asked, started("built", True) as built:
        yield asked, built


# The requests are dealt into parts that run side by side on several workers (each
# worker asks its parts of a pair of applications of its own).
PARTS = 4


@pytest.mark.parametrize("part", range(PARTS))
def test_built_when_asked_it_answers_as_the_fully_built_application(both_builds, part):
    asked, built = both_builds
    differ = [(method, path, got, want) for method, path, body in _requests()[part::PARTS]
              if (got := _answer(asked, method, path, body))
              != (want := _answer(built, method, path, body))]
    assert differ == []


def test_a_segment_is_built_while_another_is_still_being_built():
    """The warm-up builds the analysis segments on a thread of the lowest priority; a
    request for another segment must not wait until that build is done."""
    import threading
    from dataclasses import dataclass

    from orven_backend.api._routing import Routes

    released = threading.Event()

    @dataclass(frozen=True)
    class Stub:
        segments: tuple[str, ...]
        slow: bool = False

        def load(self) -> list[APIRouter]:
            if self.slow:
                assert released.wait(10), "the slow build was never let go"
            router = APIRouter()
            router.add_api_route(f"/{self.segments[0]}/x", lambda: None)
            return [router]

    routes = Routes([Stub(("stats",), slow=True), Stub(("projects",))])
    slow = threading.Thread(target=routes.segment, args=("stats",))
    slow.start()
    try:
        quick = threading.Thread(target=routes.segment, args=("projects",))
        quick.start()
        quick.join(5)
        assert routes.built("projects") and not routes.built("stats")
    finally:
        released.set()
        slow.join(10)
    assert routes.built("stats")

"""How the families' routers are made, and built when a request first needs them.

Importing all the families and building their six hundred routes takes about a second,
and a session uses a fraction of them. So the application starts with none: a request
whose path begins with a segment no route of it was built for (`/stats/...`) first
builds the families that serve that segment, in a worker thread, and every later
request of that segment finds them ready. Each segment has a router of its own with
the routes of those families in the order of `FAMILIES`, so a request is matched
against the few routes that can take it, first match winning as in one long table.
"""

from __future__ import annotations

import functools
import importlib
import inspect
import threading
import warnings
from collections.abc import Sequence
from dataclasses import dataclass
from enum import Enum
from typing import Any, Callable

import anyio
import duckdb
from fastapi import APIRouter
from fastapi.routing import APIRoute
from pydantic.warnings import UnsupportedFieldAttributeWarning
from starlette.routing import BaseRoute, Route
from starlette.types import Receive, Scope, Send

from ..core.errors import Unavailable
from ..core.faults import REOPENED_TEXT
from ..framework.routers import join
from ..runtime.replies import JSONReply
from ..store import uses

# A route's request fields carry FastAPI's own settings (a body's alias), which pydantic
# warns have no use for a validator. FastAPI silences that warning where it builds a
# validator at once; a request model of ours builds its validator on first use, where
# the warning would be logged for each.
warnings.filterwarnings("ignore", category=UnsupportedFieldAttributeWarning)


def database_work(endpoint: Callable[..., Any]) -> Callable[..., Any]:
    """`endpoint`, whose work on the database counts as under way while it runs (see
    store/uses.py): closing the database file waits for it instead of closing its
    cursor under a running statement; a statement it cut short is told as such. An
    `async` endpoint runs no statement itself."""
    if inspect.iscoroutinefunction(endpoint) or getattr(endpoint, "_database_work", False):
        return endpoint

    @functools.wraps(endpoint)
    def run(*args: Any, **kwargs: Any) -> Any:
        with uses.in_use():
            try:
                return endpoint(*args, **kwargs)
            except duckdb.InterruptException as exc:
                if uses.was_cut_short():
                    raise Unavailable(REOPENED_TEXT, code="database_reopened") from exc
                raise

    run._database_work = True  # type: ignore[attr-defined]
    return run


class _DatabaseWork(APIRoute):
    def __init__(self, path: str, endpoint: Callable[..., Any], **kwargs: Any) -> None:
        super().__init__(path, database_work(endpoint), **kwargs)


_ROUTE_CLASSES: dict[type[APIRoute], type[APIRoute]] = {}


def family_router(*, prefix: str = "", tags: list[str | Enum] | None = None,
                  dependencies: Sequence[Any] | None = None,
                  route_class: type[APIRoute] = APIRoute) -> APIRouter:
    """A family's router: its routes reply through `JSONReply`, the application's
    own reply class, unless a route names another, and their work on the database
    counts as under way while they run (`database_work`)."""
    if not issubclass(route_class, _DatabaseWork):
        route_class = _ROUTE_CLASSES.setdefault(
            route_class, type(f"DatabaseWork{route_class.__name__}", (_DatabaseWork, route_class), {}))
    return APIRouter(prefix=prefix, tags=tags, dependencies=dependencies,
                     default_response_class=JSONReply, route_class=route_class)


@dataclass(frozen=True)
class Family:
    """A module of `api` and the first path segments of the routes its routers hold
    (`stats` for `/stats/...`). `routers` names the module's routers this entry
    stands for; a module without one of them simply has none."""

    module: str
    segments: tuple[str, ...]
    routers: tuple[str, ...] = ("router", "work")

    def load(self) -> list[APIRouter]:
        module = importlib.import_module(f"{__package__}.{self.module}")
        return [r for r in (getattr(module, name, None) for name in self.routers) if r is not None]


def first_segment(path: str) -> str:
    return path.split("/", 2)[1] if path.startswith("/") else ""


def route_segment(route: BaseRoute) -> str | None:
    """The first segment of every path the route takes; None when the pattern leaves
    it open (`/{name}`, `/data{tail}`)."""
    if not isinstance(route, Route):
        return None
    pattern = route.path_format
    fixed = pattern.split("{", 1)[0]
    parts = fixed.split("/", 2)
    return parts[1] if fixed.startswith("/") and (len(parts) == 3 or "{" not in pattern) else None


class Routes:
    """The families' routes, built a segment at a time, or all at once."""

    def __init__(self, families: Sequence[Family]) -> None:
        self._families = tuple(families)
        # One lock per family and one per segment, never one over every build: the
        # warm-up builds the analysis segments in the background, and on a busy machine
        # that can take many seconds; a request for another segment (the projects list,
        # right after the start) must not wait behind it.
        self._family_locks = [threading.Lock() for _ in self._families]
        self._segment_locks: dict[str, threading.Lock] = {}
        self._locks_lock = threading.Lock()
        self._loaded: dict[int, list[APIRouter]] = {}
        self._segments: dict[str, APIRouter] = {}
        self._claims: dict[str, list[int]] = {}
        for order, family in enumerate(self._families):
            for segment in family.segments:
                self._claims.setdefault(segment, []).append(order)

    def _routers_of(self, order: int) -> list[APIRouter]:
        routers = self._loaded.get(order)
        if routers is not None:
            return routers
        with self._family_locks[order]:
            routers = self._loaded.get(order)
            if routers is None:
                routers = self._loaded[order] = self._families[order].load()
            return routers

    def _segment_lock(self, segment: str) -> threading.Lock:
        with self._locks_lock:
            return self._segment_locks.setdefault(segment, threading.Lock())

    def segment(self, segment: str) -> APIRouter:
        """The router for paths beginning with `segment`, built on first use."""
        router = self._segments.get(segment)
        if router is not None:
            return router
        with self._segment_lock(segment):
            router = self._segments.get(segment)
            if router is None:
                router = APIRouter()
                join(router, [r for order in self._claims.get(segment, ())
                              for r in self._routers_of(order)])
                # A family's routes of its other segments can never match here.
                router.routes[:] = [r for r in router.routes
                                    if route_segment(r) in (segment, None)]
                self._segments[segment] = router
            return router

    def built(self, segment: str) -> bool:
        return segment in self._segments

    def every(self) -> APIRouter:
        """One router holding every family's routes in matching order."""
        everything = APIRouter()
        join(everything, [r for order in range(len(self._families))
                          for r in self._routers_of(order)])
        return everything

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        """Serves a request the application's own routes did not take."""
        segment = first_segment(scope["path"]) if scope["type"] in ("http", "websocket") else ""
        router = self._segments.get(segment)
        if router is None:
            # Imports and route building block; the event loop goes on serving.
            router = await anyio.to_thread.run_sync(self.segment, segment)
        await router(scope, receive, send)

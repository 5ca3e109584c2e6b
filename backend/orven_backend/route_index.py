"""Finding a request's route without asking every route in turn.

The application's router tries its six hundred routes one after the other, and each
route's own test costs some microseconds: a request to a route near the end of the
table paid over a millisecond before its handler ran. `RouteIndex` stands in front of
the router and looks only at the routes whose pattern can match the request's path:
those whose first path segment is fixed and equal to the request's, and those whose
first segment is not fixed, in table order. Of those it takes the first that matches
fully, as the router would. Anything else (a path no route takes fully, a method a
route does not answer, a redirect for a trailing slash) goes to the router's own
search, which decides it exactly as before.
"""

from __future__ import annotations

from collections.abc import Sequence

from fastapi import APIRouter
from starlette.routing import BaseRoute, Match, Mount, Route
from starlette.types import ASGIApp, Receive, Scope, Send

# (fixed text the route's path must begin with, the route)
Candidate = tuple[str, BaseRoute]


def fixed_start(route: BaseRoute) -> tuple[str, str | None]:
    """The text every path the route takes begins with, and the first segment of those
    paths when the pattern fixes it (None when it does not)."""
    if not isinstance(route, (Route, Mount)):
        return "", None
    pattern = route.path_format
    fixed = pattern.split("{", 1)[0]
    if not fixed.startswith("/"):
        return "", None
    segments = fixed.split("/", 2)
    # "/datasets/{id}" fixes "datasets"; "/datasets{tail}" and "/{name}" do not.
    if len(segments) == 3 or "{" not in pattern:
        return fixed, segments[1]
    return fixed, None


def first_segment(path: str) -> str:
    return path.split("/", 2)[1] if path.startswith("/") else ""


class RouteIndex:
    """The router's search for http requests, narrowed to the routes that can match.
    The table is indexed again when routes are added to it."""

    def __init__(self, router: APIRouter) -> None:
        self._router = router
        self._search: ASGIApp = router.middleware_stack
        self._seen: tuple[int, int] = (-1, 0)
        self._by_segment: dict[str, list[Candidate]] = {}
        self._unfixed: list[Candidate] = []

    @classmethod
    def install(cls, router: APIRouter) -> bool:
        """Puts an index in front of `router`'s search. Not done (False) for a router
        with middleware or limits of its own, whose search is more than the loop."""
        if router.middleware_stack != router.app or router.form_limits:
            return False
        router.middleware_stack = cls(router)
        return True

    def _index(self, routes: Sequence[BaseRoute]) -> None:
        by_segment: dict[str, list[tuple[int, Candidate]]] = {}
        unfixed: list[tuple[int, Candidate]] = []
        for order, route in enumerate(routes):
            fixed, segment = fixed_start(route)
            (unfixed if segment is None else by_segment.setdefault(segment, [])).append(
                (order, (fixed, route)))
        # Each segment's list holds the unfixed routes too, all in table order.
        self._by_segment = {segment: [c for _, c in sorted(own + unfixed, key=lambda x: x[0])]
                            for segment, own in by_segment.items()}
        self._unfixed = [c for _, c in unfixed]
        self._seen = (len(routes), id(routes[-1]) if routes else 0)

    def candidates(self, path: str) -> list[Candidate]:
        routes = self._router.routes
        if self._seen != (len(routes), id(routes[-1]) if routes else 0):
            self._index(routes)
        return self._by_segment.get(first_segment(path), self._unfixed)

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        # A root path or the framework's request tracing changes what the search does
        # around a match; such requests take the router's own way.
        if scope["type"] == "http" and not scope.get("root_path") and "fastapi.telemetry" not in scope:
            path = scope["path"]
            for fixed, route in self.candidates(path):
                if not path.startswith(fixed):
                    continue
                match, child_scope = route.matches(scope)
                if match is Match.FULL:
                    if not isinstance(route, Route):
                        break  # a mount or an include: the router hands it on its way
                    if "router" not in scope:
                        scope["router"] = self._router
                    scope.update(child_scope)
                    await route.handle(scope, receive, send)
                    return
        await self._search(scope, receive, send)

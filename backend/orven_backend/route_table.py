"""The backend's route table as plain data: every (method, path) the application
serves. Tests and the page's contract check read it; `python -m
orven_backend.route_table` prints it as JSON."""

from __future__ import annotations

import json
import sys
from collections.abc import Iterator

from fastapi.routing import APIRoute


def _walk(router: object, prefix: str = "") -> Iterator[tuple[str, str]]:
    for route in getattr(router, "routes", ()):
        if isinstance(route, APIRoute):
            for method in route.methods or ():
                if method != "HEAD":
                    yield method, prefix + route.path
            continue
        # Newer FastAPI keeps an included router as one entry that points at the
        # original router and the prefix it was included with, instead of copying
        # its routes; the walk follows it so the table stays complete.
        inner = getattr(route, "original_router", None)
        if inner is not None:
            context = getattr(route, "include_context", None)
            yield from _walk(inner, prefix + (getattr(context, "prefix", "") or ""))


def route_table() -> list[dict[str, str]]:
    from .api import api_router

    found = set(_walk(api_router))
    return [{"method": m, "path": p} for m, p in sorted(found, key=lambda mp: (mp[1], mp[0]))]


if __name__ == "__main__":
    json.dump(route_table(), sys.stdout, indent=1)
    sys.stdout.write("\n")

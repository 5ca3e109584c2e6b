"""The backend's route table as plain data: every (method, path) the application
serves. Tests and the page's contract check read it; `python -m
orven_backend.route_table` prints it as JSON."""

from __future__ import annotations

import json
import sys

from fastapi.routing import APIRoute


def route_table() -> list[dict[str, str]]:
    from .api import api_router

    found = {(method, route.path)
             for route in api_router.routes if isinstance(route, APIRoute)
             for method in route.methods or ()
             if method != "HEAD"}
    return [{"method": m, "path": p} for m, p in sorted(found, key=lambda mp: (mp[1], mp[0]))]


if __name__ == "__main__":
    json.dump(route_table(), sys.stdout, indent=1)
    sys.stdout.write("\n")

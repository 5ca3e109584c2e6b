"""The API's description (OpenAPI), written once when the backend is installed.

The running backend serves no description (it would build every route's schema at the
first request for it); the install step writes it beside the backend instead, for the
page's generated client:

    python -m orven_backend.api.description build/backend/openapi.json
"""

from __future__ import annotations

import json
import sys
from pathlib import Path
from typing import Any

from fastapi.openapi.utils import get_openapi
from fastapi.routing import APIRoute

from .. import __version__
from . import full_router
from .replies import job_results


def describe() -> dict[str, Any]:
    """Every route's request and reply, as the application serves them, and the result
    of each kind of job whose result a page reads (and what a halted one asks about)."""
    # The job results are described as replies of stand-in routes, so that the one
    # generator names every schema they share with the routes' replies alike; the
    # stand-in paths are then taken out again.
    declared = {"x-job-results": job_results.RESULTS, "x-job-halted": job_results.HALTED}
    stand_ins = {(f"{_STAND_IN}{key}/{kind}", key, kind): model
                 for key, models in declared.items() for kind, model in models.items()}
    results = [APIRoute(path, _never_called, methods=["GET"], response_model=model)
               for (path, _, _), model in stand_ins.items()]
    described = get_openapi(title="ORVEN backend", version=__version__,
                            routes=[*full_router().routes, *results])
    # Which schema a complete job's `result` follows, and a halted job's, by its kind.
    for key in declared:
        described[key] = {}
    for path, key, kind in stand_ins:
        operation = described["paths"].pop(path)["get"]
        described[key][kind] = \
            operation["responses"]["200"]["content"]["application/json"]["schema"]["$ref"]
    return described


_STAND_IN = "/__job_result__/"


def _never_called() -> None:
    raise AssertionError("a stand-in route of the description is never served")


def write(path: Path) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    text = json.dumps(describe(), indent=1, sort_keys=False) + "\n"
    partial = path.with_name(path.name + ".tmp")
    partial.write_text(text, encoding="utf-8")
    partial.replace(path)


if __name__ == "__main__":
    write(Path(sys.argv[1]))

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
from pydantic import TypeAdapter

from .. import __version__
from . import full_router
from .replies import job_results


def describe() -> dict[str, Any]:
    """Every route's request and reply, as the application serves them, and the result
    of each kind of job whose result a page reads."""
    described = get_openapi(title="ORVEN backend", version=__version__,
                            routes=full_router().routes)
    schemas = described.setdefault("components", {}).setdefault("schemas", {})
    kinds: dict[str, str] = {}
    for kind, declared in job_results.RESULTS.items():
        schema = TypeAdapter(declared).json_schema(
            mode="serialization", ref_template="#/components/schemas/{model}")
        for name, part in {**schema.pop("$defs", {}), declared.__name__: schema}.items():
            if schemas.setdefault(name, part) != part:
                raise ValueError(f"two different replies are declared as {name}")
        kinds[kind] = f"#/components/schemas/{declared.__name__}"
    # Which schema a complete job's `result` follows, by the job's kind.
    described["x-job-results"] = kinds
    return described


def write(path: Path) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    text = json.dumps(describe(), indent=1, sort_keys=False) + "\n"
    partial = path.with_name(path.name + ".tmp")
    partial.write_text(text, encoding="utf-8")
    partial.replace(path)


if __name__ == "__main__":
    write(Path(sys.argv[1]))

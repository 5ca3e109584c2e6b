"""The Clean page's downloads and its step replay: the cleaned data as a ZIP, the
reproduction script, and carrying one dataset's steps onto another."""

from __future__ import annotations

import shutil
from pathlib import Path
from typing import Any
from urllib.parse import quote

from fastapi import APIRouter
from fastapi.responses import FileResponse
from pydantic import BaseModel
from starlette.background import BackgroundTask

from ..deps import ProjectScope, StoreDep, TermsAccepted
from ..errors import Conflict, DomainError, ok
from ..store import clean_exports, datasets, history, history_report
from ._datasets import named_dataset

router = APIRouter(tags=["clean"])
work = APIRouter(tags=["clean"], dependencies=[TermsAccepted])


def _zip_reply(path: Path, headers: dict[str, str] | None = None) -> FileResponse:
    name = path.name
    headers = {"Content-Disposition": f"attachment; filename=\"{name.encode('ascii', 'replace').decode()}\"; "
                                      f"filename*=UTF-8''{quote(name, safe='')}", **(headers or {})}
    return FileResponse(path, media_type="application/zip", headers=headers,
                        background=BackgroundTask(shutil.rmtree, path.parent, ignore_errors=True))


@router.get("/janitor/download/bundle")
def download_bundle(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
                    dataset_id: str | None = None, format: str = "csv",
                    include_change_record: bool = True):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id, project_id=None,
                            scope=scope)
    return _zip_reply(clean_exports.bundle(store, dataset, format.lower(), include_change_record))


@router.get("/datasets/{dataset_id}/export/script")
def export_script(dataset_id: str, store: StoreDep):
    dataset = datasets.get(store, dataset_id)
    path, done, missing = clean_exports.script(store, dataset)
    exposed = "Content-Disposition, X-Reproducible-Steps, X-Non-Reproduced-Steps"
    return _zip_reply(path, {"X-Reproducible-Steps": str(done),
                             "X-Non-Reproduced-Steps": str(missing),
                             "Access-Control-Expose-Headers": exposed})


class ReplayBody(BaseModel):
    source_dataset_name: str | None = None
    source_dataset_id: str | None = None
    target_dataset_name: str | None = None
    target_dataset_id: str | None = None


@work.post("/janitor/replay")
def replay(body: ReplayBody, store: StoreDep, scope: ProjectScope):
    """Applies the source's replayable steps to the target one by one, each a step of
    the target's own history. A step naming a column the target lacks, or failing
    otherwise, is counted as failed; one that finds nothing to do, or cannot be
    carried to other data, as skipped."""
    source = named_dataset(store, name=body.source_dataset_name, dataset_id=body.source_dataset_id,
                           project_id=None, scope=scope)
    target = named_dataset(store, name=body.target_dataset_name, dataset_id=body.target_dataset_id,
                           project_id=None, scope=scope)
    if source["id"] == target["id"]:
        raise Conflict("Choose another dataset to copy steps from.", code="same_dataset")
    recipe = history_report.recipe(store, source["id"])
    applied, failed, skipped = 0, 0, len(recipe["data_omitted"])
    failures: list[dict[str, Any]] = []
    op_ids: list[str] = []
    for step in recipe["steps"]:
        try:
            result = history.apply(store, target["id"], step["op"], step["params"],
                                   actor_label=f"replayed from {source['display_name']}")
        except DomainError as exc:
            failed += 1
            failures.append({"sentence": step["sentence"], "reason": exc.message})
            continue
        if result["no_change"]:
            skipped += 1
        else:
            applied += 1
            op_ids.append(result["op_id"])
    return ok({"applied": applied, "failed": failed, "skipped": skipped, "failures": failures,
               "op_ids": op_ids, "encoding_notice": None})

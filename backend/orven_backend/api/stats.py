"""/stats: the statistics log."""

from __future__ import annotations

from fastapi import APIRouter

from ..deps import ProjectScope, StoreDep
from ..errors import ok
from ..store import stats_log

router = APIRouter(prefix="/stats", tags=["stats"])


@router.get("/log")
def log(store: StoreDep, scope: ProjectScope, dataset_id: str | None = None,
        project_id: str | None = None):
    runs = stats_log.runs(store, dataset_id=dataset_id,
                          project_id=None if dataset_id else (project_id or scope))
    return ok({"runs": runs})

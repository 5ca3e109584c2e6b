"""/insights: what the factor and pattern finders verified."""

from __future__ import annotations

from fastapi import APIRouter, Query

from ..deps import StoreDep
from ..errors import ok
from ..store import insights

router = APIRouter(prefix="/insights", tags=["insights"])


@router.get("")
def list_insights(store: StoreDep, dataset_name: str | None = Query(default=None, max_length=300),
                  project_id: str | None = Query(default=None, max_length=64)):
    return ok(insights.list_insights(store, dataset_name=dataset_name, project_id=project_id))

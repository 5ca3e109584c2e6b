"""/compare: the values of a grouping column that comparison pages offer."""

from __future__ import annotations

from typing import Annotated

from fastapi import APIRouter, Query

from ..deps import ProjectScope, StoreDep
from ..errors import ok
from ..store import column_facts
from ._datasets import named_dataset

router = APIRouter(prefix="/compare", tags=["compare"])


@router.get("/group-values")
def group_values(store: StoreDep, scope: ProjectScope,
                 group_column: Annotated[str, Query(min_length=1, max_length=500)],
                 dataset_name: str | None = None, dataset_id: str | None = None,
                 project_id: str | None = None,
                 limit: Annotated[int, Query(ge=1, le=5_000)] = 500,
                 apply_scope: bool = False):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok(column_facts.group_values(store, dataset, group_column, limit, apply_scope))

"""/forecast: which columns of a dataset hold dates to chart against."""

from __future__ import annotations

from fastapi import APIRouter

from ..deps import ProjectScope, StoreDep
from ..errors import ok
from ..store import text_answers
from ._datasets import named_dataset

router = APIRouter(prefix="/forecast", tags=["forecast"])


@router.get("/detect")
def detect_dates(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
                 dataset_id: str | None = None, project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok({"columns": text_answers.date_columns(store, dataset)})

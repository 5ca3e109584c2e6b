"""/drift: whether a data set's values moved away from its baseline."""

from __future__ import annotations

from fastapi import APIRouter

from ..deps import ProjectScope, StoreDep
from ..errors import ok
from ._datasets import named_dataset

router = APIRouter(prefix="/drift", tags=["drift"])


@router.get("/status")
def status(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
           dataset_id: str | None = None, project_id: str | None = None):
    """The latest drift report of the data set; none is written yet, so `last_report`
    stays null until drift checks store one."""
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok({"dataset_id": dataset["id"], "dataset_name": dataset["display_name"],
               "last_report": None})

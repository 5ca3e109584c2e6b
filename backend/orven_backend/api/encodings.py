"""/encodings: how text categories of a data set were turned into numbers."""

from __future__ import annotations

from fastapi import APIRouter

from ..deps import ProjectScope, StoreDep
from ..errors import ok
from ..store import columns
from ._datasets import named_dataset

router = APIRouter(prefix="/encodings", tags=["encodings"])


@router.get("")
def list_encodings(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
                   dataset_id: str | None = None, project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok(columns.encodings(store, dataset["id"]))

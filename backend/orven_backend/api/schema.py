"""/schema: measurement levels and value labels of a data set's columns."""

from __future__ import annotations

from typing import Any

from fastapi import APIRouter
from pydantic import BaseModel

from ..analysis import quality
from ..deps import ProjectScope, StoreDep, TermsAccepted
from ..errors import ok
from ..store import columns, tables
from ._datasets import named_dataset

router = APIRouter(prefix="/schema", tags=["schema"])
# Changing how columns are read waits for the Terms of Use; reading stays open.
work = APIRouter(prefix="/schema", tags=["schema"], dependencies=[TermsAccepted])


class BulkLevelBody(BaseModel):
    dataset_name: str | None = None
    dataset_id: str | None = None
    # Checked by the store, which words what is wrong.
    column_names: Any = None
    level: Any = None


@router.get("/measurement-levels")
def measurement_levels(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
                       dataset_id: str | None = None, project_id: str | None = None):
    """Each column's level; one the user never set is inferred from the values once and
    then kept, so it stays stable while the user works."""
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    levels = columns.measurement_levels(store, dataset["id"])
    unset = [c for c, v in levels.items() if not v["level"]]
    if unset:
        inferred = quality.infer_measurement_levels(tables.relation(store, dataset, unset, ordered=False))
        for column, level in inferred.items():
            columns.set_measurement_level(store, dataset["id"], column, level, "inferred")
            levels[column] = {"level": level, "source": "inferred"}
    return ok(levels)


@router.get("/value-labels")
def value_labels(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
                 dataset_id: str | None = None, project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok(columns.value_labels(store, dataset["id"]))


@work.post("/measurement-levels/bulk")
def set_measurement_levels(body: BulkLevelBody, store: StoreDep, scope: ProjectScope):
    dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                            project_id=None, scope=scope)
    count = columns.set_user_levels(store, dataset["id"], body.column_names, body.level)
    return ok({"count": count})

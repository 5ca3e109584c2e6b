"""/janitor: the columns of a data set and their checks."""

from __future__ import annotations

from typing import Any

from fastapi import APIRouter
from pydantic import BaseModel, Field

from ..analysis import column_limits
from ..chat_model import active_model, best_model
from ..deps import ProjectScope, StoreDep, TermsAccepted
from ..errors import NotFound, ok
from ..store import columns, datasets
from ._datasets import named_dataset

router = APIRouter(prefix="/janitor", tags=["janitor"])
# Changing what is recorded about columns waits for the Terms of Use.
work = APIRouter(prefix="/janitor", tags=["janitor"], dependencies=[TermsAccepted])


class RolesBody(BaseModel):
    dataset_name: str | None = None
    dataset_id: str | None = None
    project_id: str | None = None
    # Checked by the store, which words what is wrong.
    classifications: Any = None
    # The page marks these roles as ones the user looked at; roles set here are the
    # user's in any case, so nothing more is kept.
    reviewed: bool | None = None


@work.post("/columns/batch")
def set_column_roles(body: RolesBody, store: StoreDep, scope: ProjectScope):
    dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                            project_id=body.project_id, scope=scope)
    return ok(columns.set_roles(store, dataset["id"], body.classifications))


@router.get("/columns")
def list_columns(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
                 dataset_id: str | None = None, project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok({"dataset_id": dataset["id"], "dataset_name": dataset["display_name"],
               "columns": columns.list_columns(store, dataset["id"])})


@router.get("/schema")
def schema(store: StoreDep, scope: ProjectScope, dataset: str | None = None,
           dataset_id: str | None = None, project_id: str | None = None):
    found = named_dataset(store, name=dataset, dataset_id=dataset_id, project_id=project_id,
                          scope=scope)
    cols = columns.list_columns(store, found["id"])
    return ok({"dataset_id": found["id"],
               "columns": {c["column_name"]: c["dtype"] for c in cols},
               "derived": {c["column_name"]: bool(c["orven_written"]) for c in cols},
               "derived_unknown": []})


class ColumnCount(BaseModel):
    dataset_name: str | None = None
    column_count: int = Field(ge=0)
    project_id: str | None = None


@router.post("/validate-columns")
def validate_columns(body: ColumnCount, store: StoreDep, scope: ProjectScope):
    """Whether chat can handle a file this wide with the model in use. For a data set
    that already exists, its chat switch follows the verdict."""
    result = column_limits.verdict(body.column_count, active_model(store), best_model())
    if body.dataset_name:
        try:
            dataset = datasets.resolve(store, name=body.dataset_name,
                                       project_id=body.project_id or scope)
        except NotFound:
            dataset = None
        if dataset is not None:
            datasets.set_chat_disabled(store, dataset["id"], result["status"] != "ok")
    return ok(result)

"""/factors/attribution and /automl/deep/feature-importance: what a trained model can
say about the outcome Factor Finder ranks, kept apart from the ranking."""

from __future__ import annotations

from fastapi import HTTPException, Query
from pydantic import Field

from ..core.errors import Invalid, Unavailable
from ..predict import explain as model_explain
from ..runtime.replies import Envelope, ok
from ..store.datasets import agreements
from ..store.models import model_lookup
from ._datasets import named_dataset
from ._models import ApiModel
from ._routing import family_router
from .deps import ProjectScope, StoreDep, TermsAccepted
from .replies import attribution as reply

router = family_router(tags=["factors"])
work = family_router(tags=["factors"], dependencies=[TermsAccepted])


@router.get("/factors/attribution/status", response_model=Envelope[reply.AttributionStatus])
def attribution_status(store: StoreDep, scope: ProjectScope,
                       target_column: str = Query(min_length=1, max_length=500),
                       dataset_name: str | None = Query(default=None, max_length=500),
                       dataset_id: str | None = Query(default=None, max_length=200)):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id, project_id=None,
                            scope=scope)
    return ok(model_explain.status(store, dataset, target_column))


class RowBody(ApiModel):
    dataset_name: str | None = Field(default=None, max_length=500)
    dataset_id: str | None = Field(default=None, max_length=200)
    target_column: str = Field(min_length=1, max_length=500)
    row_index: int


@work.post("/factors/attribution/row", response_model=Envelope[reply.AttributionRow])
def attribution_row(body: RowBody, store: StoreDep, scope: ProjectScope):

    dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                            project_id=None, scope=scope)
    refusal = agreements.rows_refusal(store, dataset["id"])
    if refusal:
        raise HTTPException(status_code=403, detail=refusal)
    rows = int(dataset.get("row_count") or 0)
    if not 0 <= body.row_index < rows:
        raise Invalid(f"Pick a row between 1 and {rows}.", code="row_out_of_range")
    found = model_explain.status(store, dataset, body.target_column)
    if not found["ready"]:
        raise Unavailable(found.get("message") or "No model can explain this row.",
                          code=found["reason"] or "unavailable", detail=found)
    path = model_lookup.newest_model(store, dataset["id"])
    try:
        return ok(model_explain.explain_row(store, dataset, body.target_column, body.row_index,
                                            str((path or {}).get("model_path") or "")))
    except model_explain.Unscoreable as exc:
        raise Unavailable(str(exc), code="champion_unscoreable") from exc


@router.get("/automl/deep/feature-importance", response_model=Envelope[reply.DeepFeatureImportance])
def deep_feature_importance(store: StoreDep, scope: ProjectScope,
                            target_column: str = Query(min_length=1, max_length=500),
                            dataset_name: str | None = Query(default=None, max_length=500),
                            dataset_id: str | None = Query(default=None, max_length=200)):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id, project_id=None,
                            scope=scope)
    return ok(model_explain.deep_importance(store, dataset, target_column))

"""/charts: building a chart's specification from the rows, and what a chart's
downloads need: whether its data may leave ORVEN, and that data as CSV."""

from __future__ import annotations

from typing import Any

from fastapi import APIRouter
from pydantic import BaseModel, ConfigDict

from ..analysis import charts
from ..deps import ProjectScope, StoreDep, TermsAccepted
from ..errors import ok
from ..store import agreements, chart_data, chart_rows
from ._datasets import named_dataset

router = APIRouter(prefix="/charts", tags=["charts"])
work = APIRouter(prefix="/charts", tags=["charts"], dependencies=[TermsAccepted])


class ChartRequest(BaseModel):
    # The chart's whole configuration comes along; only what the data needs is read.
    model_config = ConfigDict(extra="allow")
    dataset_name: str | None = None
    dataset_id: str | None = None
    project_id: str | None = None
    x: str | None = None
    y: str | None = None
    color: str | None = None
    agg: str | None = None
    # Checked by the condition compiler, which words what is wrong.
    conditions: Any = None


@router.get("/data-agreement")
def get_data_agreement(store: StoreDep, project: ProjectScope, dataset_id: str | None = None,
                       dataset_name: str | None = None, project_id: str | None = None):
    found = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                          project_id=project_id, scope=project)
    return ok({"refusal": agreements.rows_refusal(store, found["id"])})


@router.post("/export-data")
def post_export_data(body: ChartRequest, store: StoreDep, project: ProjectScope):
    found = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                          project_id=body.project_id, scope=project)
    return ok(chart_data.export(store, found, body.model_dump()))


@work.post("/build")
def post_build(body: ChartRequest, store: StoreDep, project: ProjectScope):
    found = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                          project_id=body.project_id, scope=project)
    config = body.model_dump()
    rows = chart_rows.for_chart(store, found, config.get("conditions"))
    return ok(charts.build(rows.rel, rows.kinds, config, total_rows=rows.total_rows))

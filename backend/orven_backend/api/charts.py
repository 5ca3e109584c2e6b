"""/charts: building a chart's Vega-Lite definition from the rows, and what a chart's
downloads need: whether its data may leave ORVEN, and that data as CSV."""

from __future__ import annotations

from pydantic import ConfigDict, StrictFloat, StrictInt

from ..analysis import chart_recommend
from ..enrichment.deep_profile import KIND as PROFILE_KIND
from ..runtime.replies import Envelope, ok
from ..store.charts import chart_data, chart_rows
from ..store.datasets import agreements, deep_profile
from ._datasets import named_dataset
from ._models import ApiModel, ColumnNames, JsonValue
from ._routing import family_router
from .deps import ProjectScope, StoreDep, TermsAccepted
from .replies import charts as reply

router = family_router(prefix="/charts", tags=["charts"])
work = family_router(prefix="/charts", tags=["charts"], dependencies=[TermsAccepted])


class ChartRequest(ApiModel):
    # The chart's whole configuration comes along; only what the data needs is read.
    model_config = ConfigDict(extra="allow")
    dataset_name: str | None = None
    dataset_id: str | None = None
    project_id: str | None = None
    x: str | None = None
    y: str | None = None
    color: str | None = None
    agg: str | None = None
    # The filter's groups and conditions: the condition compiler checks their shape and
    # words what is wrong.
    conditions: JsonValue = None


@router.get("/data-agreement", response_model=Envelope[reply.GetDataAgreement])
def get_data_agreement(store: StoreDep, project: ProjectScope, dataset_id: str | None = None,
                       dataset_name: str | None = None, project_id: str | None = None):
    found = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                          project_id=project_id, scope=project)
    return ok({"refusal": agreements.rows_refusal(store, found["id"])})


@router.post("/export-data", response_model=Envelope[reply.PostExportData])
def post_export_data(body: ChartRequest, store: StoreDep, project: ProjectScope):
    found = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                          project_id=body.project_id, scope=project)
    return ok(chart_data.export(store, found, body.model_dump()))


@work.post("/build", response_model=Envelope[reply.PostBuildData])
def post_build(body: ChartRequest, store: StoreDep, project: ProjectScope):
    # loads scipy when first used, not at start
    from ..analysis import charts

    found = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                          project_id=body.project_id, scope=project)
    config = body.model_dump()
    rows = chart_rows.for_chart(store, found, config.get("conditions"))
    spec = charts.build(rows.rel, rows.kinds, config, total_rows=rows.total_rows,
                        drawn_rows=rows.drawn_rows)
    if rows.filters:
        spec["orven_meta"]["filters"] = rows.filters
    return ok(spec)


class FigureRequest(ApiModel):
    # The renderer checks the ranges and words what is wrong.
    spec: dict[str, JsonValue] | None = None
    format: str | None = None
    width_in: StrictInt | StrictFloat | None = None
    scale: StrictInt | StrictFloat = 1
    caption_index: StrictInt = 1


@work.post("/export-figure", response_model=Envelope[reply.PostExportFigure])
def post_export_figure(body: FigureRequest):
    # loads vl_convert when first used, not at start
    from ..analysis import figures

    return ok(figures.render(body.spec, body.format, body.width_in, body.scale,
                             body.caption_index))


class RecommendRequest(ApiModel):
    dataset_name: str | None = None
    dataset_id: str | None = None
    project_id: str | None = None
    columns: list[str] | None = None


@work.post("/recommend", response_model=Envelope[reply.PostRecommend])
def post_recommend(body: RecommendRequest, store: StoreDep, project: ProjectScope):

    found = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                          project_id=body.project_id, scope=project)
    rows = chart_rows.for_chart(store, found, None)
    kept = deep_profile.stored(store, found["id"])
    known = None if kept is None else {
        name: int(c["unique_count"]) for name, c in kept["profile"].get("columns", {}).items()
        if isinstance(c, dict) and isinstance(c.get("unique_count"), int)}
    picked = chart_recommend.recommend(body.columns or [], rows.kinds, known)
    return ok({**picked, "cardinality_unknown": known is None,
               "profile_status": _profile_status(store, found["id"], kept is not None)})


def _profile_status(store: StoreDep, dataset_id: str, profiled: bool) -> str:
    """The profile job's state: profiled, job_pending, job_running, job_failed or
    not_profiled."""
    if profiled:
        return "profiled"
    item = deep_profile.queue_state(store, dataset_id, PROFILE_KIND) or {}
    return {"pending": "job_pending", "running": "job_running",
            "error": "job_failed"}.get(str(item.get("status")), "not_profiled")


class HeatmapRequest(ApiModel):
    dataset_name: str | None = None
    dataset_id: str | None = None
    project_id: str | None = None
    # A single name is refused by the heatmap itself, in its words.
    columns: ColumnNames | None = None
    method: str = "pearson"
    outcome_column: str | None = None


@work.post("/heatmap", response_model=Envelope[reply.PostHeatmapData])
def post_heatmap(body: HeatmapRequest, store: StoreDep, project: ProjectScope):
    # loads scipy when first used, not at start
    from ..analysis import chart_heatmap

    found = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                          project_id=body.project_id, scope=project)
    rows = chart_rows.for_chart(store, found, None)
    return ok(chart_heatmap.build(rows.rel, rows.kinds, body.columns, body.method,
                                  body.outcome_column))

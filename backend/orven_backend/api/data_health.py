"""/data-health: a dataset's health report."""

from __future__ import annotations

from typing import Annotated, Literal

from fastapi import Query

from ..analysis import quality
from ..enrichment.data_health import current_health
from ..runtime.replies import Envelope, ok
from ..store.health import data_health, health_details, health_problems, quality_fixes, report_view
from ..store.settings import legal
from ._datasets import named_dataset
from ._routing import family_router
from .deps import ProjectScope, StoreDep
from .replies import data_health as reply

router = family_router(prefix="/data-health", tags=["data-health"])


@router.get("", response_model=Envelope[reply.HealthReport])
def health_report(
    store: StoreDep,
    scope: ProjectScope,
    dataset_name: str | None = None,
    dataset_id: str | None = None,
    project_id: str | None = None,
    high_missing_pct: Annotated[float, Query(gt=0, lt=1)] = quality.DEFAULT_HIGH_MISSING,
    outlier_method: Literal["iqr", "zscore"] = "iqr",
    record: bool = False,
):
    """The report, with `high_missing_pct` the fraction above which a column counts as
    mostly empty. `record=1` adds the score to the dataset's score history, as a manual
    check. Reading stays open while the Terms of Use wait; only the recording waits
    for them (`recorded` says whether it happened)."""
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    report = current_health(store, dataset["id"], high_missing=high_missing_pct,
                            outlier_method=outlier_method)
    # Declared keys change without the data changing: their collisions are counted now.
    report = {**report, "issues": health_problems.merged(
        report["issues"], health_problems.key_collisions(store, dataset))}
    recorded = None
    if record and legal.status(store)["accepted"]:
        recorded = data_health.record_score(store, dataset["id"], report, "manual_refresh")
    report = report_view.shown(store, dataset, report)
    return ok({**report, "dataset_id": dataset["id"], "dataset_name": dataset["display_name"],
               "recorded": recorded is not None,
               "quality_issues": quality_fixes.quality_issues(store, dataset)})


@router.get("/history", response_model=Envelope[reply.HealthHistory])
def health_history(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
                   dataset_id: str | None = None, project_id: str | None = None):
    """The dataset's recorded scores and, for a copy, its source's scores before it."""
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok(health_details.history(store, dataset))


@router.get("/missingness", response_model=Envelope[reply.Missingness])
def missingness(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
                dataset_id: str | None = None, project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok(health_details.missingness(store, dataset))


@router.get("/column-outliers", response_model=Envelope[reply.ColumnOutliers])
def column_outliers(store: StoreDep, scope: ProjectScope,
                    column: Annotated[str, Query(min_length=1, max_length=500)],
                    dataset_name: str | None = None, dataset_id: str | None = None,
                    project_id: str | None = None,
                    method: Literal["iqr", "zscore"] = "iqr"):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok(health_details.column_outliers(store, dataset, column, method))

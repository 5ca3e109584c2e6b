"""The first kind of background work: a dataset's data-health figures and score,
counted again after every change so that pages read them without waiting."""

from __future__ import annotations

from typing import Any

from ..analysis import quality
from ..jobs import JobContext
from ..store import Store, data_health, datasets
from .registry import register_kind

KIND = "data_health_precompute"


def compute(store: Store, dataset: dict[str, Any]) -> dict[str, Any]:
    """Counts the figures in SQL and scores them: the report readers get."""
    figures = data_health.measure(store, dataset)
    score = quality.health_score_from_counts(
        figures["row_count"], figures["col_count"], figures["missing_cells"],
        figures["duplicate_rows"], len(figures["constant_columns"]))
    return {**figures, **score}


def current_health(store: Store, dataset_id: str) -> dict[str, Any]:
    """The dataset's health report: the stored one while it still describes the
    table, else counted now (and not stored: readers change nothing)."""
    dataset = datasets.get(store, dataset_id)
    stored = data_health.latest(store, dataset_id)
    if stored is not None:
        figures = stored["figures"]
        same_version = stored["data_version"] == data_health.current_version(store, dataset_id)
        same_shape = (figures.get("row_count"), figures.get("col_count")) == \
            (dataset["row_count"], dataset["col_count"])
        if same_version and same_shape:
            return {**figures, "computed_at": stored["computed_at"]}
    return compute(store, dataset)


@register_kind(KIND, label="Checking data health", on_change=True)
def data_health_precompute(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    dataset = datasets.get(store, dataset_id)
    ctx.progress(5, "Counting empty cells, repeated rows and single-valued columns")
    report = compute(store, dataset)
    ctx.check()
    data_health.save(store, dataset_id, report, report["score"], report["grade"])
    return {"score": report["score"], "grade": report["grade"],
            "data_version": report["data_version"], "analyzed_rows": report["analyzed_rows"],
            "sampled": report["sampled"]}

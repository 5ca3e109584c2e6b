"""Background work the user asks for from the Profile view: the dataset's deep
profile, built in DuckDB and kept for the page to read."""

from __future__ import annotations

from typing import Any

from ..analysis import profile
from ..jobs import JobContext
from ..store import Store, columns, datasets
from ..store.datasets import deep_profile as store_profile
from .registry import register_kind

KIND = "deep_profile"


def compute(store: Store, dataset: dict[str, Any], ctx: JobContext | None = None) -> dict[str, Any]:
    check = ctx.check if ctx is not None else (lambda: None)
    if ctx is not None:
        ctx.progress(5, "Summarizing every column")
    measures = store_profile.measure(store, dataset, check=check)
    if ctx is not None:
        ctx.progress(70, "Measuring skew and correlations")
    meta = {c["column_name"]: {"classification": c["classification"],
                               "derived_by_orven": c["orven_written"]}
            for c in columns.list_columns(store, dataset["id"])}
    built = profile.build(measures, meta, store_profile.CORRELATION_COLUMNS)
    store_profile.save(store, dataset["id"], built, measures["data_version"])
    return {"columns": len(built["columns"]), "alerts": len(built["alerts"])}


@register_kind(KIND, label="Building the data profile", imports=("scipy.stats",))
def deep_profile(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    return compute(store, datasets.get(store, dataset_id), ctx)

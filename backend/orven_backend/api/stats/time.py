"""/stats: the run chart and the interrupted time series: a measure in time order."""

from __future__ import annotations

from typing import Any

from ...core.conditions import kind_of
from ...core.errors import Invalid
from ...runtime.replies import Envelope, ok
from ...store.stats import stats_rows
from ...store.stats.analysis_rows import AnalysisRows
from .._models import CellValue
from ..deps import ProjectScope, StoreDep
from ..replies.stats import time as reply
from ._routers import work
from ._run import NAME, TestBody, run_test

MAX_POINTS = 100_000


class RunChartBody(TestBody):
    measure_col: str = NAME
    order_col: str = NAME


@work.post("/run-chart", response_model=Envelope[reply.RunChart])
def run_chart(body: RunChartBody, store: StoreDep, scope: ProjectScope):
    # loads numpy when first used, not at start
    from ...analysis.stats import runs

    if body.measure_col == body.order_col:
        raise Invalid("The measure and the order variable must be different.", code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.measure_col)
        numeric_order = kind_of(rows.columns[body.order_col]) == "number"
        numeric = [body.measure_col] + ([body.order_col] if numeric_order else [])
        other = [] if numeric_order else [body.order_col]
        found = stats_rows.values(store, rows, numeric, other, cap=MAX_POINTS)
        if found.sampled:
            raise Invalid(f"A run chart shows at most {MAX_POINTS:,} points; this series has "
                          f"{found.total:,}. Filter the rows first.", code="too_many_points")
        order = found.columns[body.order_col]
        y = found.columns[body.measure_col]
        idx = sorted(range(len(y)), key=lambda i: (order[i] is None, order[i]))
        out = runs.run_chart([y[i] for i in idx], [stats_rows.group_label(order[i]) if not numeric_order
                                                   else float(order[i]) for i in idx], body.measure_col)
        out.update(rows_used=found.total, measure_col=body.measure_col, order_col=body.order_col)
        return out
    return ok(run_test(store, scope, body, "run_chart", [body.measure_col, body.order_col], compute,
                       method="Run chart (median, shift and trend rules)", library=None))


class ItsBody(TestBody):
    measure_col: str = NAME
    order_col: str = NAME
    intervention_value: CellValue = None


@work.post("/its", response_model=Envelope[reply.Its])
def its(body: ItsBody, store: StoreDep, scope: ProjectScope):
    import numpy as np

    # loads numpy when first used, not at start
    from ...analysis.stats import runs

    if body.measure_col == body.order_col:
        raise Invalid("The measure and the order variable must be different.", code="same_column")
    if body.intervention_value is None or str(body.intervention_value).strip() == "":
        raise Invalid("Give the point on the order variable where the intervention began.",
                      code="intervention_required")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.measure_col)
        kind = kind_of(rows.columns[body.order_col])
        numeric = [body.measure_col] + ([body.order_col] if kind == "number" else [])
        other = [] if kind == "number" else [body.order_col]
        found = stats_rows.values(store, rows, numeric, other, cap=MAX_POINTS)
        if found.sampled:
            raise Invalid(f"An interrupted time series uses at most {MAX_POINTS:,} points.",
                          code="too_many_points")
        order = found.columns[body.order_col]
        start = _as_order(body.intervention_value, kind)
        keys = [_as_order(v, kind) for v in order]
        idx = sorted(range(len(keys)), key=lambda i: keys[i])
        y = np.asarray([found.columns[body.measure_col][i] for i in idx], dtype=float)
        post = np.asarray([1.0 if keys[i] >= start else 0.0 for i in idx])
        out = runs.interrupted(np.arange(len(y), dtype=float), y, post, body.measure_col)
        out.update(rows_used=found.total, points=[{"order": stats_rows.group_label(order[i]),
                                                   "value": float(v)} for i, v in zip(idx, y, strict=True)])
        return out
    return ok(run_test(store, scope, body, "its", [body.measure_col, body.order_col], compute,
                       method="Interrupted time series (segmented least squares)",
                       library="statsmodels"))


def _as_order(value: Any, kind: str) -> Any:
    """A value on the order axis read as that axis's type."""
    import pandas as pd

    if kind == "number":
        try:
            return float(value)
        except (TypeError, ValueError) as exc:
            raise Invalid(f"{value} is not a number, but the order variable holds numbers.",
                          code="bad_intervention_value") from exc
    if kind == "date":
        try:
            return pd.Timestamp(value)
        except (TypeError, ValueError) as exc:
            raise Invalid(f"{value} is not a date, but the order variable holds dates.",
                          code="bad_intervention_value") from exc
    return str(value)

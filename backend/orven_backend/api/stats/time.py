"""/stats/run-chart: a measure in time order against its median."""

from __future__ import annotations

from typing import Any

from ...analysis.stats import runs
from ...deps import ProjectScope, StoreDep
from ...errors import Invalid, ok
from ...store import stats_rows
from ...store.analysis_rows import AnalysisRows
from ...store.conditions import kind_of
from ._routers import work
from ._run import NAME, TestBody, run_test

MAX_POINTS = 100_000


class RunChartBody(TestBody):
    measure_col: str = NAME
    order_col: str = NAME


@work.post("/run-chart")
def run_chart(body: RunChartBody, store: StoreDep, scope: ProjectScope):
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

"""/stats/count-glm: count regression."""

from __future__ import annotations

from typing import Any

from pydantic import Field

from ...core.conditions import kind_of
from ...core.errors import Invalid
from ...runtime.replies import Envelope, ok
from ...store.stats import stats_rows
from ...store.stats.analysis_rows import AnalysisRows
from .._models import CellValue
from ..deps import ProjectScope, StoreDep
from ..replies.stats import counts as reply
from ._routers import work
from ._run import NAME, TestBody, run_test


class CountBody(TestBody):
    target_col: str = NAME
    feature_cols: list[str] = Field(min_length=1, max_length=40)
    exposure_col: str | None = Field(default=None, max_length=500)
    alpha: float = Field(default=0.05, gt=0, lt=1)
    reference_levels: dict[str, CellValue] | None = None
    categorical_cols: list[str] | None = Field(default=None, max_length=40)


@work.post("/count-glm", response_model=Envelope[reply.CountGlm])
def count_glm(body: CountBody, store: StoreDep, scope: ProjectScope):
    import pandas as pd

    # loads statsmodels when first used, not at start
    from ...analysis.stats import counts

    features = list(body.feature_cols)
    cols = [body.target_col, *features] + ([body.exposure_col] if body.exposure_col else [])
    if len(set(cols)) != len(cols):
        raise Invalid("Each variable can take only one role.", code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.target_col, *([body.exposure_col] if body.exposure_col else []))
        asked = set(body.categorical_cols or [])
        categorical = [f for f in features if f in asked or kind_of(rows.columns[f]) != "number"]
        numeric = [body.target_col, *[f for f in features if f not in categorical]]
        if body.exposure_col:
            numeric.append(body.exposure_col)
        found = stats_rows.values(store, rows, numeric, categorical)
        frame = pd.DataFrame({c: found.columns[c] for c in [*numeric, *categorical]})
        for c in categorical:
            frame[c] = frame[c].astype(str)
        out = counts.count_glm(frame, body.target_col, features, categorical=categorical,
                               reference_levels=body.reference_levels or {},
                               exposure=body.exposure_col, alpha=body.alpha)
        total = int(rows.query(store, "SELECT count(*) FROM __orven_rows")[0][0])
        out.update(rows_used=found.total, rows_in_table=total, rows_dropped=total - found.total,
                   sample=found.report())
        return out
    return ok(run_test(store, scope, body, "count_glm", cols, compute,
                       method="Count regression (Poisson GLM, overdispersion checked)",
                       library="statsmodels"))

"""/stats/panel-regression: entities observed over periods."""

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
from ..replies.stats import panel as reply
from ._routers import work
from ._run import NAME, TestBody, run_test


class PanelBody(TestBody):
    target_col: str = NAME
    feature_cols: list[str] = Field(min_length=1, max_length=40)
    entity_col: str = NAME
    time_col: str = NAME
    time_effects: bool = False
    reference_levels: dict[str, CellValue] | None = None
    categorical_cols: list[str] | None = Field(default=None, max_length=40)


@work.post("/panel-regression", response_model=Envelope[reply.PanelRegression])
def panel_regression(body: PanelBody, store: StoreDep, scope: ProjectScope):
    import pandas as pd

    # loads statsmodels when first used, not at start
    from ...analysis.stats import panel as panel_models

    if body.entity_col == body.time_col:
        raise Invalid("The entity and time variables must be different columns.", code="same_column")
    cols = [body.target_col, *body.feature_cols, body.entity_col, body.time_col]
    if len(set(cols)) != len(cols):
        raise Invalid("Each variable can take only one role.", code="same_column")
    asked = set(body.categorical_cols or [])
    if asked - set(body.feature_cols):
        raise Invalid(f"{', '.join(sorted(asked - set(body.feature_cols)))} is not among the "
                      "predictors.", code="unknown_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        categorical = [f for f in body.feature_cols
                       if f in asked or kind_of(rows.columns[f]) != "number"]
        for c in body.reference_levels or {}:
            if c not in categorical:
                raise Invalid(f"{c} is not a categorical predictor, so it has no reference level.",
                              code="unknown_reference_level")
        numeric = [body.target_col, *[f for f in body.feature_cols if f not in categorical]]
        stats_rows.require_numbers(rows, *numeric)
        found = stats_rows.values(store, rows, numeric,
                                  [*categorical, body.entity_col, body.time_col])
        frame = pd.DataFrame({c: found.columns[c] for c in cols})
        for c in categorical:
            frame[c] = frame[c].astype(str)
        out = panel_models.panel(frame, body.target_col, body.feature_cols, body.entity_col,
                                 body.time_col, body.time_effects, categorical=categorical,
                                 reference_levels=body.reference_levels or {},
                                 threshold=rows.threshold)
        out.update(rows_used=found.total, sample=found.report())
        return out
    return ok(run_test(store, scope, body, "panel_regression", cols, compute,
                       method="Panel regression (within, Swamy-Arora random effects, Hausman)",
                       library="statsmodels"))

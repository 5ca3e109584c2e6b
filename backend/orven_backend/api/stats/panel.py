"""/stats/panel-regression: entities observed over periods."""

from __future__ import annotations

from typing import Any

from pydantic import Field

from ...deps import ProjectScope, StoreDep
from ...errors import Invalid, ok
from ...store import stats_rows
from ...store.analysis_rows import AnalysisRows
from ._routers import work
from ._run import NAME, TestBody, run_test


class PanelBody(TestBody):
    target_col: str = NAME
    feature_cols: list[str] = Field(min_length=1, max_length=40)
    entity_col: str = NAME
    time_col: str = NAME
    time_effects: bool = False
    reference_levels: dict[str, Any] | None = None
    categorical_cols: list[str] | None = Field(default=None, max_length=40)


@work.post("/panel-regression")
def panel_regression(body: PanelBody, store: StoreDep, scope: ProjectScope):
    import pandas as pd

    from ...analysis.stats import panel as panel_models

    if body.entity_col == body.time_col:
        raise Invalid("The entity and time variables must be different columns.", code="same_column")
    cols = [body.target_col, *body.feature_cols, body.entity_col, body.time_col]
    if len(set(cols)) != len(cols):
        raise Invalid("Each variable can take only one role.", code="same_column")
    if body.categorical_cols:
        raise Invalid("Panel regression takes numeric predictors; turn categories into 0/1 "
                      "variables first.", code="categorical_not_supported")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.target_col, *body.feature_cols)
        found = stats_rows.values(store, rows, [body.target_col, *body.feature_cols],
                                  [body.entity_col, body.time_col])
        frame = pd.DataFrame({c: found.columns[c] for c in cols})
        out = panel_models.panel(frame, body.target_col, body.feature_cols, body.entity_col,
                                 body.time_col, body.time_effects)
        out.update(rows_used=found.total, sample=found.report())
        return out
    return ok(run_test(store, scope, body, "panel_regression", cols, compute,
                       method="Panel regression (within, Swamy-Arora random effects, Hausman)",
                       library="statsmodels"))

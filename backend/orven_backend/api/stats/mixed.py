"""/stats/mixed: the mixed model for grouped rows."""

from __future__ import annotations

from typing import Any, Literal

from pydantic import Field

from ...deps import ProjectScope, StoreDep
from ...errors import Invalid, ok
from ...store import stats_rows
from ...store.analysis_rows import AnalysisRows
from ...store.conditions import kind_of
from ._routers import work
from ._run import NAME, TestBody, run_test


class MixedBody(TestBody):
    outcome_col: str = NAME
    group_col: str = NAME
    fixed_effect_cols: list[str] = Field(default_factory=list, max_length=40)
    family: Literal["gaussian", "binomial", "poisson"] = "gaussian"
    reference_levels: dict[str, Any] | None = None
    categorical_cols: list[str] | None = Field(default=None, max_length=40)


@work.post("/mixed")
def mixed(body: MixedBody, store: StoreDep, scope: ProjectScope):
    import pandas as pd

    from ...analysis.stats import mixed as mixed_model

    features = list(body.fixed_effect_cols)
    cols = [body.outcome_col, body.group_col, *features]
    if len(set(cols)) != len(cols):
        raise Invalid("Each variable can take only one role.", code="same_column")
    if body.family != "gaussian":
        raise Invalid("Mixed models for yes/no and count outcomes are not available yet; "
                      "choose a continuous outcome.", code="family_not_available")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.outcome_col)
        asked = set(body.categorical_cols or [])
        categorical = [f for f in features if f in asked or kind_of(rows.columns[f]) != "number"]
        numeric = [body.outcome_col, *[f for f in features if f not in categorical]]
        other = [body.group_col, *categorical]
        found = stats_rows.values(store, rows, numeric, other)
        frame = pd.DataFrame({c: found.columns[c] for c in [*numeric, *other]})
        for c in categorical:
            frame[c] = frame[c].astype(str)
        out = mixed_model.mixed(frame, body.outcome_col, body.group_col, features, categorical,
                                body.reference_levels or {})
        out.update(rows_used=found.total, sample=found.report())
        return out
    return ok(run_test(store, scope, body, "mixed", cols, compute,
                       method="Linear mixed model (random intercept, REML)", library="statsmodels"))

"""/stats/mixed: the mixed model for grouped rows."""

from __future__ import annotations

from typing import Any, Literal

from pydantic import Field

from ...core.conditions import kind_of
from ...core.errors import Invalid
from ...runtime.replies import Envelope, ok
from ...store.stats import stats_rows
from ...store.stats.analysis_rows import AnalysisRows
from .._models import CellValue
from ..deps import ProjectScope, StoreDep
from ..replies.stats import mixed as reply
from ._routers import work
from ._run import NAME, TestBody, run_test


class MixedBody(TestBody):
    outcome_col: str = NAME
    group_col: str = NAME
    fixed_effect_cols: list[str] = Field(default_factory=list, max_length=40)
    family: Literal["gaussian", "binomial", "poisson"] = "gaussian"
    reference_levels: dict[str, CellValue] | None = None
    categorical_cols: list[str] | None = Field(default=None, max_length=40)
    random_slope_col: str | None = Field(default=None, max_length=500)
    interaction_cols: list[str] | None = Field(default=None, min_length=2, max_length=2)
    centering: Literal["grand", "within"] = "grand"
    random_slope: bool | None = None
    time_col: str | None = Field(default=None, max_length=500)
    between_col: str | None = Field(default=None, max_length=500)
    time_linear: bool = False
    outer_group_col: str | None = Field(default=None, max_length=500)


@work.post("/mixed", response_model=Envelope[reply.MixedData])
def mixed(body: MixedBody, store: StoreDep, scope: ProjectScope):
    import pandas as pd

    # loads statsmodels when first used, not at start
    from ...analysis.stats import glmm
    from ...analysis.stats import mixed as mixed_model

    features = list(body.fixed_effect_cols)
    pair = body.interaction_cols
    # One option at a time, in this order: moderation, change over time, outer level.
    over_time = pair is None and bool(body.time_col and body.between_col)
    outer = body.outer_group_col if pair is None and not over_time else None
    if body.family != "gaussian" and (over_time or outer):
        raise Invalid("These options are available for continuous outcomes only.",
                      code="option_family")
    roles = [c for c in (body.time_col, body.between_col) if c] if over_time else []
    cols = [body.outcome_col, body.group_col, *features, *roles, *([outer] if outer else [])]
    if len(set(cols)) != len(cols):
        raise Invalid("Each variable can take only one role.", code="same_column")
    slope = body.random_slope_col
    if over_time or outer:
        slope = None
    if pair is not None:
        if body.family != "gaussian":
            raise Invalid("Testing whether one effect depends on another is available for "
                          "continuous outcomes only.", code="interaction_family")
        if pair[0] == pair[1] or any(c not in features for c in pair):
            raise Invalid("The effect and what it may depend on must be two different "
                          "fixed-effect predictors.", code="bad_interaction")
        slope = None
    if slope is not None:
        if body.family != "gaussian":
            raise Invalid("A varying effect is available for continuous outcomes only.",
                          code="random_slope_family")
        if slope not in features:
            raise Invalid("The effect that varies by group must be one of the fixed-effect "
                          "predictors.", code="bad_random_slope")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.outcome_col)
        asked = set(body.categorical_cols or [])
        categorical = [f for f in features if f in asked or kind_of(rows.columns[f]) != "number"]
        numeric = [body.outcome_col, *[f for f in features if f not in categorical]]
        if over_time and body.time_linear:
            stats_rows.require_numbers(rows, str(body.time_col))
            numeric.append(str(body.time_col))
        other = [body.group_col, *categorical, *[c for c in cols[2 + len(features):]
                                                 if c not in numeric]]
        found = stats_rows.values(store, rows, numeric, other)
        frame = pd.DataFrame({c: found.columns[c] for c in [*numeric, *other]})
        for c in categorical:
            frame[c] = frame[c].astype(str)
        if over_time:
            out = mixed_model.time_by_group(frame, body.outcome_col, body.group_col, features,
                                            categorical, body.reference_levels or {},
                                            str(body.time_col), str(body.between_col),
                                            body.time_linear, bool(body.random_slope))
        elif outer:
            out = mixed_model.nested(frame, body.outcome_col, body.group_col, outer, features,
                                     categorical, body.reference_levels or {})
        elif body.family == "gaussian":
            out = mixed_model.mixed(frame, body.outcome_col, body.group_col, features,
                                    categorical, body.reference_levels or {}, slope,
                                    interaction=pair, centering=body.centering,
                                    random_slope=body.random_slope)
        else:
            out = glmm.glmm(frame, body.outcome_col, body.group_col, features, categorical,
                            body.reference_levels or {}, body.family)
        out.update(rows_used=found.total, sample=found.report())
        return out
    method = {"gaussian": "Linear mixed model (REML)",
              "binomial": "Logistic mixed model (random intercept, maximum likelihood)",
              "poisson": "Poisson mixed model (random intercept, maximum likelihood)"}[body.family]
    return ok(run_test(store, scope, body, "mixed", cols, compute, method=method,
                       library="statsmodels" if body.family == "gaussian" else "scipy"))

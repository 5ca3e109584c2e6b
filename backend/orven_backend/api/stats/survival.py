"""/stats: Kaplan-Meier survival and Cox regression."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

from pydantic import Field

from ...core.conditions import kind_of
from ...core.errors import Invalid
from ...runtime.replies import Envelope, ok
from ...store.stats import stats_rows
from ...store.stats.analysis_rows import AnalysisRows
from .._models import CellValue
from ..deps import ProjectScope, StoreDep
from ..replies.stats import survival as reply
from ._routers import work
from ._run import NAME, TestBody, run_test

if TYPE_CHECKING:
    import numpy as np


class KaplanMeierBody(TestBody):
    duration_col: str = NAME
    event_col: str = NAME
    event_value: CellValue = None
    group_col: str | None = Field(default=None, max_length=500)


class CoxBody(TestBody):
    duration_col: str = NAME
    event_col: str = NAME
    event_value: CellValue = None
    covariate_cols: list[str] = Field(min_length=1, max_length=40)
    reference_levels: dict[str, CellValue] | None = None
    categorical_cols: list[str] | None = Field(default=None, max_length=40)


def _label(v: Any) -> str:
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return stats_rows.group_label(v)


def _events(values: np.ndarray, event_value: Any, column: str) -> np.ndarray:
    import numpy as np

    if event_value is None:
        raise Invalid("Choose which value of the event status means the event happened.",
                      code="event_value_required")
    labels = np.array([_label(v) for v in values], dtype=object)
    wanted = _label(event_value)
    if wanted not in set(labels):
        raise Invalid(f"{event_value} is not a value of {column} in the rows used.",
                      code="unknown_event_value")
    return (labels == wanted).astype(float)


def _blank_events(store, rows: AnalysisRows, duration: str, event: str) -> int:
    filled = stats_rows.values(store, rows, [duration]).total
    both = stats_rows.values(store, rows, [duration], [event]).total
    return filled - both


@work.post("/kaplan-meier", response_model=Envelope[reply.KaplanMeier])
def kaplan_meier(body: KaplanMeierBody, store: StoreDep, scope: ProjectScope):
    import numpy as np

    # loads scipy when first used, not at start
    from ...analysis.stats import survival

    cols = [body.duration_col, body.event_col] + ([body.group_col] if body.group_col else [])
    if len(set(cols)) != len(cols):
        raise Invalid("The duration, event status and group must be different variables.",
                      code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.duration_col)
        other = [body.event_col] + ([body.group_col] if body.group_col else [])
        found = stats_rows.values(store, rows, [body.duration_col], other)
        events = _events(found.columns[body.event_col], body.event_value, body.event_col)
        groups = (np.array([_label(v) for v in found.columns[body.group_col]], dtype=object)
                  if body.group_col else None)
        out = survival.kaplan_meier(found.columns[body.duration_col], events, groups)
        out.update(rows_used=found.total, sample=found.report(),
                   blank_events_left_out=_blank_events(store, rows, body.duration_col, body.event_col))
        return out
    return ok(run_test(store, scope, body, "kaplan_meier", cols, compute,
                       method="Kaplan-Meier estimator with the log-rank test",
                       library="lifelines"))


@work.post("/cox", response_model=Envelope[reply.Cox])
def cox(body: CoxBody, store: StoreDep, scope: ProjectScope):
    import numpy as np
    import pandas as pd

    # loads scipy when first used, not at start
    from ...analysis.stats import survival
    from ...analysis.stats.regression import design

    cols = [body.duration_col, body.event_col, *body.covariate_cols]
    if len(set(cols)) != len(cols):
        raise Invalid("The duration, event status and predictors must be different variables.",
                      code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.duration_col)
        asked = set(body.categorical_cols or [])
        categorical = [c for c in body.covariate_cols
                       if c in asked or kind_of(rows.columns[c]) != "number"]
        numeric = [body.duration_col, *[c for c in body.covariate_cols if c not in categorical]]
        found = stats_rows.values(store, rows, numeric, [body.event_col, *categorical])
        frame = pd.DataFrame({c: found.columns[c] for c in [*numeric, *categorical]})
        for c in categorical:
            frame[c] = frame[c].astype(str)
        events = _events(found.columns[body.event_col], body.event_value, body.event_col)
        d = design(frame, body.duration_col, body.covariate_cols, categorical,
                   body.reference_levels or {}, None)
        durations, X = frame[body.duration_col].to_numpy(float), d.X.to_numpy(float)
        out = survival.cox(durations, events, X, list(d.X.columns))
        names = list(d.X.columns)
        terms = {c: [names.index(n) for n in d.level_columns.get(c, [c])] for c in body.covariate_cols}
        beta = np.array([c["coef"] for c in out["coefficients"]])
        out.update(rows_used=found.total, sample=found.report(), reference_levels=d.references,
                   blank_events_left_out=_blank_events(store, rows, body.duration_col, body.event_col),
                   proportional_hazards=survival.proportional_hazards(durations, events, X, beta, terms),
                   proportional_hazards_reason=None)
        return out
    return ok(run_test(store, scope, body, "cox", cols, compute,
                       method="Cox proportional hazards (Efron ties)", library="lifelines"))

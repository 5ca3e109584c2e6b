"""/stats: ordinal and multinomial logistic regression."""

from __future__ import annotations

from typing import Any

from pydantic import Field

from ...core.conditions import kind_of
from ...core.errors import Invalid
from ...runtime.replies import Envelope, ok
from ...store import columns as column_meta
from ...store.stats import stats_rows
from ...store.stats.analysis_rows import AnalysisRows
from .._models import CellValue
from ..deps import ProjectScope, StoreDep
from ..replies.stats import categories as reply
from ._routers import work
from ._run import NAME, TestBody, run_test


class OrdinalBody(TestBody):
    outcome_col: str = NAME
    feature_cols: list[str] = Field(min_length=1, max_length=40)
    level_order: list[CellValue] | None = Field(default=None, max_length=100)
    reference_levels: dict[str, CellValue] | None = None
    categorical_cols: list[str] | None = Field(default=None, max_length=40)


class MultinomialBody(TestBody):
    target_col: str = NAME
    feature_cols: list[str] = Field(min_length=1, max_length=40)
    reference_category: CellValue = None
    alpha: float = Field(default=0.05, gt=0, lt=1)
    reference_levels: dict[str, CellValue] | None = None
    categorical_cols: list[str] | None = Field(default=None, max_length=40)


def _frame(store, rows: AnalysisRows, outcome: str, features: list[str], asked: set[str]):
    import pandas as pd

    categorical = [f for f in features if f in asked or kind_of(rows.columns[f]) != "number"]
    numeric = [f for f in features if f not in categorical]
    found = stats_rows.values(store, rows, numeric, [outcome, *categorical])
    frame = pd.DataFrame({c: found.columns[c] for c in [*numeric, outcome, *categorical]})
    frame[outcome] = [stats_rows.group_label(int(v)) if isinstance(v, float) and v.is_integer()
                      else stats_rows.group_label(v) for v in frame[outcome]]
    for c in categorical:
        frame[c] = frame[c].astype(str)
    return frame, categorical, found


def _order(store, rows: AnalysisRows, body: OrdinalBody, values: list[str]) -> tuple[list[str], str]:
    # loads statsmodels when first used, not at start
    from ...analysis.stats import categories

    if body.level_order:
        return [stats_rows.group_label(v) for v in body.level_order], "chosen"
    labels = column_meta.value_labels(store, rows.dataset["id"]).get(body.outcome_col) or {}
    if labels and set(values) <= {str(k) for k in labels}:
        try:
            return sorted(values, key=float), "value labels"
        except ValueError:
            pass
    if kind_of(rows.columns[body.outcome_col]) == "number":
        return sorted(values, key=float), "codes"
    known = categories.known_order(values)
    if known:
        return known, "known answer scale"
    raise Invalid(f"ORVEN could not recognise the order of {body.outcome_col}'s values.",
                  code="level_order_required",
                  detail={"level_order_required": True, "distinct_values": sorted(values)})


@work.post("/ordinal", response_model=Envelope[reply.Ordinal])
def ordinal(body: OrdinalBody, store: StoreDep, scope: ProjectScope):
    # loads statsmodels when first used, not at start
    from ...analysis.stats import categories

    features = list(body.feature_cols)
    if len(set(features)) != len(features) or body.outcome_col in features:
        raise Invalid("Each variable can take only one role.", code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        frame, categorical, found = _frame(store, rows, body.outcome_col, features,
                                           set(body.categorical_cols or []))
        order, source = _order(store, rows, body, sorted(set(frame[body.outcome_col])))
        out = categories.ordinal(frame, body.outcome_col, order, features, categorical,
                                 body.reference_levels or {}, source)
        out.update(rows_used=found.total, sample=found.report())
        return out
    return ok(run_test(store, scope, body, "ordinal", [body.outcome_col, *features], compute,
                       method="Ordinal logistic regression (proportional odds)",
                       library="statsmodels"))


@work.post("/multinomial", response_model=Envelope[reply.Multinomial])
def multinomial(body: MultinomialBody, store: StoreDep, scope: ProjectScope):
    # loads statsmodels when first used, not at start
    from ...analysis.stats import categories

    features = list(body.feature_cols)
    if len(set(features)) != len(features) or body.target_col in features:
        raise Invalid("Each variable can take only one role.", code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        frame, categorical, found = _frame(store, rows, body.target_col, features,
                                           set(body.categorical_cols or []))
        out = categories.multinomial(frame, body.target_col, features, categorical,
                                     body.reference_levels or {}, body.reference_category,
                                     body.alpha)
        out.update(rows_used=found.total, sample=found.report())
        return out
    return ok(run_test(store, scope, body, "multinomial", [body.target_col, *features], compute,
                       method="Multinomial logistic regression", library="statsmodels"))

"""/stats/logistic: logistic regression of a two-valued outcome."""

from __future__ import annotations

from typing import Any, Literal

from pydantic import Field

from ...core.conditions import kind_of
from ...core.errors import Invalid
from ...runtime.replies import Envelope, ok
from ...store.stats import stats_rows
from ...store.stats.analysis_rows import WEIGHT, AnalysisRows
from .._models import CellValue
from ..deps import ProjectScope, StoreDep
from ..replies.stats import logistic as reply
from ._routers import work
from ._run import NAME, TestBody, run_test

OPTIONAL = Field(default=None, max_length=500)


class LogisticBody(TestBody):
    target_col: str = NAME
    feature_cols: list[str] = Field(min_length=1, max_length=60)
    alpha: float = Field(default=0.05, gt=0, lt=1)
    se_type: Literal["classical", "hc1", "cluster"] = "classical"
    cluster_col: str | None = OPTIONAL
    reference_levels: dict[str, CellValue] | None = None
    categorical_cols: list[str] | None = Field(default=None, max_length=60)
    interaction: list[str] | None = Field(default=None, min_length=2, max_length=2)
    positive_class: CellValue = None
    classification_cutoff: float | None = Field(default=None, gt=0, lt=1)


@work.post("/logistic", response_model=Envelope[reply.LogisticData])
def logistic(body: LogisticBody, store: StoreDep, scope: ProjectScope):
    import pandas as pd

    # loads statsmodels when first used, not at start
    from ...analysis.stats import logistic as logit

    features = list(body.feature_cols)
    if len(set(features)) != len(features) or body.target_col in features:
        raise Invalid("Each variable can take only one role.", code="same_column")
    if body.interaction and (body.interaction[0] == body.interaction[1] or
                             not set(body.interaction) <= set(features)):
        raise Invalid("The interaction needs two different picked predictors.",
                      code="bad_interaction")
    if body.se_type == "cluster" and not body.cluster_col:
        raise Invalid("Pick the variable to cluster by.", code="cluster_col_required")
    cluster = body.cluster_col if body.se_type == "cluster" else None
    cols = list(dict.fromkeys([body.target_col, *features, *([cluster] if cluster else [])]))

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        asked = set(body.categorical_cols or [])
        categorical = [f for f in features if f in asked or kind_of(rows.columns[f]) != "number"]
        outcome_numeric = kind_of(rows.columns[body.target_col]) == "number"
        numeric = [f for f in features if f not in categorical]
        other = list(categorical)
        if outcome_numeric:
            numeric.insert(0, body.target_col)
        else:
            other.insert(0, body.target_col)
        if cluster and cluster not in numeric + other:
            other.append(cluster)
        if rows.weight_applied:
            numeric.append(WEIGHT)
        found = stats_rows.values(store, rows, numeric, other)
        frame = pd.DataFrame({c: found.columns[c] for c in [*numeric, *other]})
        for c in categorical:
            frame[c] = frame[c].astype(str)
        out = logit.logistic(
            frame, body.target_col, features, outcome_numeric=outcome_numeric,
            categorical=categorical, reference_levels=body.reference_levels or {},
            se_type=body.se_type, cluster_col=cluster, interaction=body.interaction,
            positive_class=body.positive_class, cutoff=body.classification_cutoff,
            weight=WEIGHT if rows.weight_applied else None, alpha=body.alpha)
        total = int(rows.query(store, "SELECT count(*) FROM __orven_rows")[0][0])
        out.update(rows_used=found.total, rows_in_table=total, sample=found.report(),
                   weight_used=rows.weight_applied)
        return out
    return ok(run_test(store, scope, body, "logistic", cols, compute,
                       method="Logistic regression (maximum likelihood)", library="statsmodels"))

"""/stats: mediation and moderation."""

from __future__ import annotations

from typing import Any

from ...analysis.stats import paths
from ...deps import ProjectScope, StoreDep
from ...errors import Invalid, ok
from ...store import stats_rows
from ...store.analysis_rows import AnalysisRows
from ._routers import work
from ._run import NAME, TestBody, run_test


class MediationBody(TestBody):
    x_col: str = NAME
    m_col: str = NAME
    y_col: str = NAME


class ModerationBody(TestBody):
    x_col: str = NAME
    w_col: str = NAME
    y_col: str = NAME


@work.post("/mediation")
def mediation(body: MediationBody, store: StoreDep, scope: ProjectScope):
    cols = [body.x_col, body.m_col, body.y_col]
    if len(set(cols)) != 3:
        raise Invalid("X, M and Y must be three different variables.", code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, *cols)
        found = stats_rows.values(store, rows, cols)
        x, m, y = (found.columns[c] for c in cols)
        out = paths.mediation(x, m, y, names=(body.x_col, body.m_col, body.y_col))
        out.update(rows_used=found.total, sample=found.report())
        return out
    return ok(run_test(store, scope, body, "mediation", cols, compute,
                       method="Mediation (OLS paths, percentile bootstrap)", library="statsmodels"))


@work.post("/moderation")
def moderation(body: ModerationBody, store: StoreDep, scope: ProjectScope):
    cols = [body.x_col, body.w_col, body.y_col]
    if len(set(cols)) != 3:
        raise Invalid("X, W and Y must be three different variables.", code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, *cols)
        found = stats_rows.values(store, rows, cols)
        x, w, y = (found.columns[c] for c in cols)
        out = paths.moderation(x, w, y, names=(body.x_col, body.w_col, body.y_col))
        out.update(rows_used=found.total, sample=found.report())
        return out
    return ok(run_test(store, scope, body, "moderation", cols, compute,
                       method="Moderation (centred OLS, simple slopes)", library="statsmodels"))


class ModeratedMediationBody(TestBody):
    x_col: str = NAME
    m_col: str = NAME
    y_col: str = NAME
    w_col: str = NAME


@work.post("/moderated-mediation")
def moderated_mediation(body: ModeratedMediationBody, store: StoreDep, scope: ProjectScope):
    cols = [body.x_col, body.m_col, body.y_col, body.w_col]
    if len(set(cols)) != 4:
        raise Invalid("X, M, Y and W must be four different variables.", code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, *cols)
        found = stats_rows.values(store, rows, cols)
        x, m, y, w = (found.columns[c] for c in cols)
        out = paths.moderated_mediation(x, m, y, w, names=(body.x_col, body.m_col, body.y_col, body.w_col))
        out.update(rows_used=found.total, sample=found.report())
        return out
    return ok(run_test(store, scope, body, "moderated_mediation", cols, compute,
                       method="Moderated mediation (first stage; OLS paths, percentile bootstrap)",
                       library="statsmodels"))

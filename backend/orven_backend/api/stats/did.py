"""/stats/did: difference-in-differences."""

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
from ..replies.stats import did as reply
from ._routers import work
from ._run import NAME, TestBody, run_test

OPTIONAL = Field(default=None, max_length=500)


class DidBody(TestBody):
    outcome_col: str = NAME
    time_col: str = NAME
    unit_col: str | None = OPTIONAL
    status_col: str | None = OPTIONAL
    group_col: str | None = OPTIONAL
    treated_value: CellValue = None
    start_value: CellValue = None
    post_col: str | None = OPTIONAL


def _mode(body: DidBody) -> str:
    if body.status_col:
        if not body.unit_col:
            raise Invalid("A treatment-status variable needs a unit variable.", code="unit_col_required")
        return "status"
    if not body.group_col or body.treated_value is None:
        raise Invalid("Choose the treated-group variable and its treated value.", code="group_required")
    if body.post_col:
        return "post"
    if body.start_value is None:
        raise Invalid("Give the treatment start on the time axis, or a post-period variable.",
                      code="start_required")
    return "start"


def _as_time(value: Any, numeric: bool) -> Any:
    if numeric:
        try:
            return float(value)
        except (TypeError, ValueError) as exc:
            raise Invalid(f"The treatment start {value} is not a number, but the time variable "
                          "holds numbers.", code="bad_start_value") from exc
    return str(value)


@work.post("/did", response_model=Envelope[reply.Did])
def did(body: DidBody, store: StoreDep, scope: ProjectScope):
    import pandas as pd

    # loads statsmodels when first used, not at start
    from ...analysis.stats import did as did_analysis

    mode = _mode(body)
    role = body.status_col if mode == "status" else body.group_col
    cols = [c for c in (body.outcome_col, body.time_col, role, body.unit_col, body.post_col) if c]
    if len(set(cols)) != len(cols):
        raise Invalid("The outcome, time, group and unit must be different variables.", code="same_column")

    def compute(rows: AnalysisRows) -> dict[str, Any]:
        stats_rows.require_numbers(rows, body.outcome_col)
        time_numeric = kind_of(rows.columns[body.time_col]) == "number"
        numeric = [body.outcome_col] + ([body.time_col] if time_numeric else [])
        other = [c for c in cols if c not in numeric]
        found = stats_rows.values(store, rows, numeric, other)
        col = found.columns
        time = col[body.time_col] if time_numeric else [str(v) for v in col[body.time_col]]
        frame = pd.DataFrame({"y": col[body.outcome_col], "time": time})
        if body.unit_col:
            frame["unit"] = [stats_rows.group_label(v) for v in col[body.unit_col]]
        if mode == "status":
            frame["status"] = [1 if stats_rows.group_label(v) in ("1", "1.0", "true") else 0
                               for v in col[str(body.status_col)]]
            off = did_analysis.switch_offs(frame)
            if off:
                n_rows = int(frame.unit.isin(off).sum())
                raise Invalid(f"{len(off)} unit(s) switch from treated back to untreated, which "
                              "this design cannot use.", code="switch_off",
                              detail={"switch_off_units": off[:did_analysis.LISTED_UNITS],
                                      "switch_off_rows": n_rows, "switch_off_total": len(off)})
            treated_units = set(frame.unit[frame.status == 1])
            frame["treated"] = frame.unit.isin(treated_units).astype(int)
            start = frame[frame.status == 1].time.min()
            frame["post"] = (frame.time >= start).astype(int)
        else:
            frame["treated"] = [int(stats_rows.group_label(v) == stats_rows.group_label(body.treated_value))
                                for v in col[str(body.group_col)]]
            if mode == "post":
                frame["post"] = [1 if stats_rows.group_label(v) in ("1", "1.0", "true") else 0
                                 for v in col[str(body.post_col)]]
            else:
                frame["post"] = (frame.time >= _as_time(body.start_value, time_numeric)).astype(int)
        out = did_analysis.did(frame, clustered=bool(body.unit_col))
        total = int(rows.query(store, "SELECT count(*) FROM __orven_rows")[0][0])
        out.update(rows_used=found.total, rows_dropped=total - found.total, mode=mode,
                   sample=found.report())
        return out
    return ok(run_test(store, scope, body, "did", cols, compute,
                       method="Difference-in-differences (least squares, treated x post)",
                       library="statsmodels"))

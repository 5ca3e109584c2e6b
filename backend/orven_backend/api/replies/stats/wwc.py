"""The replies of the wwc routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from ..._models import ReplyDict
from ..scope import ResultScope


class WwcPrefillGroup(ReplyDict):
    value: str
    n_randomized: int
    n_analyzed: int


class WwcPrefillCounts(ReplyDict):
    group_t_value: str
    group_c_value: str
    n_randomized_t: int
    n_analyzed_t: int
    n_randomized_c: int
    n_analyzed_c: int


class WwcPrefill(ReplyDict):
    groups: list[WwcPrefillGroup]
    needs_choice: bool
    # Null until the treatment and comparison groups are named.
    counts: WwcPrefillCounts | None
    scope: ResultScope | None


class WwcCheckBoundaryBoundary(ReplyDict):
    boundary: str
    label: str
    max_differential_points: NotRequired[float | None]
    attrition: str


class WwcCheckBoundary(ReplyDict):
    table_row_overall_pct: float
    differential_points_compared: float
    boundaries: list[WwcCheckBoundaryBoundary]
    region: str
    source: str


class WwcCheckBaseline(ReplyDict):
    """The groups' pre-test compared: Hedges' g and the band it falls in."""
    computed: Literal[True]
    hedges_g: float
    band: str
    n_t: int
    n_c: int
    mean_t: float
    mean_c: float
    sd_t: float
    sd_c: float
    pre_col: str
    scope: ResultScope | None


class WwcCheckBaselineSkipped(ReplyDict):
    """No pre-test was named, or the rows could not give one: why."""
    computed: Literal[False]
    reason: str


class WwcCheck(ReplyDict):
    group_t_label: str
    group_c_label: str
    attrition_t: float
    attrition_c: float
    overall_attrition: float
    differential_attrition: float
    overall_attrition_pct: float
    differential_attrition_points: float
    boundary: WwcCheckBoundary
    baseline: WwcCheckBaseline | WwcCheckBaselineSkipped

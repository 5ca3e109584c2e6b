"""The replies of the signal routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired, TypeAliasType

from .._models import CellValue, ReplyDict
from .jobs import JobStatus
from .scope import ScopeCondition


class SignalActiveRun(ReplyDict):
    job_id: str
    status: JobStatus
    progress: float


class FindingCondition(ReplyDict):
    """One condition that picks a finding's group out of the rows."""
    column: str
    op: Literal["=", ">=", "<", "in_range"]
    # A value of the column for =, a cut for >= and <, the two cuts for in_range.
    value: CellValue | list[float]
    label: str


class FindingConsistency(ReplyDict):
    n_conforming: int
    n_total: int


class SiblingValue(ReplyDict):
    value: CellValue
    # Null where the value's rows could not be compared with the rest.
    effect: float | None
    n: int


class FindingSiblings(ReplyDict):
    """The effect of every value of the finding's category column, the other conditions
    held; `localized` when no other value shows a like effect."""
    attribute: str
    values: list[SiblingValue]
    localized: bool


class FindingGeneralization(ReplyDict):
    """A broader group (one condition dropped) that shows the effect about as strongly."""
    full_effect: float
    comparison_effect: float
    comparison_n: int
    dropped_condition: str
    conditions: list[FindingCondition]


class ShapeLevel(ReplyDict):
    level: CellValue
    mean: float
    n: int


class FindingShape(ReplyDict):
    driver: str
    pattern: Literal["alternating", "non_monotone"]
    levels: list[ShapeLevel]


class Finding(ReplyDict):
    """A group whose outcome stands apart from the rest (subgroup_deviation), or an
    outcome whose mean bends across an ordered column's levels (subgroup_shape: no
    conditions, no rest, no check on the held-out rows of its own)."""
    id: str
    kind: Literal["subgroup_deviation", "subgroup_shape"]
    headline: str
    target: str
    # The outcome value whose rate is searched; null for an outcome of numbers.
    target_level: CellValue
    conditions: list[FindingCondition]
    group_size: int
    population_size: int
    group_stat: float
    rest_stat: float | None
    stat_label: Literal["rate", "mean"]
    effect_size: float
    p_adjusted: float
    p_holdout: NotRequired[float]
    severity: float
    consistency: FindingConsistency | None
    sibling_context: FindingSiblings | None
    generalization: FindingGeneralization | None
    shape: FindingShape | None
    detail: str | None
    weighted: bool


class LeftOutColumn(ReplyDict):
    name: str
    label: str
    reason: Literal["twin_of_outcome", "calculated"]


class OutcomeLevels(ReplyDict):
    """The levels of a category outcome (the first few), for the page to offer."""
    column: str
    levels: list[str]
    truncated: bool
    n_levels: int


class DiscoveryMeta(ReplyDict):
    n_tested: int
    n_evaluated: int
    n_rows: int
    targets: list[str]
    n_tested_by_target: dict[str, int]
    # Null when the search stopped before the rows were split.
    holdout_validation_rows: int | None
    n_dropped_at_holdout: int
    order_split_used: bool
    order_split_column: str | None
    max_depth: int
    duration_ms: int
    # Why nothing was searched or found; null after a search.
    note: Literal["outcome_has_no_order", "outcome_text_multilevel", "no_eligible_target",
                  "too_few_rows", "no_eligible_attributes"] | None
    hidden_missing_indicators: int
    left_out_derived: list[LeftOutColumn]
    weight_column: str | None
    outcome_levels: OutcomeLevels | None
    # True when the findings could not be screened by the local model.
    llm_filter_degraded: bool
    missing_codes_caveats: list[str]
    sampled: bool


class SignalCache(ReplyDict):
    """A quick scan on a sample (fast) or the search over every row (full), and whether
    the full search is queued."""
    quality: Literal["fast", "full"]
    exhaustive_pending: bool


class CachedScope(ReplyDict):
    """The automatic search reads every row; a scope in force is only noted."""
    note: str | None
    active: bool


class Freshness(ReplyDict):
    state: Literal["fresh", "stale"]
    reason: str | None


class CachedResult(ReplyDict):
    status: Literal["done"]
    findings: list[Finding]
    meta: DiscoveryMeta
    generated_at: str
    refreshing: bool
    _cache: SignalCache
    scope: CachedScope
    freshness: Freshness


class CachedNone(ReplyDict):
    """No automatic search has been kept: one is queued or running, or none will run."""
    status: Literal["pending", "unavailable"]


class SearchScope(ReplyDict):
    """The data set's scope a search read its rows under: its conditions, or none when
    the search read every row."""
    note: None
    active: bool
    conditions: list[ScopeCondition]


class DiscoveryResult(ReplyDict):
    """What a finished search found, as it was kept for the data set."""
    findings: list[Finding]
    meta: DiscoveryMeta
    scope: SearchScope
    generated_at: str


class AutomaticScan(ReplyDict):
    """What a search the background queue ran after a change reports: how many findings
    it kept for the data set (read back through the cached route) and on which rows."""
    findings: int
    quality: Literal["fast", "full"]


# A search the user started, or the quick scan the background queue runs after each
# change of the data set: both are jobs of one kind. An alias of its own, so the API
# description names the pair as one schema.
SignalDiscoveryResult = TypeAliasType("SignalDiscoveryResult", DiscoveryResult | AutomaticScan)


class Discover(ReplyDict):
    job_id: str
    status: JobStatus


ActiveRunData = SignalActiveRun | None


CachedData = CachedResult | CachedNone

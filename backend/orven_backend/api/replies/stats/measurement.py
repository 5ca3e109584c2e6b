"""The replies of the measurement routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from ..._models import ReplyDict
from ._common import AssumptionCheck, StatsTestReply


class ReliabilityItem(ReplyDict):
    item: str
    mean: float
    sd: float
    item_rest_r: float
    # Null for a scale of two items, which dropping one leaves without an alpha.
    alpha_if_dropped: float | None


class ReliabilityReverseStep(ReplyDict):
    item: str
    item_rest_r: float
    alpha: float


class ReliabilityOfferRange(ReplyDict):
    item: str
    min: float
    max: float
    basis: str


class ReliabilityOriginal(ReplyDict):
    alpha: float
    alpha_ci: list[float]
    alpha_label: str
    omega: float
    items: list[ReliabilityItem]


class ReliabilityFigures(ReplyDict):
    """A scale's internal consistency: alpha with its Feldt interval, and omega, null
    with the reason in `omega_refused` where the one-factor model cannot give it."""
    alpha: float
    alpha_ci: list[float]
    alpha_label: str
    omega: float | None
    omega_label: str | None
    omega_refused: str | None
    n_observations: int


class Reliability(StatsTestReply, ReliabilityFigures):
    n_items: int
    items: list[ReliabilityItem]
    negative_items: list[str]
    reverse_steps: list[ReliabilityReverseStep]
    still_disagree: list[str]
    alpha_if_reversed: NotRequired[float | None]
    offer_ranges: list[ReliabilityOfferRange]
    rows_used: int
    reversed: list[str]
    ranges: list[ReliabilityOfferRange]
    rule: str
    original: NotRequired[ReliabilityOriginal | None]
    checks: list[AssumptionCheck]


class CorrelatePair(ReplyDict):
    """One pair on its pairwise-complete rows; r, p and the interval are null, with the
    reason, where fewer than 3 rows are shared or a variable is constant there."""
    a: str
    b: str
    n: int
    r: float | None
    p: float | None
    ci: list[float] | None
    # Benjamini-Hochberg across the pairs with a p; absent when no pair has one.
    p_adjusted: NotRequired[float | None]
    reason: NotRequired[str]


class CorrelateVariable(ReplyDict):
    column: str
    n: int
    # Null for a column without values (the SD, too, with a single value).
    mean: float | None
    sd: float | None


class Correlate(StatsTestReply):
    method: str
    columns: list[str]
    matrix: list[list[float | None]]
    pairs: list[CorrelatePair]
    variables: list[CorrelateVariable]
    note: str
    rows_used: int
    checks: list[AssumptionCheck]


class FactorLoading(ReplyDict):
    item: str
    loadings: list[float]
    shown: list[float | None]
    communality: float
    primary_factor: float


class Factor(StatsTestReply):
    kmo: float
    bartlett_chi2: float
    bartlett_df: float
    eigenvalues: list[float]
    kaiser_count: int
    parallel_count: int
    n_factors: int
    rotation: str
    cumulative_variance: float
    loadings: list[FactorLoading]
    factor_correlation: NotRequired[list[list[float]] | None]
    blank_below: float
    n: int
    method: str
    rows_used: int
    deletion: str
    checks: list[AssumptionCheck]


class IccModel(ReplyDict):
    model: str
    description: str
    icc: float
    f: float
    df1: float
    df2: float
    p: float
    ci: list[float]


class IccBlandAltmanPoints(ReplyDict):
    means: list[float]
    diffs: list[float]
    n_shown: int
    n_total: int
    sampled: bool
    seed: NotRequired[int | None]
    note: NotRequired[str | None]


class IccBlandAltman(ReplyDict):
    bias: float
    sd_diff: float
    lower: float
    upper: float
    n_pairs: int
    columns: list[str]
    points: IccBlandAltmanPoints


class Icc(StatsTestReply):
    design: str
    icc: float
    icc_form: str
    ci: list[float]
    icc_label: str
    n_subjects: int
    k_raters: float
    models: list[IccModel]
    pooled_sd: float
    sem: float
    mdc95: float
    bland_altman: NotRequired[IccBlandAltman | None]
    rows_used: int
    checks: list[AssumptionCheck]


class EpiRate(StatsTestReply):
    count: float
    population: float
    per: float
    rate: float
    ci: list[float]
    method: str
    rows_used: int
    checks: list[AssumptionCheck]


class StandardisedCountsBand(ReplyDict):
    """An age band of the counts form: its events over its population."""
    band: str
    count: float
    population: float
    crude_rate: float
    # The band's share of the reference population.
    weight: float


class StandardisedPeopleBand(ReplyDict):
    """An age band of the respondents form: its people, their total weight and the
    (weighted) share with the outcome as a rate."""
    band: str
    people: int
    total_weight: float
    rate: float
    weight: float


class StandardisationReference(ReplyDict):
    # A shipped standard's id, or "own" for the user's proportions.
    id: str
    label: str
    # Null for the user's own proportions when they named no source.
    source: str | None


class EpiStandardize(StatsTestReply):
    form: Literal["counts", "respondents"]
    per: float
    rate: float
    ci: NotRequired[list[float] | None]
    crude_rate: NotRequired[float | None]
    count: NotRequired[float | None]
    population: NotRequired[float | None]
    bands: list[StandardisedCountsBand] | list[StandardisedPeopleBand]
    method: str
    rows_used: int
    reference: StandardisationReference
    checks: list[AssumptionCheck]


class PowerProvenance(ReplyDict):
    library: str


class Power(ReplyDict):
    test_type: str
    alpha: float
    effect_size: float
    effect_kind: str
    groups: int
    # required_n: the rows needed for the asked power (`power`, with the unrounded
    # `n_per_group_exact`); achieved_power: the power of the given n (`adequate` at 80%).
    mode: Literal["required_n", "achieved_power"]
    n_per_group: float
    n_total: float
    achieved_power: float
    adequate: NotRequired[bool]
    interpretation: str
    provenance: PowerProvenance
    power: NotRequired[float]
    n_per_group_exact: NotRequired[float]


class AdjustRun(ReplyDict):
    """One logged run's p value as stored when it ran, and corrected with the others."""
    run_id: str
    p_value: float
    p_adjusted: float


class Adjust(ReplyDict):
    method: Literal["holm", "bh"]
    note: str
    runs: list[AdjustRun]

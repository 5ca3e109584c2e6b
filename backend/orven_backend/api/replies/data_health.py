"""The replies of the data health routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from ...dtypes import Kind
from .._models import JsonValue, ReplyDict
from .health_fixes import SpellingRule


class DistributionBar(ReplyDict):
    label: str
    count: int


class HealthSuppression(ReplyDict):
    """Distribution bars withheld because fewer people back them than the dataset's
    data agreement allows; no message when none were."""
    suppressed_count: int
    message: str | None


class MissingCodesExcluded(ReplyDict):
    # cells holding a value shaped like a missing-value code that count as answers
    cells: int


class HealthReportColumn(ReplyDict):
    name: str
    kind: Kind
    # how the figures were counted: numeric, categorical, temporal, boolean or other
    analysed_as: Literal["numeric", "categorical", "temporal", "boolean", "other"]
    missing: int
    missing_pct: float
    unique: int
    constant: bool
    # blank texts of a text column, values below zero of a number column; None elsewhere
    empty_strings: int | None
    negatives: int | None
    # a number column's unusual values and the fences they lie beyond; None elsewhere
    outliers: int | None
    outlier_range: list[float] | None
    derived: bool
    category_codes: bool
    dist: list[DistributionBar]
    suppression: HealthSuppression
    missing_codes_excluded: MissingCodesExcluded
    # which codes, how many cells, and that they count as values; None without any
    missing_codes_notice: str | None


class HealthReportIssue(ReplyDict):
    kind: str
    severity: Literal["high", "medium", "low", "ok"]
    columns: list[str]
    message: str
    # the figures behind the issue, which differ with its kind
    detail: NotRequired[dict[str, JsonValue]]
    # a file whose reading lost leading zeros
    source_path: NotRequired[str | None]
    file_path: NotRequired[str]


class HealthReportQualityIssue(ReplyDict):
    """A fix the page can offer for a column: the step it would send, and what it
    would change."""
    kind: Literal["category_variants", "spelling_variants", "ambiguous_date", "html_artifacts"]
    column: str
    message: str
    fix: dict[str, JsonValue]
    detail: dict[str, JsonValue]
    rule: NotRequired[SpellingRule]


class HealthReport(ReplyDict):
    report_format: int
    # None for a dataset recorded before data versions were kept
    data_version: int | None
    row_count: int
    col_count: int
    missing_cells: int
    missing_pct: float
    duplicate_rows: int
    constant_columns: list[str]
    columns: list[HealthReportColumn]
    sampled: bool
    analyzed_rows: int
    # with a sample only
    sample_seed: int | None
    method: str
    high_missing_pct: float
    outlier_method: str
    score: float
    grade: Literal["A", "B", "C", "D", "F"]
    missing_fraction: float
    duplicate_fraction: float
    constant_fraction: float
    issues: list[HealthReportIssue]
    # when the background check counted the figures, where the report is the one it
    # kept; a report counted for this request has none
    computed_at: NotRequired[str]
    dataset_id: str
    dataset_name: str
    recorded: bool
    quality_issues: list[HealthReportQualityIssue]
    suppression: HealthSuppression


class HealthHistoryYourHistoryItem(ReplyDict):
    score: float
    grade: str
    triggered_by: str
    computed_at: str


class HealthHistory(ReplyDict):
    your_history: list[HealthHistoryYourHistoryItem]
    their_history: list[HealthHistoryYourHistoryItem]


class MissingCodeCount(ReplyDict):
    """A declared missing-value code emptied on import, with its cells."""
    count: int
    code: float | str
    label: str | None


class MissingnessColumnsValue(ReplyDict):
    # judged within the rows of one form only (see form_column and form)
    structural: bool
    scope_rows: int
    fraction_missing: float
    missing: int
    missing_breakdown: list[MissingCodeCount]
    form_column: NotRequired[str]
    form: NotRequired[str]


class MissingnessCrossColumnPair(ReplyDict):
    columns: list[str]
    both_missing: int
    # None where the test cannot be made
    phi: float | None
    chi_square: float | None
    p_value: float | None
    flagged: bool
    text: str


class MissingnessCrossColumn(ReplyDict):
    complete_rows: int
    pairs: list[MissingnessCrossColumnPair]
    skipped_column_count: int


class Missingness(ReplyDict):
    row_count: int
    columns: dict[str, MissingnessColumnsValue]
    cross_column: MissingnessCrossColumn


class OutlierSample(ReplyDict):
    value: float
    # 1-based, in file order
    row: int


class ColumnOutliers(ReplyDict):
    count: int
    # the fences; None where too few values set them
    lower: float | None
    upper: float | None
    samples: list[OutlierSample]
    analyzed_rows: int
    method: str

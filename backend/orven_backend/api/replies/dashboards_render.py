"""A board's panels as GET /dashboards/{id}/render gives them: each stored panel with its
figures worked out now, one declaration per kind, told apart by `kind`.

Every panel carries its stored body under its kind's name. A panel that could not be
worked out has `error` set and keeps only the stored body, so the figures of a kind are
optional and a generated section's body may be the stored one alone."""

from __future__ import annotations

from typing import Annotated, Literal, Union

from pydantic import ConfigDict, Field, JsonValue
from typing_extensions import NotRequired

from .._models import ReplyDict
from .charts import PostBuildData as BuiltChart
from .signal import Finding as GroupFinding

# A chart's specification as the chart builder made it.
ChartSpec = dict[str, JsonValue]


class PanelLayout(ReplyDict):
    """A panel's width and height on the board's grid, whole numbers the store checks,
    beside whatever else of its placement the page kept."""

    __pydantic_config__ = ConfigDict(extra="allow")  # type: ignore[misc]
    w: int
    h: int


class _Rendered(ReplyDict):
    id: str
    title: str | None
    # "auto" for a panel the Overview builder placed.
    origin: str | None
    layout: PanelLayout
    # A panel drawn from a column hidden from analysis shows nothing of it.
    hidden: bool
    error: str | None


class _Live(_Rendered):
    """A chart, key number or table, worked out from the current rows of its dataset."""
    computed_at: NotRequired[str]
    source: NotRequired[Literal["live"]]
    # The dataset whose changes make these figures out of date.
    dataset_id: NotRequired[str]
    # What the dataset's active filter keeps; null when no filter is on.
    scope_note: NotRequired[str | None]


class PanelSettings(ReplyDict):
    """A chart, number or table panel's settings as the page stored them; the backend
    checks the fields named here and keeps the rest as they came."""
    __pydantic_config__ = ConfigDict(extra="allow")  # type: ignore[misc]
    dataset_name: str


class ChartPanel(_Live):
    kind: Literal["chart"]
    chart: PanelSettings
    # As the chart builder gives it; null while the chart is hidden.
    spec: NotRequired[BuiltChart | None]


NumberStat = Literal["mean", "median", "min", "max", "count", "missing", "unique", "top_freq"]


class NumberBody(PanelSettings):
    column: str
    stat: NumberStat


class NumberPanel(_Live):
    kind: Literal["number"]
    number: NumberBody
    value: NotRequired[float | None]
    label: NotRequired[str]
    weighted: NotRequired[bool]
    # Said when the number is a statistic of category codes.
    caveat: NotRequired[str | None]
    weighting_note: NotRequired[str | None]
    missing_codes_notice: NotRequired[str | None]


class TableBody(PanelSettings):
    columns: list[str]


class TableColumn(ReplyDict):
    """One column's summary: a share of "yes" answers for a two-level column (`binary`),
    mean, median, minimum and maximum for numbers, else its distinct values and the
    most common one."""
    column: str
    label: str
    kind: str
    missing: int
    binary: NotRequired[bool]
    count: NotRequired[int]
    positive_count: NotRequired[int | None]
    positive_label: NotRequired[str]
    positive_pct: NotRequired[float | None]
    weighted_positive_pct: NotRequired[float | None]
    # Why the share is withheld.
    suppression_note: NotRequired[str]
    mean: NotRequired[float | None]
    median: NotRequired[float | None]
    min: NotRequired[float | None]
    max: NotRequired[float | None]
    weighted: NotRequired[bool]
    unique: NotRequired[int]
    top: NotRequired[str | None]


class TablePanel(_Live):
    kind: Literal["table"]
    table: TableBody
    columns: NotRequired[list[TableColumn]]
    weighting_note: NotRequired[str | None]
    missing_codes_notice: NotRequired[str | None]


class TextBody(ReplyDict):
    body: str


class TextPanel(_Rendered):
    kind: Literal["text"]
    text: TextBody


class Withheld(ReplyDict):
    """A pinned snapshot resting on fewer rows than the data agreement allows: none of its
    figures are sent."""
    withheld: Literal[True]
    withheld_notice: str


class LastChange(ReplyDict):
    sentence: str
    applied_at: str


class _Pinned(_Rendered):
    # Whether the dataset changed since the snapshot was pinned, and its newest change.
    stale: NotRequired[bool]
    last_change: NotRequired[LastChange | None]


class SignalBody(ReplyDict):
    # The pattern as it was when pinned.
    finding: dict[str, JsonValue]
    dataset_id: str
    dataset_name: NotRequired[str]
    # The data set's version when pinned, so the board can tell the data changed since.
    data_version: NotRequired[int | None]


class SignalPanel(_Pinned):
    kind: Literal["signal"]
    signal: SignalBody | Withheld


class FindingPanel(_Pinned):
    kind: Literal["finding"]
    # The pair as it was when pinned.
    finding: dict[str, JsonValue] | Withheld


class ResultTableBody(ReplyDict):
    """A kept result as the page stored it, and whether its data was replaced since."""
    __pydantic_config__ = ConfigDict(extra="allow")  # type: ignore[misc]
    superseded: NotRequired[bool]
    superseded_dataset_id: NotRequired[str]
    superseded_at: NotRequired[str]


class ResultTablePanel(_Rendered):
    kind: Literal["result_table"]
    result_table: ResultTableBody


# --- The generated sections of an Overview board.


class SectionSource(ReplyDict):
    """A generated section's stored body: the dataset it is worked out from."""
    dataset_id: str
    dataset_name: NotRequired[str]


class SectionWithheld(ReplyDict):
    """How many figures a section leaves out for resting on too few rows."""
    withheld_count: int
    threshold: NotRequired[int | None]
    message: str | None


class Uncleaned(ReplyDict):
    """What a section's figures rest on that nobody has cleaned yet (column labels)."""
    numeric: list[str]
    categorical: list[str]
    unscanned: list[str]
    stale: bool
    family_numeric: list[str]


class _Section(_Rendered):
    computed_at: NotRequired[str | None]
    source: NotRequired[Literal["live", "precomputed"]]
    suppression: NotRequired[SectionWithheld | None]


class KpiTile(ReplyDict):
    """A headline number; the "outcome" tile names the outcome column of the latest run
    and holds its mean, or its share of yes answers (`stat` "rate")."""
    id: str
    label: str
    value: float | None
    stat: NotRequired[Literal["mean", "rate"]]
    column: NotRequired[str]


class KpiRowPanel(_Section):
    kind: Literal["kpi_row"]
    kpi_row: SectionSource
    tiles: NotRequired[list[KpiTile]]


class NotablePair(ReplyDict):
    insight_type: str
    col_a: str
    col_b: str
    statistic: float | None
    effect: float | None
    effect_measure: str | None
    p_adjusted: float | None
    n: int | None
    weighted: bool | None
    description: str


class FindingsPanel(_Section):
    kind: Literal["findings"]
    findings: list[NotablePair] | SectionSource
    total: NotRequired[int]
    hidden_pairs: NotRequired[int]
    stale: NotRequired[bool]
    updating: NotRequired[bool]
    # Whether some pairs shown were not screened by the local model.
    filter_degraded: NotRequired[bool]


class Majority(SectionSource):
    pct: float
    column: str
    value: str
    sentence: str
    missing_codes_notice: str | None


class MajorityPanel(_Section):
    kind: Literal["majority"]
    majority: Majority | SectionSource | None


class Untested(ReplyDict):
    numeric: int
    categorical: int
    pairs: int


class GroupDiff(SectionSource):
    sentence: str
    group: str
    column: str
    p_adjusted: float | None
    statistic: float | None
    test: str


class GroupDiffPanel(_Section):
    kind: Literal["group_diff"]
    group_diff: GroupDiff | SectionSource | None
    group_diff_nothing_to_test: NotRequired[bool]
    group_diff_untested: NotRequired[Untested]
    group_diff_uncleaned: NotRequired[Uncleaned | None]


class Relationship(SectionSource):
    col_a: str
    col_b: str
    r: float | None
    n: int
    p_adjusted: float | None
    sentence: str


class RelationshipPanel(_Section):
    kind: Literal["relationship"]
    relationship: Relationship | SectionSource | None
    relationship_uncleaned: NotRequired[Uncleaned | None]


class TrendSection(SectionSource):
    chart_spec: ChartSpec
    sentence: str
    column: str
    period: str


class TrendPanel(_Section):
    kind: Literal["trend"]
    trend: TrendSection | SectionSource | None
    trend_uncleaned: NotRequired[Uncleaned | None]


class RecordBars(SectionSource):
    """Records per day of the week or hour of the day; the chart is null when every bar
    is withheld, the sentence when its busiest bar is."""
    chart_spec: ChartSpec | None
    sentence: str | None


class DayOfWeekPanel(_Section):
    kind: Literal["day_of_week"]
    day_of_week: RecordBars | SectionSource | None


class HourOfDayPanel(_Section):
    kind: Literal["hour_of_day"]
    hour_of_day: RecordBars | SectionSource | None


class Outlier(ReplyDict):
    column: str
    direction: Literal["high", "low"]
    count: int
    fence: float | None
    sentence: str


class Outliers(SectionSource):
    findings: list[Outlier]


class OutliersPanel(_Section):
    kind: Literal["outliers"]
    outliers: Outliers | SectionSource
    outliers_uncleaned: NotRequired[Uncleaned | None]


class RareCategory(ReplyDict):
    column: str
    value_label: str
    count: int
    sentence: str


class RareCategories(SectionSource):
    findings: list[RareCategory]


class CategoryOutliersPanel(_Section):
    kind: Literal["category_outliers"]
    category_outliers: RareCategories | SectionSource
    codes_counted_note: NotRequired[str | None]


class MissingColumn(ReplyDict):
    key: str
    name: str
    missing: int
    pct: float
    # Unreviewed missing-value code cells of a numeric column.
    code_cells: int


class MissingData(SectionSource):
    sentence: str
    # Which columns tend to be missing on the same rows.
    structure_note: str | None
    items: list[MissingColumn]
    # Columns with missing values not listed.
    more: int


class MissingnessPanel(_Section):
    kind: Literal["missingness"]
    missingness: MissingData | SectionSource | None


class Table1Item(ReplyDict):
    key: str
    name: str
    n: int
    summary: str
    # The second most common level of a category column.
    alt: str | None
    # Unreviewed missing-value code cells left out of a numeric column's summary.
    codes: int
    # The summary per level of the group column; null where there is none.
    by_group: dict[str, str | None]


class Table1Level(ReplyDict):
    value: str
    label: str
    n: int
    small: bool


class Table1Group(ReplyDict):
    column: str
    levels: list[Table1Level]


class Table1(SectionSource):
    sentence: str
    items: list[Table1Item]
    group: Table1Group | None
    more: int


class Table1Panel(_Section):
    kind: Literal["table1"]
    table1: Table1 | SectionSource | None


class SignalFindings(SectionSource):
    # The outcome of the latest run, and whether a search over it is stored.
    outcome_column: str | None
    outcome_searched: bool
    # The stored search's groups for the outcome, those too small to show left out.
    findings: list[GroupFinding]
    suppression: SectionWithheld | None
    stale: bool


class SignalFindingsPanel(_Section):
    kind: Literal["signal_findings"]
    signal_findings: SignalFindings | SectionSource
    display_names: NotRequired[dict[str, str]]


RenderedPanel = Annotated[
    Union[ChartPanel, NumberPanel, TablePanel, TextPanel, SignalPanel, FindingPanel, ResultTablePanel,
          KpiRowPanel, FindingsPanel, MajorityPanel, GroupDiffPanel, RelationshipPanel, TrendPanel,
          DayOfWeekPanel, HourOfDayPanel, OutliersPanel, CategoryOutliersPanel, MissingnessPanel,
          Table1Panel, SignalFindingsPanel],
    Field(discriminator="kind")]

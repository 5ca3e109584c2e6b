"""The replies of the insights routes."""

from __future__ import annotations

from typing import Literal

from typing_extensions import NotRequired

from ...dtypes import Kind
from .._models import ReplyDict


class ListInsightsSuppression(ReplyDict):
    withheld_count: int
    notices: list[str]


class PairInsight(ReplyDict):
    """A pair of columns the last scan found related, as the list shows it."""
    id: str
    insight_type: str
    col_a: str
    col_b: str
    statistic: float
    effect: float
    # the effect's measure; None for a correlation
    effect_measure: str | None
    p_value: float
    p_adjusted: float
    n: int
    groups_dropped: int
    weighted: bool
    description: str
    note: str | None
    missing_codes_caveats: list[str]
    verified_at: str
    low_n: bool


class RecordedInsight(ReplyDict):
    """An insight kept on record, under its kind and its title as well."""
    id: str
    project_id: str
    dataset_id: str
    dataset_name: str | None
    kind: str
    title: str
    detail: str | None
    support_n: int | None
    verified_at: str
    created_at: str
    # the evidence as the finding recorded it (text)
    evidence: str | None
    effect: float | None
    effect_measure: str | None
    insight_type: str
    description: str


class ListInsights(ReplyDict):
    insights: list[PairInsight | RecordedInsight]
    hidden_pairs: int
    filter_degraded: bool
    suppression: ListInsightsSuppression


class NetworkNetworkNode(ReplyDict):
    column: str
    kind: Kind
    # how the scan tested the column: by its numbers, or by its values as categories
    tested_as: Literal["number", "category"]
    display_name: str
    source: str
    source_file: str


class NetworkNetworkEdge(ReplyDict):
    col_a: str
    col_b: str
    test: str
    effect: float
    measure: str
    # the effect's size in words, by the measure's own cut-offs
    strength: Literal["weak", "moderate", "strong"]
    significant: bool
    direction: str
    structural: bool
    structural_reason: str | None
    shared_parent: bool
    low_n: bool
    weighted: bool
    p_adjusted: float
    n: int
    statistic: float
    groups_dropped: int


class NetworkNetworkSourceFile(ReplyDict):
    source: str
    display_name: str


class NetworkNetworkWeighting(ReplyDict):
    # the survey weight the scan used, where it used one
    weight_column: str | None


class NetworkNetworkSampled(ReplyDict):
    sampled: bool
    rows_used: int
    rows_total: int


class NetworkNetworkHiddenCountsExcludedColumns(ReplyDict):
    no_role: int


class NetworkNetworkHiddenCounts(ReplyDict):
    excluded_columns: NetworkNetworkHiddenCountsExcludedColumns


class NetworkNetwork(ReplyDict):
    nodes: list[NetworkNetworkNode]
    edges: list[NetworkNetworkEdge]
    source_files: list[NetworkNetworkSourceFile]
    weighting: NetworkNetworkWeighting
    sampled: NetworkNetworkSampled
    hidden_counts: NetworkNetworkHiddenCounts
    suppression: ListInsightsSuppression


class Network(ReplyDict):
    """The map of related columns: none for a file not found, not yet mapped, or changed
    since it was mapped, with the reason."""
    state: Literal["unknown_dataset", "ready", "stale"]
    reason: str | None
    network: NetworkNetwork | None
    # with a map only
    generated_at: NotRequired[str]


class SaveNote(ReplyDict):
    # Null once the note was cleared.
    note: str | None
    insight_type: str
    col_a: str
    col_b: str

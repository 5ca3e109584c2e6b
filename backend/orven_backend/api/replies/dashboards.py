"""The replies of the dashboards routes."""

from __future__ import annotations

from typing import Literal

from pydantic import JsonValue
from typing_extensions import NotRequired

from .._models import ReplyDict
from .dashboards_render import PanelLayout, RenderedPanel, SignalBody, TextBody
from .jobs import JobStatus


class ListDashboardItem(ReplyDict):
    id: str
    name: str
    # The data set an Overview board was built for; null for a board of the project.
    dataset_id: str | None
    is_default: bool
    panel_count: int


PanelKind = Literal[
    "chart", "number", "table", "text", "finding", "signal", "result_table",
    # The sections an Overview board is built from.
    "kpi_row", "findings", "majority", "group_diff", "relationship", "trend", "day_of_week",
    "hour_of_day", "outliers", "category_outliers", "missingness", "table1",
    "signal_findings"]

# A panel's body, under its kind's name, is kept as the page (or the Overview
# builder) made it; the fields the backend checks are declared where it relies on them.
PanelBody = dict[str, JsonValue]


class Panel(ReplyDict):
    id: str
    kind: PanelKind
    title: NotRequired[str | None]
    # "auto" for a panel the Overview builder placed, which a rebuild may replace.
    origin: NotRequired[str | None]
    layout: PanelLayout
    chart: NotRequired[PanelBody]
    number: NotRequired[PanelBody]
    table: NotRequired[PanelBody]
    text: NotRequired[TextBody]
    finding: NotRequired[PanelBody]
    signal: NotRequired[SignalBody]
    result_table: NotRequired[PanelBody]
    kpi_row: NotRequired[PanelBody]
    findings: NotRequired[PanelBody]
    majority: NotRequired[PanelBody]
    group_diff: NotRequired[PanelBody]
    relationship: NotRequired[PanelBody]
    trend: NotRequired[PanelBody]
    day_of_week: NotRequired[PanelBody]
    hour_of_day: NotRequired[PanelBody]
    outliers: NotRequired[PanelBody]
    category_outliers: NotRequired[PanelBody]
    missingness: NotRequired[PanelBody]
    table1: NotRequired[PanelBody]
    signal_findings: NotRequired[PanelBody]


class Dashboard(ReplyDict):
    id: str
    name: str
    project_id: str
    dataset_id: str | None
    is_default: bool
    version: int
    # Whether a language model chose what an Overview board features; null for others.
    used_llm: bool | None
    panels: list[Panel]


GetDashboard = Dashboard
CreateDashboard = Dashboard
UpdateDashboard = Dashboard
SetDefault = Dashboard


class PinSignal(Dashboard):
    # The panel just added.
    panel: Panel


class AddPanel(Dashboard):
    panel: Panel


class Regenerate(Dashboard):
    # Whose choice the featured panels are, and why.
    featured_note: str


class RenderDashboard(ReplyDict):
    id: str
    name: str
    version: int
    # Each stored panel with its figures computed now.
    panels: list[RenderedPanel]


class BuildOverview(ReplyDict):
    job_id: str
    status: JobStatus
    kind: str


class BuildOverviewReply(ReplyDict):
    success: Literal[True]
    data: BuildOverview
    job_id: str

"""The replies of the saved charts routes."""

from __future__ import annotations

from typing import Literal

from .._models import JsonValue, ReplyDict


class SavedChart(ReplyDict):
    id: str
    project_id: str
    name: str
    # a chart names its dataset by name, by id or by both
    dataset_name: str | None
    dataset_id: str | None
    # the chart's settings as the page saved them
    config: dict[str, JsonValue]
    config_version: int
    created_at: str
    updated_at: str


class ListSavedChartItem(SavedChart):
    # How the chart stands against its data set's columns now.
    status: Literal["ok", "dataset_not_found", "columns_missing", "hidden"]
    missing_columns: list[str]
    type_changed_columns: list[str]


class DeleteSavedChart(ReplyDict):
    id: str
    deleted: bool

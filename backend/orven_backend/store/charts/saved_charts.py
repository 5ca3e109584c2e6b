"""Charts saved from the Charts page: a name, the dataset they were built on and the
chart configuration. Listing reports, for each chart, whether it still fits its
dataset as the dataset is now."""

from __future__ import annotations

import json
import uuid
from datetime import datetime, timezone
from typing import Any

from ...core.conditions import kind_of
from ...core.errors import Invalid, NotFound
from .. import Store, projects
from ..projects import journal
from ..tables import table_columns

NAME_LIMIT = 200
_COLUMNS = ("id, project_id, name, dataset_name, dataset_id, config, config_version, "
            "created_at, updated_at")
# Chart types that draw their Y column as a number.
_NUMERIC_Y = {"scatter", "bubble", "line", "area", "bar", "box", "violin", "map"}


def _name(name: Any) -> str:
    if not isinstance(name, str) or not name.strip():
        raise Invalid("Give the chart a name.", code="name_required")
    name = name.strip()
    if len(name) > NAME_LIMIT:
        raise Invalid(f"A chart name has at most {NAME_LIMIT} characters.", code="name_too_long")
    return name


def _config(config: Any) -> dict[str, Any]:
    if not isinstance(config, dict):
        raise Invalid("config must be an object.", code="invalid_config")
    return config


def _shape(row: dict[str, Any]) -> dict[str, Any]:
    row = dict(row)
    row["config"] = json.loads(row["config"])
    row["config_version"] = int(row["config_version"])
    for key in ("created_at", "updated_at"):
        if isinstance(row.get(key), datetime):
            row[key] = row[key].isoformat()
    return row


def get(store: Store, chart_id: str) -> dict[str, Any]:
    row = store.row(f"SELECT {_COLUMNS} FROM saved_charts WHERE id = ?", [chart_id])
    if row is None:
        raise NotFound(f"No saved chart with id {chart_id}.", code="saved_chart_not_found")
    return _shape(row)


def create(store: Store, project_id: str, name: Any, dataset_name: Any, dataset_id: Any,
           config: Any) -> dict[str, Any]:
    projects.require(store, project_id)
    name, config = _name(name), _config(config)
    for label, value in (("dataset_name", dataset_name), ("dataset_id", dataset_id)):
        if value is not None and not isinstance(value, str):
            raise Invalid(f"{label} must be text.", code="invalid_dataset")
    if not dataset_name and not dataset_id:
        raise Invalid("Name the chart's dataset (dataset_name or dataset_id).",
                      code="dataset_required")
    chart_id, now = uuid.uuid4().hex, datetime.now(timezone.utc)
    with store.transaction() as cur:
        cur.execute(f"INSERT INTO saved_charts ({_COLUMNS}) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)",
                    [chart_id, project_id, name, dataset_name, dataset_id, json.dumps(config),
                     now, now])
        journal.record(cur, project_id, "chart", f"Chart {name} saved.",
                       dataset_name=dataset_name or None, link="/saved-charts", at=now)
    return get(store, chart_id)


def update(store: Store, chart_id: str, *, name: Any = None, config: Any = None) -> dict[str, Any]:
    """Renames the chart and/or replaces its configuration; a new configuration bumps
    `config_version`, so previews drawn from the old one are redrawn."""
    get(store, chart_id)
    if name is None and config is None:
        raise Invalid("Send a new name or config.", code="nothing_to_change")
    sets: list[str] = []
    params: list[Any] = []
    if name is not None:
        sets.append("name = ?")
        params.append(_name(name))
    if config is not None:
        sets += ["config = ?", "config_version = config_version + 1"]
        params.append(json.dumps(_config(config)))
    sets.append("updated_at = ?")
    params += [datetime.now(timezone.utc), chart_id]
    with store.transaction() as cur:
        cur.execute(f"UPDATE saved_charts SET {', '.join(sets)} WHERE id = ?", params)
    return get(store, chart_id)


def duplicate(store: Store, chart_id: str) -> dict[str, Any]:
    found = get(store, chart_id)
    name = f"{found['name']} (copy)"
    if len(name) > NAME_LIMIT:
        name = found["name"]
    return create(store, found["project_id"], name, found["dataset_name"], found["dataset_id"],
                  found["config"])


def delete(store: Store, chart_id: str) -> dict[str, Any]:
    get(store, chart_id)
    with store.transaction() as cur:
        cur.execute("DELETE FROM saved_charts WHERE id = ?", [chart_id])
    return {"id": chart_id, "deleted": True}


def used_columns(config: dict[str, Any]) -> tuple[list[str], set[str]]:
    """Every column the configuration names, and those of them it uses as numbers."""
    found = config.get("opts")
    opts: dict[str, Any] = found if isinstance(found, dict) else {}
    chart_type = config.get("chart_type") or "scatter"
    named: list[str] = []
    numeric: set[str] = set()

    def add(value: Any, as_number: bool = False) -> None:
        if isinstance(value, str) and value:
            named.append(value)
            if as_number:
                numeric.add(value)

    counting = chart_type == "bar" and config.get("agg") == "count"
    add(config.get("x"), chart_type in ("histogram", "map"))
    add(config.get("y"), chart_type in _NUMERIC_Y and not counting)
    add(config.get("color"))
    add(opts.get("size"), True)
    add(opts.get("facet"))
    add(opts.get("point_label"))
    add(opts.get("y2"), True)
    for series in opts.get("y_series") or []:
        add(series.get("column") if isinstance(series, dict) else series, True)
    for overlay in opts.get("overlays") or []:
        if isinstance(overlay, dict):
            add(overlay.get("column"), True)
    return list(dict.fromkeys(named)), numeric


def _dataset(store: Store, project_id: str, chart: dict[str, Any]) -> dict[str, Any] | None:
    if chart["dataset_id"]:
        return store.row("SELECT id, display_name, table_name, enabled FROM datasets "
                         "WHERE id = ?", [chart["dataset_id"]])
    return store.row("SELECT id, display_name, table_name, enabled FROM datasets WHERE "
                     "display_name = ? AND project_id = ? ORDER BY ingested_at DESC LIMIT 1",
                     [chart["dataset_name"], project_id])


def status(store: Store, chart: dict[str, Any]) -> dict[str, Any]:
    """The chart with `status`, `missing_columns` and `type_changed_columns` as its
    dataset is now."""
    chart = {**chart, "status": "ok", "missing_columns": [], "type_changed_columns": []}
    dataset = _dataset(store, chart["project_id"], chart)
    if dataset is None:
        chart["status"] = "dataset_not_found"
        return chart
    columns = table_columns(store, dataset["table_name"])
    named, numeric = used_columns(chart["config"])
    chart["missing_columns"] = [c for c in named if c not in columns]
    chart["type_changed_columns"] = [c for c in named if c in columns and c in numeric
                                     and kind_of(columns[c]) != "number"]
    if chart["missing_columns"] or chart["type_changed_columns"]:
        chart["status"] = "columns_missing"
    elif not dataset["enabled"]:
        chart["status"] = "hidden"
    return chart


def list_for_project(store: Store, project_id: str) -> list[dict[str, Any]]:
    projects.require(store, project_id)
    rows = store.rows(f"SELECT {_COLUMNS} FROM saved_charts WHERE project_id = ? "
                      "ORDER BY updated_at DESC, name", [project_id])
    return [status(store, _shape(r)) for r in rows]

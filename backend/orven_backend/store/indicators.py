"""Indicators: named targets on a dataset's column. The measured value is the column's
average, or the row count, computed in DuckDB over the dataset's rows each time the
list is read."""

from __future__ import annotations

import math
import uuid
from datetime import datetime, timezone
from typing import Any

from ..analysis.indicators import progress
from ..core.conditions import kind_of
from ..core.errors import Invalid, NotFound
from . import Store, columns, datasets, quote_ident
from .tables import table_columns

METRICS = ("mean", "count")
DIRECTIONS = ("up_is_good", "down_is_good")
_FIELDS = ("id, project_id, dataset_id, name, definition, unit, column_name, metric_kind, "
           "baseline_value, target_value, direction")
ORDINAL_CAVEAT = ("{column} is recorded as an ordinal scale. This average is the mean of its "
                  "category codes, not a continuous measurement.")


def _value(value: Any, label: str) -> float | None:
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise Invalid(f"{label} must be a finite number.")
    return float(value)


def _text(value: Any, label: str, *, required: bool = False, limit: int = 500) -> str | None:
    if value is None or (isinstance(value, str) and not value.strip() and not required):
        return None
    if not isinstance(value, str) or not value.strip():
        raise Invalid(f"Give the indicator a {label.lower()}.")
    if len(value.strip()) > limit:
        raise Invalid(f"{label} has at most {limit} characters.")
    return value.strip()


def _measure(store: Store, dataset: dict[str, Any], row: dict[str, Any]) -> dict[str, Any]:
    """The actual value, or the reason it cannot be had."""
    kinds = {name: kind_of(dtype) for name, dtype in table_columns(store, dataset["table_name"]).items()}
    column = row["column_name"]
    if row["metric_kind"] == "count":
        actual = store.scalar(f"SELECT count(*) FROM {quote_ident(dataset['table_name'])}")
        return {"actual": float(actual)}
    if column not in kinds:
        return {"actual": None, "error_reason": f"The column {column} is no longer in this dataset."}
    if kinds[column] not in ("number", "boolean"):
        return {"actual": None, "error_reason": f"The column {column} no longer holds numbers."}
    actual = store.scalar(f"SELECT avg(CAST({quote_ident(column)} AS DOUBLE)) "
                          f"FROM {quote_ident(dataset['table_name'])}")
    return {"actual": None if actual is None or not math.isfinite(actual) else float(actual)}


def _shape(store: Store, dataset: dict[str, Any], row: dict[str, Any]) -> dict[str, Any]:
    measured = _measure(store, dataset, row)
    level = columns.measurement_levels(store, dataset["id"]).get(row["column_name"], {})
    caveat = (ORDINAL_CAVEAT.format(column=row["column_name"])
              if row["metric_kind"] == "mean" and level.get("level") == "ordinal" else None)
    shaped = {**row, "actual": measured["actual"], "measurement_caveat": caveat,
              "error_reason": measured.get("error_reason")}
    shaped.update(progress(measured["actual"], row["baseline_value"], row["target_value"],
                           row["direction"]))
    if measured.get("error_reason"):
        shaped["status"] = "error"
    return shaped


def list_for_dataset(store: Store, dataset_id: str) -> list[dict[str, Any]]:
    dataset = datasets.get(store, dataset_id)
    rows = store.rows(f"SELECT {_FIELDS} FROM indicators WHERE dataset_id = ? "
                      "ORDER BY created_at, id", [dataset_id])
    return [_shape(store, dataset, r) for r in rows]


def _check_column(store: Store, dataset: dict[str, Any], metric: Any, column: Any) -> None:
    if metric not in METRICS:
        raise Invalid("metric_kind must be mean or count.")
    kinds = {n: kind_of(t) for n, t in table_columns(store, dataset["table_name"]).items()}
    if not isinstance(column, str) or column not in kinds:
        raise Invalid(f"The dataset has no column named {column}.", code="unknown_column")
    if metric == "mean" and kinds[column] not in ("number", "boolean"):
        raise Invalid(f"{column} does not hold numbers, so it has no average.")


def create(store: Store, body: dict[str, Any]) -> dict[str, Any]:
    dataset = datasets.get(store, body.get("dataset_id") or "")
    if body.get("project_id") not in (None, dataset["project_id"]):
        raise Invalid("That dataset is not in this project.")
    name = _text(body.get("name"), "Name", required=True, limit=120)
    definition = _text(body.get("definition"), "Definition", limit=1000)
    unit = _text(body.get("unit"), "Unit", limit=40)
    _check_column(store, dataset, body.get("metric_kind"), body.get("column_name"))
    if body.get("direction") not in DIRECTIONS:
        raise Invalid("direction must be up_is_good or down_is_good.")
    baseline = _value(body.get("baseline_value"), "baseline_value")
    target = _value(body.get("target_value"), "target_value")
    new_id = uuid.uuid4().hex
    with store.transaction() as cur:
        cur.execute(f"INSERT INTO indicators ({_FIELDS}, created_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    [new_id, dataset["project_id"], dataset["id"], name, definition, unit,
                     body["column_name"], body["metric_kind"], baseline, target,
                     body["direction"], datetime.now(timezone.utc)])
    return get(store, new_id)


def get(store: Store, indicator_id: str) -> dict[str, Any]:
    row = store.row(f"SELECT {_FIELDS} FROM indicators WHERE id = ?", [indicator_id])
    if row is None:
        raise NotFound("That indicator no longer exists.", code="indicator_not_found")
    return _shape(store, datasets.get(store, row["dataset_id"]), row)


_PATCHABLE = ("name", "definition", "unit", "baseline_value", "target_value", "direction",
              "metric_kind", "column_name")


def update(store: Store, indicator_id: str, body: dict[str, Any]) -> dict[str, Any]:
    current = get(store, indicator_id)
    changes: dict[str, Any] = {}
    for field in _PATCHABLE:
        if field in body:
            changes[field] = body[field]
    if not changes:
        raise Invalid("Send at least one field to change.")
    for field in ("baseline_value", "target_value"):
        if field in changes:
            changes[field] = _value(changes[field], field)
    if "name" in changes:
        changes["name"] = _text(changes["name"], "Name", required=True, limit=120)
    for field, limit in (("definition", 1000), ("unit", 40)):
        if field in changes:
            changes[field] = _text(changes[field], field.capitalize(), limit=limit)
    if "direction" in changes and changes["direction"] not in DIRECTIONS:
        raise Invalid("direction must be up_is_good or down_is_good.")
    if "metric_kind" in changes or "column_name" in changes:
        _check_column(store, datasets.get(store, current["dataset_id"]),
                      changes.get("metric_kind", current["metric_kind"]),
                      changes.get("column_name", current["column_name"]))
    sets = ", ".join(f"{field} = ?" for field in changes)
    with store.transaction() as cur:
        cur.execute(f"UPDATE indicators SET {sets} WHERE id = ?", [*changes.values(), indicator_id])
    return get(store, indicator_id)

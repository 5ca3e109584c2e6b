"""Verified insights about data sets, as the factor and pattern finders record them."""

from __future__ import annotations

from datetime import datetime
from typing import Any

from . import Store, agreements

_FIELDS = ("id, project_id, dataset_id, dataset_name, kind, title, detail, support_n, "
           "verified_at, created_at, evidence, effect, effect_measure")


def _shape(row: dict[str, Any]) -> dict[str, Any]:
    for key in ("verified_at", "created_at"):
        row[key] = row[key].isoformat()
    return row


def list_insights(store: Store, *, dataset_name: str | None = None,
                  project_id: str | None = None) -> list[dict[str, Any]]:
    clauses, params = [], []
    if dataset_name:
        clauses.append("dataset_name = ?")
        params.append(dataset_name)
    if project_id:
        clauses.append("project_id = ?")
        params.append(project_id)
    where = f"WHERE {' AND '.join(clauses)}" if clauses else ""
    return [_shape(r) for r in store.rows(
        f"SELECT {_FIELDS} FROM insights {where} ORDER BY verified_at DESC", params)]


def since(store: Store, after: datetime) -> list[dict[str, Any]]:
    return store.rows(f"SELECT {_FIELDS} FROM insights WHERE verified_at > ? "
                      "ORDER BY verified_at DESC", [after])


def withheld(store: Store, insight: dict[str, Any]) -> bool:
    """An insight resting on fewer individuals than its data set's agreement allows is
    not shown."""
    agreement = agreements.get(store, insight["dataset_id"]) or {}
    threshold = agreement.get("small_cell_threshold")
    support = insight.get("support_n")
    return bool(threshold) and support is not None and support < threshold


def delete_project(cur: Any, project_id: str) -> None:
    cur.execute("DELETE FROM insights WHERE project_id = ?", [project_id])

"""Watched metrics: a data set's health score or a model's accuracy, remembered so
that a drop can be told to the user."""

from __future__ import annotations

import uuid
from datetime import datetime, timezone
from typing import Any

from . import Store

KINDS = ("health_score", "model_accuracy")


def list_watches(store: Store, project_id: str | None = None) -> list[dict[str, Any]]:
    sql = ("SELECT id, kind, dataset_id, dataset_name, project_id, last_score, created_at "
           "FROM watches")
    if project_id:
        return store.rows(sql + " WHERE project_id = ? ORDER BY created_at", [project_id])
    return store.rows(sql + " ORDER BY created_at")


def get(store: Store, kind: str, dataset_id: str) -> dict[str, Any] | None:
    return store.row("SELECT id, kind, dataset_id, dataset_name, project_id, last_score, "
                     "created_at FROM watches WHERE kind = ? AND dataset_id = ?", [kind, dataset_id])


def add(store: Store, kind: str, dataset_id: str, dataset_name: str | None,
        project_id: str | None, score: float | None) -> dict[str, Any]:
    with store.transaction() as cur:
        cur.execute(
            "INSERT INTO watches VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (kind, dataset_id) "
            "DO UPDATE SET dataset_name = excluded.dataset_name",
            [uuid.uuid4().hex, kind, dataset_id, dataset_name, project_id, score,
             datetime.now(timezone.utc)])
    return get(store, kind, dataset_id) or {}


def remove(store: Store, kind: str, dataset_id: str) -> bool:
    existed = get(store, kind, dataset_id) is not None
    with store.transaction() as cur:
        cur.execute("DELETE FROM watches WHERE kind = ? AND dataset_id = ?", [kind, dataset_id])
    return existed


def set_score(store: Store, watch_id: str, score: float | None) -> None:
    with store.transaction() as cur:
        cur.execute("UPDATE watches SET last_score = ? WHERE id = ?", [score, watch_id])

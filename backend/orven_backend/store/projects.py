"""Projects: the top level that every data set lives in."""

from __future__ import annotations

import uuid
from datetime import datetime, timezone
from typing import Any

from ..errors import Invalid, NotFound
from . import Store

_LIST_SQL = """
SELECT p.id, p.name, p.goal, p.archived, p.insight_count, p.created_at, p.updated_at,
       count(d.id) FILTER (WHERE d.enabled) AS dataset_count,
       count(d.id) FILTER (WHERE NOT d.enabled) AS hidden_dataset_count,
       coalesce(sum(d.file_size_bytes), 0) AS total_size_bytes
FROM projects p LEFT JOIN datasets d ON d.project_id = p.id
{where}
GROUP BY ALL
ORDER BY p.updated_at DESC, p.name
"""


def _shape(row: dict[str, Any]) -> dict[str, Any]:
    row["dataset_count"] = int(row["dataset_count"])
    row["hidden_dataset_count"] = int(row["hidden_dataset_count"])
    row["total_size_bytes"] = int(row["total_size_bytes"])
    return row


def list_projects(store: Store) -> list[dict[str, Any]]:
    return [_shape(r) for r in store.rows(_LIST_SQL.format(where=""))]


def get(store: Store, project_id: str) -> dict[str, Any]:
    found = store.rows(_LIST_SQL.format(where="WHERE p.id = ?"), [project_id])
    if not found:
        raise NotFound(f"No project with id {project_id}.", code="project_not_found")
    return _shape(found[0])


def require(store: Store, project_id: str) -> None:
    if not store.scalar("SELECT count(*) FROM projects WHERE id = ?", [project_id]):
        raise NotFound(f"No project with id {project_id}.", code="project_not_found")


def create(store: Store, name: str, goal: str | None = None) -> dict[str, Any]:
    name = (name or "").strip()
    if not name:
        raise Invalid("A project needs a name.", code="name_required")
    now = datetime.now(timezone.utc)
    project_id = uuid.uuid4().hex
    with store.transaction() as cur:
        cur.execute("INSERT INTO projects (id, name, goal, created_at, updated_at) "
                    "VALUES (?, ?, ?, ?, ?)", [project_id, name, (goal or "").strip() or None, now, now])
    return get(store, project_id)


def touch(store: Store, project_id: str) -> None:
    with store.transaction() as cur:
        cur.execute("UPDATE projects SET updated_at = ? WHERE id = ?",
                    [datetime.now(timezone.utc), project_id])


def set_last_screen(store: Store, project_id: str, path: str) -> None:
    require(store, project_id)
    with store.transaction() as cur:
        cur.execute("UPDATE projects SET last_screen = ? WHERE id = ?", [path, project_id])


def last_screen(store: Store, project_id: str) -> str | None:
    require(store, project_id)
    return store.scalar("SELECT last_screen FROM projects WHERE id = ?", [project_id])

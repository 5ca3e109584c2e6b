"""Question sets: named lists of questions per project, and their finished runs."""

from __future__ import annotations

import json
import uuid
from datetime import datetime, timezone
from typing import Any

from ...core.errors import NotFound
from .. import Store
from ..sync import sync_items


def _iso(value: Any) -> str | None:
    return value.isoformat() if value is not None else None


def list_sets(store: Store, project_id: str) -> list[dict[str, Any]]:
    rows = store.rows(
        "SELECT s.id, s.name, s.questions, s.created_at, count(r.id) AS run_count, "
        "max(r.created_at) AS last_run_at FROM question_sets s "
        "LEFT JOIN question_set_runs r ON r.set_id = s.id WHERE s.project_id = ? "
        "GROUP BY s.id, s.name, s.questions, s.created_at, s.position "
        "ORDER BY s.created_at DESC, s.position", [project_id])
    return [{"id": r["id"], "name": r["name"], "question_count": len(json.loads(r["questions"])),
             "run_count": int(r["run_count"]), "last_run_at": _iso(r["last_run_at"])}
            for r in rows]


def sets_run_on(store: Store, dataset_id: str) -> list[dict[str, Any]]:
    """The question sets that have been run on a dataset, which a refresh of its rows
    offers to run again."""
    rows = store.rows(
        "SELECT id, name, questions FROM question_sets WHERE id IN "
        "(SELECT set_id FROM question_set_runs WHERE dataset_id = ?) "
        "ORDER BY created_at DESC, position", [dataset_id])
    return [{"id": r["id"], "name": r["name"], "question_count": len(json.loads(r["questions"]))}
            for r in rows]


def get_set(store: Store, set_id: str) -> dict[str, Any]:
    row = store.row("SELECT id, project_id, dataset_id, name, description, questions, created_at "
                    "FROM question_sets WHERE id = ?", [set_id])
    if row is None:
        raise NotFound("That question set no longer exists.", code="template_not_found")
    row["questions"] = json.loads(row["questions"])
    row["created_at"] = _iso(row["created_at"])
    return row


def create_set(store: Store, project_id: str, name: str, description: str | None,
               questions: list[str]) -> dict[str, Any]:
    set_id = uuid.uuid4().hex
    with store.transaction() as cur:
        [(position,)] = cur.execute(
            "SELECT coalesce(max(position) + 1, 0) FROM question_sets WHERE project_id = ?",
            [project_id]).fetchall()
        cur.execute("INSERT INTO question_sets (id, project_id, dataset_id, position, name, "
                    "questions, created_at, description) VALUES (?, ?, NULL, ?, ?, ?, ?, ?)",
                    [set_id, project_id, position, name, json.dumps(questions),
                     datetime.now(timezone.utc), description])
    return get_set(store, set_id)


def update_set(store: Store, set_id: str, changes: dict[str, Any]) -> dict[str, Any]:
    get_set(store, set_id)
    with store.transaction() as cur:
        if "name" in changes:
            cur.execute("UPDATE question_sets SET name = ? WHERE id = ?", [changes["name"], set_id])
        if "description" in changes:
            cur.execute("UPDATE question_sets SET description = ? WHERE id = ?",
                        [changes["description"], set_id])
        if "questions" in changes:
            cur.execute("UPDATE question_sets SET questions = ? WHERE id = ?",
                        [json.dumps(changes["questions"]), set_id])
    return get_set(store, set_id)


def delete_set(store: Store, set_id: str) -> int:
    """Deletes the set and its runs together; answers how many runs went with it."""
    with store.transaction() as cur:
        if not cur.execute("SELECT 1 FROM question_sets WHERE id = ?", [set_id]).fetchall():
            raise NotFound("That question set no longer exists.", code="template_not_found")
        runs = cur.execute("DELETE FROM question_set_runs WHERE set_id = ? RETURNING id",
                           [set_id]).fetchall()
        cur.execute("DELETE FROM question_sets WHERE id = ?", [set_id])
        sync_items.mark_deleted(cur, "question_set", set_id)
    return len(runs)


def add_run(store: Store, set_id: str, dataset_id: str | None, dataset_name: str,
            device_label: str, answers: list[dict[str, Any]]) -> str:
    run_id = uuid.uuid4().hex
    with store.transaction() as cur:
        # A set deleted while its run went on takes the run with it.
        if not cur.execute("SELECT 1 FROM question_sets WHERE id = ?", [set_id]).fetchall():
            raise NotFound("That question set no longer exists.", code="template_not_found")
        cur.execute("INSERT INTO question_set_runs VALUES (?, ?, ?, ?, ?, ?, ?)",
                    [run_id, set_id, dataset_id, dataset_name, device_label, json.dumps(answers),
                     datetime.now(timezone.utc)])
    return run_id


def list_runs(store: Store, set_id: str) -> list[dict[str, Any]]:
    """The set's runs, newest first."""
    get_set(store, set_id)
    rows = store.rows("SELECT id, dataset_id, dataset_name, origin_device_label, answers, created_at "
                      "FROM question_set_runs WHERE set_id = ? ORDER BY created_at DESC, id",
                      [set_id])
    return [{"id": r["id"], "dataset_id": r["dataset_id"], "dataset_name": r["dataset_name"],
             "origin_device_label": r["origin_device_label"],
             "answer_count": len(json.loads(r["answers"])), "created_at": _iso(r["created_at"])}
            for r in rows]


def get_run(store: Store, run_id: str) -> dict[str, Any]:
    row = store.row("SELECT id, set_id, dataset_id, dataset_name, origin_device_label, answers, "
                    "created_at FROM question_set_runs WHERE id = ?", [run_id])
    if row is None:
        raise NotFound("That run no longer exists.", code="run_not_found")
    row["answers"] = json.loads(row["answers"])
    row["created_at"] = _iso(row["created_at"])
    return row

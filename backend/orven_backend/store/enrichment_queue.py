"""The enrichment queue's items: background work per dataset, kept in the database
so that queued work survives a restart."""

from __future__ import annotations

import uuid
from datetime import datetime, timedelta, timezone
from typing import Any

from . import Store
from .results import first_row

PENDING, RUNNING, COMPLETE, ERROR, CANCELLED = "pending", "running", "complete", "error", "cancelled"
FINISHED = (COMPLETE, ERROR, CANCELLED)

_ITEM = ("q.id, q.job_type, q.dataset_id, q.project_id, q.status, q.pending_reason, q.error, "
         "q.cancel_requested, q.created_at, q.started_at, q.completed_at, "
         "d.display_name AS dataset_name, d.enabled AS dataset_enabled, "
         "d.table_name AS dataset_table")
# Items of a dataset that is gone are never shown; the worker removes them.
_FROM = "FROM enrichment_queue q JOIN datasets d ON d.id = q.dataset_id"


def _now() -> datetime:
    return datetime.now(timezone.utc)


def recover(store: Store) -> int:
    """Items that were running when the backend stopped wait to run again, with the
    reason that tells the user why they did not finish."""
    with store.transaction() as cur:
        n = first_row(cur.execute("SELECT count(*) FROM enrichment_queue WHERE status = 'running'"
                                  ))[0]
        cur.execute("UPDATE enrichment_queue SET status = 'pending', pending_reason = 'stopped', "
                    "started_at = NULL WHERE status = 'running'")
    return int(n)


def dataset_record(store: Store, dataset_id: str) -> dict[str, Any] | None:
    return store.row("SELECT id, project_id, display_name, enabled FROM datasets WHERE id = ?",
                     [dataset_id])


def add(store: Store, dataset_id: str, project_id: str | None, job_type: str) -> str:
    """Queues one item, unless one of the same kind already waits for this dataset:
    that one will see the newest data when it runs. Returns the waiting item's id."""
    return add_many(store, dataset_id, project_id, [job_type])[0]


def add_many(store: Store, dataset_id: str, project_id: str | None,
             job_types: list[str]) -> list[str]:
    """`add` for several kinds in one commit (a dataset's change queues a dozen). Every
    change of a dataset waits on this before its reply, so the kinds already waiting are
    read in one statement and the new items written in one more, however many kinds."""
    kinds = list(dict.fromkeys(job_types))
    if not kinds:
        return []
    with store.transaction() as cur:
        waiting: dict[str, str] = {}
        for job_type, item_id in cur.execute(
                "SELECT job_type, id FROM enrichment_queue WHERE dataset_id = ? "
                "AND status = 'pending' AND list_contains(?, job_type) "
                "ORDER BY created_at, id", [dataset_id, kinds]).fetchall():
            waiting.setdefault(job_type, item_id)
        new = [(uuid.uuid4().hex, k) for k in kinds if k not in waiting]
        if new:
            # Items are listed in the order they were queued: each takes a later time
            # than the one before.
            at = _now()
            values: list[Any] = []
            for i, (item_id, job_type) in enumerate(new):
                values += [item_id, job_type, dataset_id, project_id,
                           at + timedelta(microseconds=i)]
                waiting[job_type] = item_id
            cur.execute("INSERT INTO enrichment_queue (id, job_type, dataset_id, project_id, "
                        "status, created_at) VALUES "
                        + ", ".join(["(?, ?, ?, ?, 'pending', ?)"] * len(new)), values)
    return [waiting[k] for k in job_types]


def items(store: Store, project_id: str | None = None) -> list[dict[str, Any]]:
    """Every item, oldest first; with a project, that project's items and those of no
    project."""
    if project_id:
        return store.rows(f"SELECT {_ITEM} {_FROM} WHERE q.project_id = ? OR q.project_id IS NULL "
                          "ORDER BY q.created_at", [project_id])
    return store.rows(f"SELECT {_ITEM} {_FROM} ORDER BY q.created_at")


def pending(store: Store) -> list[dict[str, Any]]:
    return store.rows(f"SELECT {_ITEM} {_FROM} WHERE q.status = 'pending' ORDER BY q.created_at")


def get(store: Store, item_id: str) -> dict[str, Any] | None:
    return store.row(f"SELECT {_ITEM} {_FROM} WHERE q.id = ?", [item_id])


def set_reason(store: Store, item_id: str, reason: str | None) -> None:
    with store.transaction() as cur:
        cur.execute("UPDATE enrichment_queue SET pending_reason = ? WHERE id = ? "
                    "AND status = 'pending'", [reason, item_id])


def mark_running(store: Store, item_id: str) -> bool:
    """Claims a pending item; false when it was cancelled meanwhile."""
    with store.transaction() as cur:
        row = first_row(cur.execute("SELECT status FROM enrichment_queue WHERE id = ?", [item_id]))
        if not row or row[0] != PENDING:
            return False
        cur.execute("UPDATE enrichment_queue SET status = 'running', pending_reason = NULL, "
                    "error = NULL, started_at = ?, completed_at = NULL WHERE id = ?",
                    [_now(), item_id])
    return True


def finish(store: Store, item_id: str, status: str, error: str | None = None) -> None:
    with store.transaction() as cur:
        cur.execute("UPDATE enrichment_queue SET status = ?, error = ?, completed_at = ? "
                    "WHERE id = ?", [status, error, _now(), item_id])
    prune_finished(store)


def requeue(store: Store, item_id: str, reason: str) -> None:
    with store.transaction() as cur:
        cur.execute("UPDATE enrichment_queue SET status = 'pending', pending_reason = ?, "
                    "started_at = NULL WHERE id = ?", [reason, item_id])


def retry_failed(store: Store) -> int:
    with store.transaction() as cur:
        n = first_row(cur.execute("SELECT count(*) FROM enrichment_queue WHERE status = 'error'"
                                  ))[0]
        cur.execute("UPDATE enrichment_queue SET status = 'pending', error = NULL, "
                    "pending_reason = NULL, started_at = NULL, completed_at = NULL "
                    "WHERE status = 'error'")
    return int(n)


def cancel_pending(store: Store) -> int:
    """Cancels every pending item for good; running items keep going."""
    with store.transaction() as cur:
        n = first_row(cur.execute("SELECT count(*) FROM enrichment_queue WHERE status = 'pending'"
                                  ))[0]
        cur.execute("UPDATE enrichment_queue SET status = 'cancelled', cancel_requested = true, "
                    "completed_at = ? WHERE status = 'pending'", [_now()])
    prune_finished(store)
    return int(n)


def prune_finished(store: Store) -> None:
    """Keeps only the newest finished item per dataset and kind, so the queue does not
    grow with every change of a dataset."""
    with store.transaction() as cur:
        cur.execute(
            "DELETE FROM enrichment_queue WHERE id IN (SELECT id FROM (SELECT id, row_number() "
            "OVER (PARTITION BY dataset_id, job_type ORDER BY coalesce(completed_at, created_at) "
            "DESC, created_at DESC) AS n FROM enrichment_queue "
            "WHERE status IN ('complete', 'error', 'cancelled')) WHERE n > 1)")


def drop_missing_datasets(store: Store) -> int:
    """Removes the items of datasets that no longer exist."""
    with store.transaction() as cur:
        n = first_row(cur.execute("SELECT count(*) FROM enrichment_queue q WHERE NOT EXISTS "
                                  "(SELECT 1 FROM datasets d WHERE d.id = q.dataset_id)"))[0]
        if n:
            cur.execute("DELETE FROM enrichment_queue WHERE NOT EXISTS "
                        "(SELECT 1 FROM datasets d WHERE d.id = enrichment_queue.dataset_id)")
    return int(n)


def mean_durations(store: Store) -> dict[str, float]:
    """Seconds a completed item of each kind took, on average."""
    rows = store.rows(
        "SELECT job_type, avg(epoch(completed_at) - epoch(started_at)) AS seconds "
        "FROM enrichment_queue WHERE status = 'complete' AND started_at IS NOT NULL "
        "AND completed_at IS NOT NULL GROUP BY job_type")
    return {r["job_type"]: max(0.0, float(r["seconds"])) for r in rows}


def waiting_kinds(store: Store, dataset_id: str) -> set[str]:
    """The kinds of work queued or running for a dataset."""
    return {r["job_type"] for r in store.rows(
        "SELECT DISTINCT job_type FROM enrichment_queue WHERE dataset_id = ? "
        "AND status IN ('pending', 'running')", [dataset_id])}

"""The facts a diagnostics bundle and the performance panel read: counts and timings,
never a cell value or a name."""

from __future__ import annotations

from typing import Any

import duckdb

from . import Store
from .database.integrity import read_through


def integrity_ok(store: Store) -> tuple[bool, str | None]:
    """Reads every table through (DuckDB checks each block's checksum as it reads it)."""
    try:
        read_through(store.cursor())
    except Exception as exc:  # any failure to read a block is the answer, not an error
        return False, type(exc).__name__
    return True, None


def queue_counts(store: Store) -> list[dict[str, Any]]:
    rows = store.rows("SELECT job_type, status, count(*) AS n FROM enrichment_queue "
                      "GROUP BY job_type, status ORDER BY job_type, status")
    return [{"type": r["job_type"], "status": r["status"], "count": int(r["n"])} for r in rows]


# The kind chat answers are counted under in the performance panel.
CHAT_ANSWER_KIND = "query_complete"


def record_answer_timing(store: Store, elapsed_ms: float, failed: bool,
                         kind: str = CHAT_ANSWER_KIND) -> None:
    """Keeps how long one answer took and whether it failed."""
    with store.transaction() as cur:
        add_answer_timing(cur, elapsed_ms, failed, kind)


def add_answer_timing(cur: duckdb.DuckDBPyConnection, elapsed_ms: float, failed: bool,
                      kind: str = CHAT_ANSWER_KIND) -> None:
    """The same within the caller's transaction (an answer kept with its timing)."""
    cur.execute("INSERT INTO answer_timings VALUES (?, now(), ?, ?)",
                [kind, max(0.0, float(elapsed_ms)), bool(failed)])


def job_timings(store: Store) -> dict[str, dict[str, Any]]:
    """Per kind of recorded job or answer: how many, their mean run time and how many
    failed."""
    rows = store.rows(
        "SELECT kind, count(*) AS total, "
        "avg(epoch_ms(finished_at) - epoch_ms(coalesce(started_at, created_at))) "
        "FILTER (WHERE finished_at IS NOT NULL) AS avg_ms, "
        "count(*) FILTER (WHERE status = 'error') AS errors "
        "FROM job_records WHERE status IN ('complete', 'error') GROUP BY kind "
        "UNION ALL "
        "SELECT kind, count(*), avg(elapsed_ms), count(*) FILTER (WHERE failed) "
        "FROM answer_timings GROUP BY kind")
    return {r["kind"]: {"total": int(r["total"]),
                        "avg_latency_ms": None if r["avg_ms"] is None else round(float(r["avg_ms"]), 1),
                        "errors": int(r["errors"])} for r in rows}

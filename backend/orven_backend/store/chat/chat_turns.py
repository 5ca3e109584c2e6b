"""Chat turns kept in the database: each question, its answer and the answer's fields,
and the columns that unverified answers named but did not use (the audit suggestions)."""

from __future__ import annotations

import json
import uuid
from datetime import datetime, timezone
from typing import Any, Mapping, Sequence

from .. import Store, diagnostics
from ..columns import list_columns
from ..projects import journal
from ..results import first_row


def record(store: Store, dataset: Mapping[str, Any], question: str,
           reply: Mapping[str, Any], *, answer_ms: float | None = None) -> str:
    """Keeps the turn; with `answer_ms`, how long the answer took is kept for the
    performance panel in the same transaction (one commit for both)."""
    turn = uuid.uuid4().hex
    now = datetime.now(timezone.utc)
    with store.transaction() as cur:
        if answer_ms is not None:
            diagnostics.add_answer_timing(cur, answer_ms, False)
        cur.execute("INSERT INTO chat_turns VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    [turn, dataset.get("project_id"), dataset["id"], question,
                     str(reply.get("answer") or ""), reply.get("routed_to"),
                     reply.get("verified"), json.dumps(reply, default=str), now])
        if dataset.get("project_id"):
            asked = " ".join(question.split())
            asked = asked if len(asked) <= 120 else asked[:119].rstrip() + "…"
            journal.record(cur, dataset["project_id"], "question", f"Asked: {asked}",
                           dataset_name=dataset.get("display_name"), link="/chat", at=now)
        for column in reply.get("audit_columns") or []:
            cur.execute("INSERT INTO chat_audit_columns VALUES (?, ?, 1, ?) ON CONFLICT "
                        "(dataset_id, column_name) DO UPDATE SET times = times + 1, "
                        "last_at = excluded.last_at", [dataset["id"], column, now])
    return turn


def amend(store: Store, turn_id: str, reply: Mapping[str, Any]) -> None:
    """Rewrites a stored answer after a later check changed what it says of itself."""
    with store.transaction() as cur:
        cur.execute("UPDATE chat_turns SET verified = ?, fields = ? WHERE id = ?",
                    [reply.get("verified"), json.dumps(reply, default=str), turn_id])


def recent(store: Store, dataset_id: str, limit: int = 50) -> list[dict[str, Any]]:
    rows = store.rows("SELECT id, question, answer, routed_to, verified, fields, created_at "
                      "FROM chat_turns WHERE dataset_id = ? ORDER BY created_at DESC LIMIT ?",
                      [dataset_id, limit])
    for r in rows:
        r["fields"] = json.loads(r["fields"])
    return list(reversed(rows))


def last_plan(store: Store, dataset_id: str) -> dict[str, Any] | None:
    """The plan of the newest of the last five turns that has one. Only the plan is
    read out of each turn's fields, which hold the whole answer (its table too)."""
    rows = store.rows("SELECT json_extract(fields, '$.plan') AS plan FROM chat_turns "
                      "WHERE dataset_id = ? ORDER BY created_at DESC LIMIT 5", [dataset_id])
    for row in rows:
        plan = json.loads(row["plan"]) if row["plan"] is not None else None
        if isinstance(plan, dict):
            return plan
    return None


def forget(store: Store, dataset_ids: Sequence[str]) -> int:
    with store.transaction() as cur:
        n = 0
        for dataset_id in dataset_ids:
            n += int(first_row(cur.execute("SELECT count(*) FROM chat_turns WHERE dataset_id = ?",
                                           [dataset_id]))[0])
            cur.execute("DELETE FROM chat_turns WHERE dataset_id = ?", [dataset_id])
    return n


def audit_suggestions(store: Store, dataset: Mapping[str, Any]) -> list[dict[str, Any]]:
    rows = store.rows("SELECT column_name, times FROM chat_audit_columns WHERE dataset_id = ? "
                      "ORDER BY times DESC, last_at DESC LIMIT 10", [dataset["id"]])

    labels = {c["column_name"]: c.get("display_name") or c["column_name"]
              for c in list_columns(store, str(dataset["id"]))}
    return [{"dataset_name": dataset["display_name"], "column_name": r["column_name"],
             "column_label": labels.get(r["column_name"], r["column_name"]),
             "times": int(r["times"])} for r in rows]


def messages(store: Store, dataset_id: str, limit: int = 50) -> list[dict[str, Any]]:
    """The stored conversation as messages, oldest first: each turn is the user's
    question and the assistant's answer with the answer's fields. `limit` counts
    messages, so the newest ones are kept."""
    out: list[dict[str, Any]] = []
    for turn in recent(store, dataset_id, (limit + 1) // 2):
        at = turn["created_at"].isoformat()
        out.append({"id": f"{turn['id']}-q", "role": "user", "content": turn["question"],
                    "created_at": at})
        fields = {k: v for k, v in turn["fields"].items() if k not in ("question", "answer")}
        out.append({**fields, "id": f"{turn['id']}-a", "role": "assistant",
                    "content": turn["answer"], "verified": turn["verified"],
                    "routed_to": turn["routed_to"], "created_at": at})
    return out[-limit:] if limit > 0 else []

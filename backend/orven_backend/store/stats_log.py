"""The statistics log: every test run on a data set, kept with its result."""

from __future__ import annotations

import json
import uuid
from datetime import datetime, timezone
from typing import Any

from . import Store


def record(store: Store, dataset_id: str, test: str, params: Any, result: Any,
           project_id: str | None = None) -> str:
    run_id = uuid.uuid4().hex
    with store.transaction() as cur:
        cur.execute("INSERT INTO stats_runs VALUES (?, ?, ?, ?, ?, ?, ?)",
                    [run_id, project_id, dataset_id, test, json.dumps(params), json.dumps(result),
                     datetime.now(timezone.utc)])
    return run_id


def runs(store: Store, dataset_id: str | None = None,
         project_id: str | None = None) -> list[dict[str, Any]]:
    clauses, params = [], []
    if dataset_id:
        clauses.append("dataset_id = ?")
        params.append(dataset_id)
    if project_id:
        clauses.append("project_id = ?")
        params.append(project_id)
    where = f"WHERE {' AND '.join(clauses)}" if clauses else ""
    rows = store.rows(f"SELECT id, project_id, dataset_id, test, params, result, created_at "
                      f"FROM stats_runs {where} ORDER BY created_at DESC", params)
    for r in rows:
        r["params"] = json.loads(r["params"]) if r["params"] else None
        r["result"] = json.loads(r["result"]) if r["result"] else None
    return rows

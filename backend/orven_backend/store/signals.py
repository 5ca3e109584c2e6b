"""Group discovery results, kept per dataset and request with the dataset version they
were computed at, so a reader can tell when the data changed since."""

from __future__ import annotations

import json
from datetime import datetime, timezone
from typing import Any

from . import Store

AUTOMATIC = "auto"


def save(store: Store, dataset_id: str, request_key: str, data_version: Any, quality: str,
         result: dict[str, Any]) -> str:
    now = datetime.now(timezone.utc)
    with store.transaction() as cur:
        cur.execute("INSERT INTO signal_results (dataset_id, request_key, data_version, quality, "
                    "result, generated_at) VALUES (?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (dataset_id, request_key) DO UPDATE SET "
                    "data_version = excluded.data_version, quality = excluded.quality, "
                    "result = excluded.result, generated_at = excluded.generated_at",
                    [dataset_id, request_key, data_version, quality,
                     json.dumps(result, allow_nan=False, default=str), now])
    return now.isoformat()


def get(store: Store, dataset_id: str, request_key: str) -> dict[str, Any] | None:
    row = store.row("SELECT data_version, quality, result, generated_at FROM signal_results "
                    "WHERE dataset_id = ? AND request_key = ?", [dataset_id, request_key])
    if row is None:
        return None
    return {"data_version": row["data_version"], "quality": row["quality"],
            "result": json.loads(row["result"]), "generated_at": row["generated_at"].isoformat()}

"""Settings and small flags kept as JSON values under a key."""

from __future__ import annotations

import contextlib
import json
import threading
from collections.abc import Iterator
from datetime import datetime, timezone
from typing import Any

from .. import Store

# Per thread: the store of a `read_once` block and the settings read in it, if read yet.
_held = threading.local()


@contextlib.contextmanager
def read_once(store: Store) -> Iterator[None]:
    """Within the block, this thread's `get`s on `store` read the settings table once,
    at the first of them, until a write of this thread changes it: for an answer that
    reads several settings (the liveness answer reads six), each read otherwise a
    statement of its own."""
    outer = getattr(_held, "block", None)
    _held.block = [store, None]
    try:
        yield
    finally:
        _held.block = outer


def _settings(store: Store) -> list[tuple[Any, ...]]:
    block = getattr(_held, "block", None)
    if block is None or block[0] is not store:
        return store.cursor().execute("SELECT key, value FROM settings").fetchall()
    if block[1] is None:
        block[1] = store.cursor().execute("SELECT key, value FROM settings").fetchall()
    return block[1]


def _changed(store: Store) -> None:
    block = getattr(_held, "block", None)
    if block is not None and block[0] is store:
        block[1] = None


def get(store: Store, key: str, default: Any = None) -> Any:
    # The table holds a few dozen small rows, so it is read whole and the key looked up
    # here: binding a parameter makes DuckDB 1.4 import pandas, and GET /health reads a
    # setting long before any computation should pay for that import.
    for found_key, raw in _settings(store):
        if found_key == key:
            return default if raw is None else json.loads(raw)
    return default


def updated_at(store: Store, key: str) -> datetime | None:
    """When the value under the key was last written (UTC), or None without one."""
    for found_key, when in store.cursor().execute("SELECT key, updated_at FROM settings").fetchall():
        if found_key == key and isinstance(when, datetime):
            return when if when.tzinfo else when.replace(tzinfo=timezone.utc)
    return None


def put(store: Store, key: str, value: Any) -> None:
    with store.transaction() as cur:
        cur.execute(
            "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?) "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
            [key, json.dumps(value), datetime.now(timezone.utc)])
    _changed(store)


def get_many(store: Store, prefix: str) -> dict[str, Any]:
    rows = store.rows("SELECT key, value FROM settings WHERE starts_with(key, ?)", [prefix])
    return {r["key"][len(prefix):]: json.loads(r["value"]) for r in rows}


def delete(store: Store, key: str) -> None:
    with store.transaction() as cur:
        cur.execute("DELETE FROM settings WHERE key = ?", [key])
    _changed(store)

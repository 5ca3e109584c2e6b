"""Whether the write-ahead log is being folded into the database file.

Every checkpoint, the periodic one and the user's "Try saving now", is noted here. Two
figures come of it for the page:

- a stall: the last `STALL_AFTER` or more attempts in a row failed, so the work in the
  log exists in that one file only;
- constant collisions: of the last `SAMPLE` attempts, at least `SAMPLE_MIN` were made
  and half or more were refused, which means something keeps the database busy
  whenever a save is tried, even if one gets through now and then.

`CheckpointWatch` makes the periodic attempt: every `interval_s`, when the log has
grown to `min_bytes` or more.
"""

from __future__ import annotations

import collections
import logging
import threading
from typing import TYPE_CHECKING, Any

import duckdb

from ..ticker import Ticker

if TYPE_CHECKING:
    from . import Store

log = logging.getLogger("orven.checkpoints")

STALL_AFTER = 2
SAMPLE = 20
SAMPLE_MIN = 5


class CheckpointLog:
    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._recent: collections.deque[bool] = collections.deque(maxlen=SAMPLE)
        self.consecutive_failures = 0

    def note(self, ok: bool) -> None:
        with self._lock:
            self._recent.append(ok)
            self.consecutive_failures = 0 if ok else self.consecutive_failures + 1

    def stalled(self, wal_bytes: int | None) -> dict[str, Any] | None:
        if self.consecutive_failures < STALL_AFTER:
            return None
        return {"wal_bytes": wal_bytes, "consecutive_failures": self.consecutive_failures}

    def collision(self) -> dict[str, int] | None:
        with self._lock:
            sampled = len(self._recent)
            refused = sum(1 for ok in self._recent if not ok)
        if sampled < SAMPLE_MIN or refused * 2 < sampled:
            return None
        return {"refused": refused, "sampled": sampled}


class CheckpointWatch:
    def __init__(self, store: Store, interval_s: float = 60.0, min_bytes: int = 1 << 20) -> None:
        self.store = store
        self.min_bytes = min_bytes
        self._ticker = Ticker("checkpoint-watch", self.tick, interval_s)

    def start(self) -> None:
        self._ticker.start()

    def close(self) -> None:
        self._ticker.close(wait_s=5)

    def tick(self) -> None:
        store = self.store
        if store.closed or store.fault is not None:
            return
        size = store.wal_bytes()
        if size is None or size < self.min_bytes:
            return
        try:
            store.checkpoint()
        except duckdb.Error as exc:
            log.warning("periodic checkpoint refused (%s bytes in the log): %s", size, exc)

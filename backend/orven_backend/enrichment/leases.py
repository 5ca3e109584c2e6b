"""Edit leases: while someone edits a dataset on the Clean page, the background queue
leaves that dataset's work waiting. A lease lasts `LEASE_S` seconds and is kept by
heartbeats; one not renewed in time lapses by itself, so a page that vanished never
holds the queue for good."""

from __future__ import annotations

import threading
import time
import uuid
from typing import Callable

LEASE_S = 150.0
ANY = "*"


class EditLeases:
    def __init__(self, clock: Callable[[], float] = time.monotonic, lease_s: float = LEASE_S) -> None:
        self.clock = clock
        self.lease_s = lease_s
        self._lock = threading.Lock()
        # lease id -> (dataset id or ANY, expiry)
        self._held: dict[str, tuple[str, float]] = {}

    def _drop_lapsed(self) -> None:
        now = self.clock()
        for lease, (_, until) in list(self._held.items()):
            if until <= now:
                del self._held[lease]

    def start(self, dataset_id: str | None, lease: str | None = None) -> str:
        with self._lock:
            self._drop_lapsed()
            lease = lease or uuid.uuid4().hex
            self._held[lease] = (dataset_id or ANY, self.clock() + self.lease_s)
            return lease

    def renew(self, lease: str | None) -> bool:
        """False when the lease lapsed or never was: the caller starts a new one."""
        with self._lock:
            self._drop_lapsed()
            if lease not in self._held:
                return False
            target, _ = self._held[lease]
            self._held[lease] = (target, self.clock() + self.lease_s)
            return True

    def end(self, lease: str | None) -> bool:
        with self._lock:
            return self._held.pop(lease or "", None) is not None

    def holds(self, dataset_id: str) -> bool:
        with self._lock:
            self._drop_lapsed()
            return any(t in (dataset_id, ANY) for t, _ in self._held.values())

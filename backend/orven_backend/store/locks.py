"""One writer per dataset at a time. Every code path that changes a dataset's table
(an operation, an import into it, a writing job) holds that dataset's lock, so two
writers never race on one table; readers never take it."""

from __future__ import annotations

import threading
from collections import defaultdict

_locks: defaultdict[str, threading.RLock] = defaultdict(threading.RLock)
_guard = threading.Lock()


def dataset_lock(dataset_id: str) -> threading.RLock:
    with _guard:
        return _locks[dataset_id]

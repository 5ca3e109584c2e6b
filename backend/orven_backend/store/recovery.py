"""Coming back from a full disk without a restart.

When a write fails for lack of space the store refuses writes, and when the engine
gave up on the database altogether every query fails. This watch looks at the free
space every few seconds; once there is room again it takes writes again, or opens the
database anew (the engine replays its log of committed work). A database that cannot
be opened again for another reason ends the process with its own exit code, so that
the shell starts a fresh backend rather than keep one that answers nothing.
"""

from __future__ import annotations

import logging
import shutil
import threading
from collections.abc import Callable

from ..faults import is_disk_full
from . import Store

log = logging.getLogger("orven.recovery")

# Room a write needs before the store tries again: the engine writes its log in
# blocks and a checkpoint may copy a few of them.
MIN_FREE_BYTES = 16 << 20
MAX_FAILED_REOPENS = 3


class Recovery:
    def __init__(self, store: Store, on_lost: Callable[[str], None], poll_s: float = 2.0,
                 min_free: int = MIN_FREE_BYTES) -> None:
        self.store = store
        self.on_lost = on_lost
        self.poll_s = poll_s
        self.min_free = min_free
        self._failures = 0
        self._stop = threading.Event()

    def start(self) -> None:
        threading.Thread(target=self._run, name="orven-recovery", daemon=True).start()

    def _run(self) -> None:
        while not self._stop.wait(self.poll_s):
            if self.store.fault is not None and not self.store.closed:
                if self.step():
                    return

    def step(self) -> bool:
        """One attempt; True when the backend has given up and asked to end."""
        try:
            free = shutil.disk_usage(self.store.path.parent).free
        except OSError:
            return False
        if free < self.min_free:
            return False
        if not self.store.invalidated:
            self.store.clear_fault()
            log.info("there is room on the disk again; writes are taken again")
            return False
        try:
            self.store.reopen()
        except Exception as exc:
            if is_disk_full(exc):
                return False
            self._failures += 1
            log.error("opening the database again failed (%d of %d): %s", self._failures,
                      MAX_FAILED_REOPENS, exc)
            if self._failures >= MAX_FAILED_REOPENS:
                self.on_lost(str(exc).splitlines()[0] if str(exc) else type(exc).__name__)
                return True
            return False
        self._failures = 0
        log.info("the database was opened again and takes requests")
        return False

    def close(self) -> None:
        self._stop.set()

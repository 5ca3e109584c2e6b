"""When the user last asked for something. Background work waits until no user
request came for a few seconds, so it never competes with what the user is doing.

The page also polls status endpoints every few seconds on its own (health, the
queue, job progress); those are not the user and do not count."""

from __future__ import annotations

import re
import threading
import time
from typing import Callable

from starlette.types import ASGIApp, Receive, Scope, Send

Clock = Callable[[], float]

# Paths the page and the shell poll by themselves.
STATUS_POLL_PREFIXES = ("/health", "/enrichment/", "/jobs/", "/system/", "/taskbar/",
                        "/activity/watch-alerts", "/segment/suggest-k/peek")


# Reads the page repeats on its own timer: the lists the Dashboards page reads again
# while an Overview is built, the model searches every project page follows (and the
# live one's progress), a deep profile's status while it is waited for, the graphics
# card's state, the offline badge and the activity bell. Asked for by a click
# (POST /automl/deep starts a search), the same paths are the user's.
_GET_POLLS = re.compile(r"/dashboards|/projects/[^/]+/datasets|/automl/deep(/[^/]+)?|/profile/status"
                        r"|/hardware/gpu-status|/settings/offline|/activity/digest")


def is_status_poll(method: str, path: str) -> bool:
    if method == "OPTIONS" or path.startswith(STATUS_POLL_PREFIXES):
        return True
    return method == "GET" and _GET_POLLS.fullmatch(path) is not None


class UserActivity:
    """The time of the last user request and how many are still being answered."""

    def __init__(self, clock: Clock = time.monotonic) -> None:
        self.clock = clock
        self._lock = threading.Lock()
        self._last = clock()
        self._in_flight = 0
        self._serving = 0
        self.requests = 0

    def begin(self) -> None:
        with self._lock:
            self._in_flight += 1
            self.requests += 1
            self._last = self.clock()

    def end(self) -> None:
        with self._lock:
            self._in_flight = max(0, self._in_flight - 1)
            self._last = self.clock()

    def enter(self) -> None:
        with self._lock:
            self._serving += 1

    def leave(self) -> None:
        with self._lock:
            self._serving = max(0, self._serving - 1)

    def serving(self) -> int:
        """How many requests, the status polls included, are being answered."""
        with self._lock:
            return self._serving

    def idle_for(self) -> float:
        """Seconds since the last user request ended; 0 while one is being answered."""
        with self._lock:
            if self._in_flight:
                return 0.0
            return max(0.0, self.clock() - self._last)


class UserActivityMiddleware:
    """Counts the user's requests and every request being answered; a plain ASGI
    wrapper so that it costs a few lock operations per request and nothing for the
    replies' bodies."""

    def __init__(self, app: ASGIApp, activity: Callable[[], UserActivity | None]) -> None:
        self.app = app
        self.activity = activity

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        tracker = self.activity() if scope["type"] == "http" else None
        if tracker is None:
            await self.app(scope, receive, send)
            return
        user = not is_status_poll(scope.get("method", ""), scope.get("path", ""))
        tracker.enter()
        if user:
            tracker.begin()
        try:
            await self.app(scope, receive, send)
        finally:
            if user:
                tracker.end()
            tracker.leave()

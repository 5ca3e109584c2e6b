"""Waiting in tests: a poll with a deadline instead of a fixed sleep."""

from __future__ import annotations

import time
from typing import Any, Callable, TypeVar

T = TypeVar("T")

# A look every hundredth of a second; with `paced`, a pause of at least this many
# times as long as the look took, up to the longest pause.
PAUSE_S = 0.01
PAUSE_PER_LOOK = 9
LONGEST_PAUSE_S = 0.2


def wait_until(check: Callable[[], T], what: str, timeout_s: float = 10.0, *,
               paced: bool = False) -> T:
    """Returns the first truthy value of `check`; fails naming `what` at the deadline.
    With `paced`, for a wait on the end of long work: a look that asks the application
    (a request, a query) costs milliseconds, and one every hundredth of a second over a
    job of many seconds would take a good part of a core from the work it waits for.
    A wait that must see a state on the way (progress, a step it then interrupts)
    keeps the steady pace."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        started = time.perf_counter()
        value = check()
        if value:
            return value
        took = time.perf_counter() - started
        time.sleep(min(LONGEST_PAUSE_S, max(PAUSE_S, PAUSE_PER_LOOK * took)) if paced else PAUSE_S)
    raise AssertionError(f"timed out waiting for {what}")


def run_to_settled(client: Any, route: str, what: str,
                   timeout_s: float = 20.0) -> tuple[dict, list[dict]]:
    """Starts the background setup at `route` and polls `route`/status until it settles;
    answers the last status and every status seen."""
    seen = [client.post(route).json()["data"]]

    def settled() -> dict | None:
        status = client.get(f"{route}/status").json()["data"]
        seen.append(status)
        return status if status["stage"] in ("ready", "error", "idle") else None

    return wait_until(settled, what, timeout_s), seen

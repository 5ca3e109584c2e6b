"""Waiting in tests: a poll with a deadline instead of a fixed sleep."""

from __future__ import annotations

import time
from typing import Any, Callable, TypeVar

T = TypeVar("T")


def wait_until(check: Callable[[], T], what: str, timeout_s: float = 10.0) -> T:
    """Returns the first truthy value of `check`; fails naming `what` at the deadline."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.01)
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

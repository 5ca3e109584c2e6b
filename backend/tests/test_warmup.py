"""The analysis libraries are loaded in the background only once the page has asked
for something and the backend is idle, one step at a time, at the backend's own
priority, and never again."""

from __future__ import annotations

import os
import threading

import pytest

from orven_backend.enrichment import UserActivity
from orven_backend.runtime import warmup


class Clock:
    def __init__(self) -> None:
        self.now = 100.0

    def __call__(self) -> float:
        return self.now


@pytest.fixture
def steps(monkeypatch):
    done: list[str] = []
    monkeypatch.setattr(warmup, "load", lambda name: done.append(name))
    return done


def test_it_waits_for_the_page_and_for_quiet_then_goes_a_step_at_a_time(steps):
    clock = Clock()
    activity = UserActivity(clock)
    tick = warmup.WarmUp(lambda: activity, lambda s: steps.append(f"segment {s}"),
                         segments=["stats"], libraries=["scipy.stats", "lightgbm"])
    clock.now += 60
    assert tick() is False and steps == []          # the page has asked nothing yet
    activity.enter()
    activity.begin()
    clock.now += 5
    assert tick() is False and steps == []          # a user request is being answered
    activity.end()
    activity.leave()
    assert tick() is False and steps == []          # it has only just ended
    activity.enter()                                 # a status poll is being answered
    clock.now += 5
    assert tick() is False and steps == []
    activity.leave()
    assert tick() is False
    assert steps == ["segment stats"]
    assert tick() is False and tick() is True
    assert steps == ["segment stats", "scipy.stats", "lightgbm"]


def test_it_waits_while_a_job_of_the_users_runs(steps):
    """An import's read runs for many seconds while the page only polls its progress;
    the libraries load once it has ended, not beside it."""
    clock = Clock()
    activity = UserActivity(clock)
    activity.begin()
    activity.end()
    clock.now += 5
    running = [True]
    tick = warmup.WarmUp(lambda: activity, lambda s: None, segments=[],
                         libraries=["pandas"], jobs_running=lambda: running[0])
    assert tick() is False and steps == []
    running[0] = False
    assert tick() is True and steps == ["pandas"]


def test_a_library_that_fails_to_load_does_not_stop_the_rest(steps, monkeypatch):
    def load(name):
        if name == "broken":
            raise ImportError(name)
        steps.append(name)

    monkeypatch.setattr(warmup, "load", load)
    told: list[str] = []
    monkeypatch.setattr(warmup, "import_failed", told.append)
    clock = Clock()
    activity = UserActivity(clock)
    activity.begin()
    activity.end()
    clock.now += 5
    tick = warmup.WarmUp(lambda: activity, lambda s: None, segments=[],
                         libraries=["broken", "pandas"])
    assert [tick(), tick()] == [False, True]
    assert steps == ["pandas"]
    # Its features are taken away, whatever the check of the libraries said.
    assert told == ["broken"]


def test_it_loads_at_the_priority_of_the_requests_that_wait_for_its_imports(monkeypatch):
    # A request that needs a module being imported waits for that import, and for the
    # interpreter lock it holds: a lowered thread would make the request as slow.
    seen: list[int] = []
    monkeypatch.setattr(warmup, "load", lambda name: seen.append(
        os.getpriority(os.PRIO_PROCESS, threading.get_native_id())))
    clock = Clock()
    activity = UserActivity(clock)
    activity.begin()
    activity.end()
    clock.now += 5
    tick = warmup.WarmUp(lambda: activity, lambda s: None, segments=[], libraries=["numpy"])
    ticker = threading.Thread(target=lambda: [tick(), tick()])
    ticker.start()
    ticker.join()
    assert seen == [os.getpriority(os.PRIO_PROCESS, threading.get_native_id())]


def test_the_libraries_it_loads_exist():
    from importlib.util import find_spec

    assert all(find_spec(name) is not None for name in warmup.LIBRARIES)

"""The check of which analysis libraries import: a child that gives no answer is not a
missing library, and the check is tried again until one answers."""

from __future__ import annotations

import json
import subprocess
import time
from typing import Any

import pytest

from orven_backend.runtime import capabilities


def _answers(*replies: Any):
    """A stand-in for the child: each call takes the next reply (an exception is raised)."""
    calls: list[list[str]] = []

    def run(argv: list[str], **_: Any) -> subprocess.CompletedProcess[str]:
        calls.append(argv)
        reply = replies[min(len(calls), len(replies)) - 1]
        if isinstance(reply, BaseException):
            raise reply
        code, out = reply
        return subprocess.CompletedProcess(argv, code, stdout=out, stderr="")
    return run, calls


def _all(ok: bool) -> str:
    return json.dumps({m: ok for ms in capabilities.NEEDS.values() for m in ms})


def test_a_child_without_an_answer_takes_nothing_away_and_is_asked_again(monkeypatch):
    run, calls = _answers(subprocess.TimeoutExpired("python", 120),
                          (0, json.dumps({**json.loads(_all(True)), "scipy.stats": False}) + "\n"))
    monkeypatch.setattr(capabilities.subprocess, "run", run)
    monkeypatch.setattr(capabilities, "RETRY_AFTER_S", 0.01)
    fresh = capabilities._Imports()
    monkeypatch.setattr(capabilities, "_IMPORTS", fresh)

    assert all(fresh.check().values())
    deadline = time.monotonic() + 10
    while fresh._found is None and time.monotonic() < deadline:
        time.sleep(0.01)
    assert fresh._found is not None and fresh._found["scipy.stats"] is False
    assert [d["capability"] for d in capabilities.degraded({})] == ["advanced_stats"]
    assert len(calls) == 2


@pytest.mark.parametrize("reply, available", [
    ((0, _all(True)), True),
    ((1, ""), False),               # importing took the child down
    ((0, "Segmentation fault\n"), False),
])
def test_a_child_that_ran_is_the_answer_for_good(monkeypatch, reply, available):
    run, calls = _answers(reply)
    monkeypatch.setattr(capabilities.subprocess, "run", run)
    fresh = capabilities._Imports()
    assert set(fresh.check().values()) == {available}
    fresh.check()
    assert len(calls) == 1 and fresh._retry is None


def test_a_retry_that_again_gets_no_answer_schedules_the_next(monkeypatch):
    run, calls = _answers(OSError("no child"), OSError("no child"), (0, _all(True)))
    monkeypatch.setattr(capabilities.subprocess, "run", run)
    monkeypatch.setattr(capabilities, "RETRY_AFTER_S", 0.01)
    fresh = capabilities._Imports()
    fresh.check()
    deadline = time.monotonic() + 10
    while fresh._found is None and time.monotonic() < deadline:
        time.sleep(0.01)
    assert fresh._found is not None and all(fresh._found.values())
    assert len(calls) == 3

"""The check of which analysis libraries import: a child that gives no answer is not a
missing library, and the check is tried again until one answers."""

from __future__ import annotations

import json
import os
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


@pytest.fixture
def install(tmp_path, monkeypatch):
    """An install of its own: its packages' folder, and where the answer is kept."""
    site = tmp_path / "site"
    (site / "scipy-1.13.0.dist-info").mkdir(parents=True)
    monkeypatch.setattr(capabilities.sysconfig, "get_paths",
                        lambda: {"purelib": str(site), "platlib": str(site)})
    return site, tmp_path / "kept" / capabilities.KEPT_NAME


def _started(kept, monkeypatch, *replies: Any):
    run, calls = _answers(*replies)
    monkeypatch.setattr(capabilities.subprocess, "run", run)
    imports = capabilities._Imports()
    imports.kept = kept
    return imports, calls


def test_a_later_start_of_the_same_install_reads_the_answer_instead_of_asking(install, monkeypatch):
    _site, kept = install
    first, calls = _started(kept, monkeypatch, (0, _all(True)))
    assert all(first.check().values()) and len(calls) == 1
    assert kept.stat().st_mode & 0o777 == 0o600

    later, calls = _started(kept, monkeypatch, (0, _all(False)))
    assert later.check() == first.check() and calls == []
    monkeypatch.setattr(capabilities, "_IMPORTS", later)
    assert capabilities.degraded({}) == []


def _damage(kept):
    kept.write_text("{not json")


def _other_key(kept):
    kept.write_text(json.dumps({**json.loads(kept.read_text()), "key": "another install"}))


def _missing_module(kept):
    whole = json.loads(kept.read_text())
    del whole["found"]["scipy.stats"]
    kept.write_text(json.dumps(whole))


def _not_a_flag(kept):
    whole = json.loads(kept.read_text())
    whole["found"]["scipy.stats"] = "yes"
    kept.write_text(json.dumps(whole))


@pytest.mark.parametrize("change", [
    _damage, _other_key, _missing_module, _not_a_flag,
    lambda kept: kept.write_bytes(b"\xff\xfe"),
    lambda kept: kept.write_text("[]"),
    lambda kept: kept.unlink(),
], ids=["damaged", "another key", "a module missing", "not a flag", "not text", "a list", "gone"])
def test_a_kept_answer_that_does_not_fit_is_asked_again_and_replaced(install, monkeypatch, change):
    _site, kept = install
    _started(kept, monkeypatch, (0, _all(True)))[0].check()
    change(kept)
    later, calls = _started(kept, monkeypatch, (0, _all(True)))
    assert all(later.check().values()) and len(calls) == 1
    assert all(_started(kept, monkeypatch)[0].check().values())


@pytest.mark.parametrize("change", [
    lambda site: (site / "scikit_learn-1.5.0.dist-info").mkdir(),     # a package installed
    lambda site: (site / "scipy-1.13.0.dist-info").rename(site / "scipy-1.14.0.dist-info"),
    lambda site: os.utime(site / "scipy-1.13.0.dist-info", ns=(1, 1)),  # reinstalled
    lambda site: (site / "scipy-1.13.0.dist-info").rmdir(),           # removed
], ids=["installed", "upgraded", "reinstalled", "removed"])
def test_a_changed_install_asks_again(install, monkeypatch, change):
    site, kept = install
    _started(kept, monkeypatch, (0, _all(True)))[0].check()
    change(site)
    later, calls = _started(kept, monkeypatch, (0, _all(False)))
    assert not any(later.check().values()) and len(calls) == 1


def test_a_new_backend_version_asks_again(install, monkeypatch):
    _site, kept = install
    _started(kept, monkeypatch, (0, _all(True)))[0].check()
    monkeypatch.setattr(capabilities, "__version__", "99.0.0")
    later, calls = _started(kept, monkeypatch, (0, _all(False)))
    assert not any(later.check().values()) and len(calls) == 1


@pytest.mark.parametrize("reply", [
    (1, ""),                                    # importing took the child down
    subprocess.TimeoutExpired("python", 120),   # no answer in time
    (0, json.dumps({**json.loads(_all(True)), "statsmodels.tsa.api": False})),
], ids=["child down", "no answer", "a library missing"])
def test_only_a_list_in_which_everything_imported_is_kept(install, monkeypatch, reply):
    _site, kept = install
    monkeypatch.setattr(capabilities, "RETRY_AFTER_S", 3600.0)
    imports = _started(kept, monkeypatch, reply)[0]
    imports.check()
    if imports._retry is not None:
        imports._retry.cancel()
    assert not kept.exists()


def test_a_library_that_fails_to_import_in_the_backend_outweighs_the_kept_answer(install, monkeypatch):
    _site, kept = install
    _started(kept, monkeypatch, (0, _all(True)))[0].check()
    later, calls = _started(kept, monkeypatch)
    monkeypatch.setattr(capabilities, "_IMPORTS", later)
    assert capabilities.degraded({}) == []
    capabilities.import_failed("scipy.stats")
    assert [d["capability"] for d in capabilities.degraded({})] == ["advanced_stats"]
    assert calls == [] and not kept.exists()
    # The next start asks the child again.
    again, calls = _started(kept, monkeypatch, (0, _all(True)))
    assert all(again.check().values()) and len(calls) == 1


@pytest.mark.parametrize("writable", [True, False])
def test_the_answer_is_kept_beside_the_install_when_it_may_be_written(tmp_path, monkeypatch, writable):
    install = tmp_path / "install"
    install.mkdir()
    monkeypatch.setattr(capabilities.sys, "prefix", str(install))
    monkeypatch.setattr(capabilities.os, "access",
                        lambda path, mode: writable and path == str(install) and mode == os.W_OK)
    data = tmp_path / "data"
    expected = install if writable else data / "cache"
    assert capabilities.kept_file(data) == expected / capabilities.KEPT_NAME

"""The tiers a test belongs to, for choosing what a run includes (`pytest -m ...`).

Each test is in exactly one of:

- `process`: starts real processes of the backend (its launcher, or the interpreter on
  the package); its module says so with `pytestmark = pytest.mark.process`;
- `api`: builds the application in this process (it uses the `app` fixture, directly or
  through `client`, `store`, `ready_project`, ...);
- `unit`: everything else: functions and classes called directly.

`slow` is marked by hand on tests that take seconds even on an idle machine; the daily
run (`scripts/test.sh --fast`) leaves them and the process tests out. A module whose
tests only read shares one application among them with `pytest.mark.shared_app`, and
a test of the threads that work unasked turns them on with `pytest.mark.background`.
"""

from __future__ import annotations

import pytest

MARKS = {
    "unit": "calls the backend's functions and classes directly",
    "api": "builds the application in this process",
    "process": "starts real backend processes",
    "slow": "takes seconds even on an idle machine; left out of the daily run",
    "shared_app": "the module's tests share one application (they only read); "
                  "shared_app(False) gives one of them its own; with shared_app(own_project=True) "
                  "each test makes the kit's project and dataset afresh in it",
    "seeded": "each test starts on a copy of a database with the kit's Terms, project and "
              "dataset (and the module's own seeded(name=make)) made once for the module; "
              "with seeded(reused=True), on the application the test before left unchanged",
    "background": "the application runs its background threads (watches, queue workers)",
    "engine_threads": "engine_threads(n): the database engines the test makes start on n "
                      "threads instead of one, for faults that show only when the engine "
                      "splits its work (conftest.py)",
}
TIERS = ("unit", "api", "process")


def register(config: pytest.Config) -> None:
    for name, text in MARKS.items():
        config.addinivalue_line("markers", f"{name}: {text}")


def assign(items: list[pytest.Item]) -> None:
    """Gives every test without a tier of its own the one its fixtures imply."""
    for item in items:
        if any(item.get_closest_marker(t) is not None for t in TIERS):
            continue
        uses_app = "app" in getattr(item, "fixturenames", ())
        item.add_marker("api" if uses_app else "unit")

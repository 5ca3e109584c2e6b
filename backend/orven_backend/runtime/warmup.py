"""Loading what the first analysis needs while the user looks at the page.

The numerical libraries load on first use: a second or more for each of them, so the
first test or model a user starts after a launch waited three to five seconds longer
than the next one. Once the page has asked for its first things and no request is
being answered, a background step builds the analysis routes and imports those
libraries one at a time, each only while the backend is otherwise idle. The backend's
memory grows by what the libraries hold; they would be loaded by the first analysis
anyway.

A job the user started (an import, a model's training) is work under way too, though
the page only polls its progress meanwhile: the steps wait for it to end. Loading the
libraries beside a large import's read took a core from it and added their memory to
the import's peak (measured: the read about a third slower, 250 MB more at its peak).

The step runs at the backend's own priority. An import holds Python's interpreter lock
and the lock of the module it loads, and a request that comes in meanwhile needs both:
on a thread of the lowest priority, which a busy machine leaves waiting for seconds at a
time, that request waited as long (a chart the user asked for came after many seconds),
where at the same priority it waits at most for the one import under way.
"""

from __future__ import annotations

import functools
import logging
from collections.abc import Callable, Sequence

from ..core.first_imports import load
from ..enrichment import UserActivity
from .capabilities import import_failed

log = logging.getLogger("orven.warmup")

# What the analysis pages' first requests import, roughly in the order they need it.
LIBRARIES = ("numpy", "pandas", "scipy.stats", "statsmodels.api", "pingouin",
             "sklearn.linear_model", "sklearn.ensemble", "sklearn.model_selection",
             "lightgbm", "orven_backend.predict.training", "orven_backend.analysis.stats.measurement")
# The path segments of the analysis routes, built before the libraries are imported.
SEGMENTS = ("stats", "automl")
# How long the page must have asked nothing before a step runs.
IDLE_S = 1.0


class WarmUp:
    """A `Ticker`'s tick: one step a tick while the user is idle; True when done."""

    def __init__(self, activity: Callable[[], UserActivity | None],
                 build_segment: Callable[[str], object],
                 segments: Sequence[str] = SEGMENTS, libraries: Sequence[str] = LIBRARIES,
                 jobs_running: Callable[[], bool] = lambda: False) -> None:
        self._activity = activity
        self._jobs_running = jobs_running
        self._steps: list[Callable[[], object]] = [
            *(functools.partial(build_segment, s) for s in segments),
            *(functools.partial(_load, m) for m in libraries)]

    def __call__(self) -> bool:
        if not self._steps:
            return True
        activity = self._activity()
        # Nothing before the page has asked for something of its own: until then the
        # start itself is under way.
        if activity is None or activity.requests == 0 or activity.serving():
            return False
        if activity.idle_for() < IDLE_S or self._jobs_running():
            return False
        step = self._steps.pop(0)
        try:
            step()
        except Exception:  # noqa: BLE001 - a library that does not load is the analysis' to report
            log.warning("warming up: a step failed", exc_info=True)
        return not self._steps


def _load(module: str) -> None:
    """Loads the module; one that does not import takes its features away at once, whatever
    the check of the libraries said."""
    try:
        load(module)
    except Exception:
        import_failed(module)
        raise

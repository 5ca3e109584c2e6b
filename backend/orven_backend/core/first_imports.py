"""The numerical libraries' first import, one thread at a time.

Two threads importing a package with circular imports inside it for the first time can
each take half of it: Python then hands one of them a module still being initialised,
and an analysis fails with "cannot import name ... from partially initialized module".
Requests and the start's warm-up load these libraries through `load`, which imports
under one lock until a module is in `sys.modules`; afterwards it costs a lookup.

A first import also holds the lock of the module it loads until it is done, so whoever
needs that module waits for the thread importing it. Background work lowered in
priority, which a busy machine leaves waiting for seconds at a time, therefore never
imports the libraries it needs itself: they are loaded (`load_each`) before it is
lowered."""

from __future__ import annotations

import importlib
import logging
import sys
import threading
from collections.abc import Iterable
from types import ModuleType

log = logging.getLogger("orven.first_imports")

_lock = threading.Lock()

# What a library's first use imports, by the name the statistics replies give it.
MODULES: dict[str, tuple[str, ...]] = {
    "statsmodels": ("statsmodels.api", "statsmodels.formula.api"),
    # pingouin itself imports statsmodels only for an unbalanced or many-factor ANOVA and
    # for ANCOVA, which no route asks of it (those run on statsmodels by that name), so
    # a first intraclass correlation is spared statsmodels' seconds of import.
    "pingouin": ("pingouin",),
    "scipy": ("scipy.stats",),
    "lifelines": ("lifelines",),
    "factor_analyzer": ("factor_analyzer",),
}


def _loaded(name: str) -> bool:
    """Whether the module is imported whole. One that another thread is importing is in
    `sys.modules` already, still without most of its names, until that import ends."""
    module = sys.modules.get(name)
    return module is not None and not getattr(getattr(module, "__spec__", None),
                                              "_initializing", False)


def load(*modules: str) -> list[ModuleType]:
    """The modules, each imported once under the one lock if not yet loaded."""
    if all(_loaded(m) for m in modules):
        return [sys.modules[m] for m in modules]
    with _lock:
        return [importlib.import_module(m) for m in modules]


def load_library(library: str | None) -> None:
    """Loads what the named library's first use imports (nothing for an unknown name)."""
    if library in MODULES:
        load(*MODULES[library])


def load_each(modules: Iterable[str]) -> None:
    """Loads the modules one at a time, so that a request needing one waits at most for
    the import under way; one that does not load is passed over (the analysis that
    needs it reports that)."""
    for module in modules:
        try:
            load(module)
        except Exception:  # noqa: BLE001 - a library missing here is its analysis' to report
            log.debug("could not load %s", module, exc_info=True)

"""The numerical libraries' first import, one thread at a time.

Two threads importing a package with circular imports inside it for the first time can
each take half of it: Python then hands one of them a module still being initialised,
and an analysis fails with "cannot import name ... from partially initialized module".
Requests and the start's warm-up load these libraries through `load`, which imports
under one lock until a module is in `sys.modules`; afterwards it costs a lookup."""

from __future__ import annotations

import importlib
import sys
import threading
from types import ModuleType

_lock = threading.Lock()

# What a library's first use imports, by the name the statistics replies give it.
MODULES: dict[str, tuple[str, ...]] = {
    "statsmodels": ("statsmodels.api", "statsmodels.formula.api"),
    "pingouin": ("statsmodels.api", "pingouin"),
    "scipy": ("scipy.stats",),
    "lifelines": ("lifelines",),
    "factor_analyzer": ("factor_analyzer",),
}


def load(*modules: str) -> list[ModuleType]:
    """The modules, each imported once under the one lock if not yet loaded."""
    if all(m in sys.modules for m in modules):
        return [sys.modules[m] for m in modules]
    with _lock:
        return [importlib.import_module(m) for m in modules]


def load_library(library: str | None) -> None:
    """Loads what the named library's first use imports (nothing for an unknown name)."""
    if library in MODULES:
        load(*MODULES[library])

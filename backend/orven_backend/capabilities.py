"""Which optional analysis features this backend can serve right now, from real
imports of the libraries each needs, the analysis-components pack and the engine."""

from __future__ import annotations

import functools
import importlib
from typing import Any

# The libraries of the backend's own environment each feature imports.
NEEDS: dict[str, tuple[str, ...]] = {
    "core": ("duckdb", "pyarrow", "pandas"),
    "predict": ("sklearn.linear_model", "sklearn.ensemble"),
    "train": ("sklearn.model_selection",),
    "forecasting": ("statsmodels.tsa.api",),
    "advanced_stats": ("scipy.stats", "statsmodels.api"),
}


@functools.lru_cache(maxsize=None)
def imports(module: str) -> bool:
    """The environment does not change while the backend runs, so each answer holds."""
    try:
        importlib.import_module(module)
        return True
    except Exception:
        return False


def capabilities(libpack: dict[str, Any], engine_running: bool,
                 chat_model_held: bool) -> dict[str, Any]:
    found: dict[str, Any] = {name: all(imports(m) for m in modules)
                             for name, modules in NEEDS.items()}
    found["nlp"] = bool(libpack.get("present"))
    found["chat"] = engine_running and chat_model_held
    found["engine_running"] = engine_running
    found["tester_controls"] = False
    found["libpack"] = {k: libpack.get(k) for k in (
        "present", "installed_version", "required_version", "reason", "missing_members",
        "simulated")}
    return found

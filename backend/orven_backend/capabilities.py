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


# What each seeded database extension and optional feature gives the user, named the
# way the reduced-mode notice words it.
EXTENSION_CAPABILITIES: dict[str, tuple[str, str]] = {
    "httpfs": ("encrypted_databases", "Encrypted databases"),
}
FEATURE_TEXT: dict[str, str] = {
    "predict": "Predictions",
    "train": "Model training",
    "forecasting": "Forecasting",
    "advanced_stats": "Advanced statistics",
}


def degraded(extension_errors: dict[str, str]) -> list[dict[str, str | None]]:
    """Seeded extensions that were there but did not load, and optional features whose
    libraries do not import, each with the capability it takes away."""
    found: list[dict[str, str | None]] = []
    for name, error in sorted(extension_errors.items()):
        capability, text = EXTENSION_CAPABILITIES.get(name, (name, f"The {name} database extension"))
        found.append({"name": name, "capability": capability, "kind": "extension",
                      "message": f"{text} are unavailable: the {name} database extension "
                                 f"did not load ({error}).", "error": error})
    for feature, modules in NEEDS.items():
        if feature == "core":
            continue
        missing = [m for m in modules if not imports(m)]
        if missing:
            found.append({"name": missing[0], "capability": feature, "kind": "library",
                          "message": f"{FEATURE_TEXT.get(feature, feature)} are unavailable: "
                                     f"the {missing[0].split('.')[0]} library did not load.",
                          "error": None})
    return found

"""Which optional analysis features this backend can serve right now, from real
imports of the libraries each needs, the analysis-components pack and the engine.

The imports are tried in a child interpreter of the same environment: importing the
numerical libraries here would hold a couple of hundred megabytes in the backend
from its first minute, long before any analysis needs them. The environment does
not change while the backend runs, so the answer is found once. A child that gives no
answer (a machine too busy to finish the imports in time, or no child at all) says
nothing about the libraries: until an answer comes, every feature is offered and the
check is tried again a little later, so a busy first minute does not take statistics
away for the whole session.
"""

from __future__ import annotations

import json
import logging
import subprocess
import sys
import threading
from typing import Any

log = logging.getLogger("orven.capabilities")

# The libraries of the backend's own environment each feature imports.
NEEDS: dict[str, tuple[str, ...]] = {
    "core": ("duckdb", "pyarrow", "pandas"),
    "predict": ("sklearn.linear_model", "sklearn.ensemble"),
    "train": ("sklearn.model_selection",),
    "forecasting": ("statsmodels.tsa.api",),
    "advanced_stats": ("scipy.stats", "statsmodels.api"),
}


_PROBE = """
import importlib, json, sys
found = {}
for name in sys.argv[1:]:
    try:
        importlib.import_module(name)
        found[name] = True
    except Exception:
        found[name] = False
print(json.dumps(found))
"""
PROBE_TIMEOUT_S = 120.0
# How long after a probe without an answer the next one runs.
RETRY_AFTER_S = 30.0


class _Imports:
    """Which of the modules import, tried in a child interpreter until one answers."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._found: dict[str, bool] | None = None
        self._retry: threading.Timer | None = None

    def check(self) -> dict[str, bool]:
        modules = sorted({m for ms in NEEDS.values() for m in ms})
        with self._lock:
            if self._found is None:
                found = _probe(modules)
                if found is None:
                    self._retry_later()
                    return dict.fromkeys(modules, True)
                self._found = found
            return self._found

    def _retry_later(self) -> None:
        waiting = self._retry
        if waiting is not None and waiting.is_alive() and waiting is not threading.current_thread():
            return
        self._retry = threading.Timer(RETRY_AFTER_S, self.check)
        self._retry.name = "orven-capabilities-retry"
        self._retry.daemon = True
        self._retry.start()

    def start(self) -> None:
        """Finds the answer in the background, so the first page that asks need not wait."""
        threading.Thread(target=self.check, name="orven-capabilities", daemon=True).start()


def _probe(modules: list[str]) -> dict[str, bool] | None:
    """Which modules import, or None when the child gave no answer in time."""
    try:
        done = subprocess.run([sys.executable, "-c", _PROBE, *modules], capture_output=True,
                              text=True, timeout=PROBE_TIMEOUT_S, check=False)
    except (OSError, subprocess.SubprocessError) as exc:
        log.warning("could not yet check which analysis libraries import: %s", exc)
        return None
    try:
        found = json.loads(done.stdout.strip().splitlines()[-1])
        return {m: found.get(m) is True for m in modules}
    except (ValueError, IndexError, AttributeError) as exc:
        # The child ran and ended without its list: importing took it down.
        log.warning("the analysis libraries' import check ended without an answer "
                    "(exit %s): %s", done.returncode, exc)
        return {m: False for m in modules}


_IMPORTS = _Imports()
start_check = _IMPORTS.start


def imports(module: str) -> bool:
    return _IMPORTS.check().get(module, False)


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

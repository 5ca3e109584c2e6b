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

The check costs a few processor-seconds (the child imports every library), and what it
finds changes only with the install. Its answer is kept in a file, beside the install
where that can be written (so every data folder started by it shares the answer), else
in the data folder's cache, under a key of everything that would change it: the
backend's version, the interpreter, and the installed packages' metadata. A start whose
key matches reads the answer instead of asking a child; any other start asks. Only an
answer in which every library imported is kept, so a passing failure takes nothing away
beyond its session; and a library that fails to import in the backend loses its features
at once, whatever the kept answer says, which is then dropped so the next start asks again.
"""

from __future__ import annotations

import contextlib
import hashlib
import json
import logging
import os
import subprocess
import sys
import sysconfig
import threading
from pathlib import Path
from typing import Any

from .. import __version__
from .boot import write_private_file

log = logging.getLogger("orven.capabilities")

# The libraries of the backend's own environment each feature imports.
NEEDS: dict[str, tuple[str, ...]] = {
    "core": ("duckdb", "pyarrow", "pandas"),
    "predict": ("sklearn.linear_model", "sklearn.ensemble"),
    "train": ("sklearn.model_selection",),
    "forecasting": ("statsmodels.tsa.api",),
    "advanced_stats": ("scipy.stats", "statsmodels.api"),
}
# Every module the features need, each once: what the check asks about.
MODULES = sorted({m for ms in NEEDS.values() for m in ms})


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
# The kept answer's file name, beside the install or in the data folder's cache.
KEPT_NAME = "orven-capabilities.json"


def install_key(modules: list[str]) -> str:
    """What the child's answer depends on: the backend's version, the interpreter
    (the file it runs, and the C library under it), where else it looks for modules,
    the modules asked about, and each installed package's metadata folder (its name
    carries the version; a reinstall makes it anew)."""
    python = os.path.realpath(sys.executable)
    with contextlib.suppress(OSError):
        python += f":{os.stat(python).st_mtime_ns}"
    packages: list[str] = []
    for folder in dict.fromkeys(sysconfig.get_paths()[k] for k in ("purelib", "platlib")):
        try:
            with os.scandir(folder) as entries:
                for entry in entries:
                    if entry.name.endswith((".dist-info", ".egg-info", ".pth", ".egg-link")):
                        packages.append(f"{folder}/{entry.name}:{entry.stat().st_mtime_ns}")
        except OSError:
            packages.append(f"{folder}:unreadable")
    whole = {"backend": __version__, "python": python, "version": sys.version,
             "libc": os.confstr("CS_GNU_LIBC_VERSION") if "CS_GNU_LIBC_VERSION" in os.confstr_names
             else "", "path": os.environ.get("PYTHONPATH", ""), "modules": modules,
             "packages": sorted(packages)}
    return hashlib.sha256(json.dumps(whole, sort_keys=True).encode()).hexdigest()


def kept_file(data_dir: Path) -> Path:
    """Beside the install when the backend may write there, else in the data folder."""
    if os.access(sys.prefix, os.W_OK):
        return Path(sys.prefix) / KEPT_NAME
    return data_dir / "cache" / KEPT_NAME


def read_kept(path: Path, key: str, modules: list[str]) -> dict[str, bool] | None:
    """The kept answer when it was found under this key and names every module; None
    for a missing, unreadable or damaged file, or one of another install."""
    try:
        kept = json.loads(path.read_text(encoding="utf-8"))
        found = kept["found"] if isinstance(kept, dict) and kept.get("key") == key else None
    except (OSError, ValueError, KeyError, UnicodeDecodeError):
        return None
    if not isinstance(found, dict) or not all(isinstance(found.get(m), bool) for m in modules):
        return None
    return {m: found[m] for m in modules}


def write_kept(path: Path, key: str, found: dict[str, bool]) -> None:
    try:
        path.parent.mkdir(parents=True, exist_ok=True, mode=0o700)
        write_private_file(path, json.dumps({"key": key, "found": found}, sort_keys=True))
    except OSError as exc:
        log.info("could not keep the analysis libraries' import check: %s", exc)


class _Imports:
    """Which of the modules import, tried in a child interpreter until one answers."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._found: dict[str, bool] | None = None
        self._retry: threading.Timer | None = None
        # Where the answer is kept between starts; None keeps it in memory only.
        self.kept: Path | None = None

    def check(self) -> dict[str, bool]:
        modules = MODULES
        with self._lock:
            if self._found is None:
                kept, key = self.kept, ""
                if kept is not None:
                    key = install_key(modules)
                    self._found = read_kept(kept, key, modules)
                    if self._found is not None:
                        return self._found
                found, answered = _probe(modules)
                if found is None:
                    self._retry_later()
                    return dict.fromkeys(modules, True)
                self._found = found
                # A library that did not import may have met a passing trouble (memory,
                # open files): that answer holds for this session only.
                if kept is not None and answered and all(found.values()):
                    write_kept(kept, key, found)
            return self._found

    def failed(self, module: str) -> None:
        """A module that did not import in the backend: whatever the check said, its
        features are unavailable, and the kept answer is not used again."""
        with self._lock:
            if self._found is None or self._found.get(module) is not True:
                return
            self._found = {**self._found, module: False}
            if self.kept is not None:
                with contextlib.suppress(OSError):
                    self.kept.unlink(missing_ok=True)

    def _retry_later(self) -> None:
        waiting = self._retry
        if waiting is not None and waiting.is_alive() and waiting is not threading.current_thread():
            return
        self._retry = threading.Timer(RETRY_AFTER_S, self.check)
        self._retry.name = "orven-capabilities-retry"
        self._retry.daemon = True
        self._retry.start()

    def start(self, data_dir: Path | None = None) -> None:
        """Finds the answer in the background, so the first page that asks need not wait;
        with a data folder, the answer is kept for the next start of the same install."""
        if data_dir is not None:
            self.kept = kept_file(data_dir)
        threading.Thread(target=self.check, name="orven-capabilities", daemon=True).start()


def _probe(modules: list[str]) -> tuple[dict[str, bool] | None, bool]:
    """Which modules import, or None when the child gave no answer in time; and
    whether the child gave its list (one that ended without it, its imports having
    taken it down, is not an answer to keep)."""
    try:
        done = subprocess.run([sys.executable, "-c", _PROBE, *modules], capture_output=True,
                              text=True, timeout=PROBE_TIMEOUT_S, check=False)
    except (OSError, subprocess.SubprocessError) as exc:
        log.warning("could not yet check which analysis libraries import: %s", exc)
        return None, False
    try:
        found = json.loads(done.stdout.strip().splitlines()[-1])
        return {m: found.get(m) is True for m in modules}, True
    except (ValueError, IndexError, AttributeError) as exc:
        # The child ran and ended without its list: importing took it down.
        log.warning("the analysis libraries' import check ended without an answer "
                    "(exit %s): %s", done.returncode, exc)
        return {m: False for m in modules}, False


_IMPORTS = _Imports()


def start_check(data_dir: Path | None = None) -> None:
    _IMPORTS.start(data_dir)


def import_failed(module: str) -> None:
    _IMPORTS.failed(module)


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

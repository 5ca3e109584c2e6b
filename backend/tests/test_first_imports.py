"""The numerical libraries' first import from several threads at once."""

from __future__ import annotations

import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.process

# A fresh interpreter, so the libraries are really imported for the first time; every
# thread must get whole modules (a half-initialised statsmodels lacks RLM).
SCRIPT = textwrap.dedent("""
    import sys, threading
    from orven_backend.core.first_imports import load_library
    errors = []
    def first(library):
        try:
            load_library(library)
            import statsmodels.api as sm
            sm.RLM
        except Exception as exc:
            errors.append(repr(exc))
    threads = [threading.Thread(target=first, args=(lib,))
               for lib in ("statsmodels", "pingouin", "scipy", "statsmodels") * 2]
    for t in threads: t.start()
    for t in threads: t.join()
    print(errors)
    sys.exit(1 if errors else 0)
""")


def test_first_imports_from_several_threads_give_whole_modules():
    done = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr


# Holding the first imports' lock, a mutual information asked for on another thread must
# wait for it before importing scikit-learn: the ranking's workers ask side by side.
WAITS = textwrap.dedent("""
    import sys, threading, time
    import numpy as np
    from orven_backend.analysis import factors
    from orven_backend.core import first_imports
    assert "sklearn" not in sys.modules
    t = np.arange(50.0)
    found = []
    with first_imports._lock:
        worker = threading.Thread(target=lambda: found.append(factors.mutual_info(
            t, t % 7, discrete_target=False, discrete_input=False)))
        worker.start()
        worker.join(1.0)
        imported_meanwhile = "sklearn" in sys.modules
    worker.join()
    print(imported_meanwhile, found)
    sys.exit(1 if imported_meanwhile or len(found) != 1 else 0)
""")


def test_mutual_information_imports_its_library_one_thread_at_a_time():
    done = subprocess.run([sys.executable, "-c", WAITS], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr


def test_a_module_another_thread_is_still_importing_is_not_handed_out(monkeypatch):
    import threading
    import types
    from importlib.machinery import ModuleSpec

    from orven_backend.core import first_imports

    # In `sys.modules` already, but its import not yet ended, as another thread leaves it.
    half = types.ModuleType("orven_half_imported")
    half.__spec__ = ModuleSpec("orven_half_imported", None)
    half.__spec__._initializing = True  # type: ignore[attr-defined]
    monkeypatch.setitem(sys.modules, "orven_half_imported", half)
    got: list = []
    with first_imports._lock:
        asker = threading.Thread(target=lambda: got.append(first_imports.load("orven_half_imported")))
        asker.start()
        asker.join(0.5)
        assert got == [], "a module still being imported was handed out"
        half.__spec__._initializing = False  # type: ignore[attr-defined]
    asker.join(10)
    assert got == [[half]]

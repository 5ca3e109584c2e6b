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

"""The linter and the type checker run with the tests: a finding fails the run. Both
are pinned in requirements.txt and configured in pyproject.toml. A checker that is
missing fails too, so the run never passes without having checked."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import pytest

BACKEND = Path(__file__).resolve().parent.parent
STANDIN_ENGINE = BACKEND.parent / "tests" / "standins" / "standin_engine.py"
FILE_SERVER = STANDIN_ENGINE.with_name("file_server.py")
LOOPBACK = STANDIN_ENGINE.with_name("loopback.py")
# Caches live beside the interpreter's environment, outside the source tree.
CACHE = Path(sys.prefix) / "check-caches"

CHECKS = {
    "ruff": ["-m", "ruff", "check", "--cache-dir", str(CACHE / "ruff"),
             "orven_backend", "tests", str(STANDIN_ENGINE), str(FILE_SERVER),
             str(LOOPBACK)],
    "mypy": ["-m", "mypy", "--cache-dir", str(CACHE / "mypy")],
}


@pytest.mark.parametrize("name", CHECKS)
def test_the_code_passes(name):
    done = subprocess.run([sys.executable, *CHECKS[name]], cwd=BACKEND, capture_output=True,
                          text=True, timeout=600)
    assert done.returncode == 0, f"{name} found problems:\n{done.stdout}{done.stderr}"

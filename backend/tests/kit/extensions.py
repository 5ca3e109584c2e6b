"""DuckDB's signed extensions, seeded into a test's data folder as the shell seeds them."""

from __future__ import annotations

import shutil
import sys
from pathlib import Path

import pytest

# The install tree the build laid out: build/backend/_internal is this interpreter's
# environment, and build/duckdb_extensions sits two folders up.
INSTALLED_EXTENSIONS = Path(sys.prefix).parents[1] / "duckdb_extensions"


def seed(settings):
    """`settings` with the install tree's extensions copied into its data folder."""
    if not INSTALLED_EXTENSIONS.is_dir():
        pytest.skip("run with the install tree's interpreter (scripts/setup-backend.sh)")
    settings.data_dir.mkdir(parents=True)
    shutil.copytree(INSTALLED_EXTENSIONS, settings.extension_dir)
    return settings

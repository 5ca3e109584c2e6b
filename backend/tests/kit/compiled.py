"""The explainer's compiled helpers, kept between test processes.

The model explainer (shap) compiles its masking helpers with numba the first time a
process explains a row by permutations: some seven processor seconds, paid again by
every test process that gets such a test. Numba can keep what it compiled in a folder
and load it in the next process, but shap does not ask it to; `install` turns that on
for shap's helpers as each of their modules is imported (before anything calls them).
The machine code is the same as compiled afresh; numba compiles again when a helper's
source or numba itself changes. The helpers handed another compiled function (the
link) are kept too: numba names a compiled function in what it keeps by an id drawn
at random in each process, so a later process would never find them; shap's link
functions are given ids of their own name instead, and a later process finds its own
link under the id that was kept.

The folder (`NUMBA_CACHE_DIR`, read when numba is first imported) is the one named in
the environment, or one of this user's in the temporary folder, kept between runs.
"""

from __future__ import annotations

import importlib.abc
import importlib.machinery
import os
import sys
import tempfile
from collections.abc import Sequence
from pathlib import Path
from types import ModuleType
from typing import Any

# The modules of shap that compile functions of their own when first called.
COMPILING = frozenset({"shap.links", "shap.utils._masked_model", "shap.maskers._tabular"})
# The module of the link functions that the helpers are handed.
LINKS = "shap.links"


def _keep_compiled(module: ModuleType) -> None:
    for name, value in list(vars(module).items()):
        # numba's dispatchers: a compiled function before its first call.
        if not (callable(getattr(value, "enable_caching", None)) and hasattr(value, "py_func")):
            continue
        if module.__name__ == LINKS:
            # The helpers' kept signatures name the link they were handed by this id.
            value._set_uuid(f"{LINKS}.{name}")
        value.enable_caching()


class _KeepCompiled(importlib.abc.MetaPathFinder):
    def find_spec(self, fullname: str, path: Sequence[str] | None,
                  target: ModuleType | None = None) -> Any:
        if fullname not in COMPILING:
            return None
        spec = importlib.machinery.PathFinder.find_spec(fullname, path)
        loader = getattr(spec, "loader", None)
        if loader is None or not hasattr(loader, "exec_module"):
            return spec
        run = loader.exec_module

        def exec_module(module: ModuleType) -> None:
            run(module)
            _keep_compiled(module)
        # The loader is this one module's (the import system makes a file loader for each module).
        loader.exec_module = exec_module
        return spec


def install() -> None:
    """Keeps shap's compiled helpers from this process on, unless numba is loaded already."""
    if "numba" in sys.modules or any(isinstance(f, _KeepCompiled) for f in sys.meta_path):
        return
    folder = Path(tempfile.gettempdir()) / f"orven-tests-numba-{os.getuid()}"
    os.environ.setdefault("NUMBA_CACHE_DIR", str(folder))
    sys.meta_path.insert(0, _KeepCompiled())

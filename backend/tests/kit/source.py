"""The backend's own source as the rule tests read it: each file read, parsed and walked
once per test process, however many tests look at it.

The tests that hold the code to its rules (the import layers, the ground floor's type
lists, the store's cursors and views, the SQL names) each go over all six hundred
modules; parsed for each test again, the walks cost seconds apiece. The trees are shared:
a test reads them and never changes them.
"""

from __future__ import annotations

import ast
import functools
from pathlib import Path

import orven_backend

PACKAGE = Path(orven_backend.__file__).resolve().parent


@functools.cache
def text(path: Path) -> str:
    return path.read_text(encoding="utf-8")


@functools.cache
def parsed(source: str) -> ast.Module:
    """The tree of `source` (a file's text, or a snippet a test writes)."""
    return ast.parse(source)


def tree(path: Path) -> ast.Module:
    return parsed(text(path))


@functools.cache
def nodes(path: Path) -> tuple[ast.AST, ...]:
    """Every node of the file's tree, in `ast.walk` order."""
    return tuple(ast.walk(tree(path)))


@functools.cache
def files(folder: Path = PACKAGE) -> tuple[Path, ...]:
    """The Python files under `folder`, in a stable order."""
    return tuple(sorted(folder.rglob("*.py")))

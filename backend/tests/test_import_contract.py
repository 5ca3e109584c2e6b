"""The backend's packages import one way: ground → core → analysis, ops → store → jobs,
ingest, network → engine, installs → the features → runtime → api → the application
(backend/README.md draws it). A package never imports one above it, not even inside a
function, and the packages' imports form no cycle. An import of ours inside a function
says why on its line or the comment line above it (start-up laziness, or the cycle it
breaks), since a hidden import hides the graph. Imports are read with `ast`."""

from __future__ import annotations

import ast
import functools
import io
import tokenize
from collections import defaultdict
from pathlib import Path

import pytest

PACKAGE = Path(__file__).resolve().parent.parent / "orven_backend"

# Low to high. A module or package may import what sits in its own layer or below.
# "" is the package's own __init__ (the version and the process-wide settings).
LAYERS: list[set[str]] = [
    {"", "sql", "dtypes"},
    {"core", "framework"},
    {"analysis", "ops"},
    {"store"},
    {"jobs", "ingest", "network"},
    {"engine", "installs"},
    {"enrichment", "chat", "factors", "predict", "segments", "texts", "dashboards", "reports",
     "legal_documents"},
    {"runtime"},
    {"api"},
    {"main", "__main__"},
]
LAYER = {name: i for i, names in enumerate(LAYERS) for name in names}
# The ground floor imports nothing of ours.
GROUND = {"sql", "dtypes"}


def _module_name(path: Path) -> str:
    parts = list(path.relative_to(PACKAGE).with_suffix("").parts)
    if parts[-1] == "__init__":
        parts = parts[:-1]
    return ".".join(parts)


MODULES = {_module_name(p): p for p in PACKAGE.rglob("*.py")}


def _owner(name: str) -> str | None:
    """The module of ours that an imported dotted name (relative to the package) is."""
    while name not in MODULES:
        if "." not in name:
            return None
        name = name.rpartition(".")[0]
    return name


def _type_checking(node: ast.If) -> bool:
    test = node.test
    return (isinstance(test, ast.Name) and test.id == "TYPE_CHECKING") or \
        (isinstance(test, ast.Attribute) and test.attr == "TYPE_CHECKING")


@functools.cache
def imports_of(module: str) -> list[tuple[str, bool, int]]:
    """(module of ours imported, whether inside a function, line), outside
    `if TYPE_CHECKING:` blocks. Read once per module of ours: the tests below go over
    the same imports, and parsing six hundred files takes seconds. Callers only read
    the list."""
    path = MODULES[module]
    found: list[tuple[str, bool, int]] = []

    def visit(node: ast.AST, local: bool) -> None:
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.If) and _type_checking(child):
                for rest in child.orelse:
                    visit(rest, local)
                continue
            inner = local or isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda))
            if isinstance(child, ast.Import):
                for alias in child.names:
                    if alias.name.startswith("orven_backend."):
                        target = _owner(alias.name.removeprefix("orven_backend."))
                        if target is not None:
                            found.append((target, local, child.lineno))
            elif isinstance(child, ast.ImportFrom):
                if child.level:
                    base = module.split(".") if module else []
                    if path.name != "__init__.py":
                        base = base[:-1]
                    base = base[:len(base) - (child.level - 1)]
                    source = ".".join(base + ([child.module] if child.module else []))
                elif (child.module or "").startswith("orven_backend"):
                    source = (child.module or "").removeprefix("orven_backend").lstrip(".")
                else:
                    continue
                for alias in child.names:
                    full = f"{source}.{alias.name}" if source else alias.name
                    target = full if full in MODULES else _owner(source)
                    if target is not None:
                        found.append((target, local, child.lineno))
            visit(child, inner)

    visit(ast.parse(path.read_text(encoding="utf-8")), False)
    return found


def _top(module: str) -> str:
    return module.split(".")[0]


def _edges() -> list[tuple[str, str, bool, int]]:
    return [(module, target, local, line) for module in MODULES
            for target, local, line in imports_of(module) if _top(target) != _top(module)]


def test_every_module_sits_in_a_layer():
    tops = {_top(m) for m in MODULES}
    assert tops - set(LAYER) == set(), "a package or module missing from LAYERS"
    assert set(LAYER) - tops <= GROUND, "LAYERS names a package that is gone"


def test_no_package_imports_one_above_it():
    upward = []
    for module, target, local, line in _edges():
        if LAYER[_top(target)] <= LAYER[_top(module)]:
            continue
        upward.append(f"{module}:{line} imports {target}{' (in a function)' if local else ''}")
    assert not upward, "imports that reach up a layer:\n" + "\n".join(upward)


def test_the_ground_floor_imports_nothing_of_ours():
    found = [f"{m}:{line} imports {t}" for m in MODULES if _top(m) in GROUND
             for t, _, line in imports_of(m) if _top(t) not in GROUND | {_top(m)}]
    assert not found


def unexplained(source: str, lines: set[int]) -> list[int]:
    """Of the imports starting on `lines`, those with no comment on their own lines nor
    on the line above them (or above the run of imports they close)."""
    said = {tok.start[0] for tok in tokenize.generate_tokens(io.StringIO(source).readline)
            if tok.type == tokenize.COMMENT}
    spans = {node.lineno: node.end_lineno or node.lineno for node in ast.walk(ast.parse(source))
             if isinstance(node, (ast.Import, ast.ImportFrom))}
    covered = {n for start, end in spans.items() for n in range(start, end + 1)}
    text = source.splitlines()
    found = []
    for line in sorted(lines):
        if said & set(range(line, spans[line] + 1)):
            continue
        above = line - 1
        while above in covered and above not in said:
            above -= 1
        if not (above in said and text[above - 1].lstrip().startswith("#")):
            found.append(line)
    return found


def test_every_import_of_ours_inside_a_function_says_why():
    bare = []
    for module, path in MODULES.items():
        local = {line for _, inside, line in imports_of(module) if inside}
        if local:
            source = path.read_text(encoding="utf-8")
            bare += [f"{module}:{line}: {source.splitlines()[line - 1].strip()}"
                     for line in unexplained(source, local)]
    assert not bare, ("hoist these to the module's top, or say on the line above why they "
                      "wait:\n" + "\n".join(sorted(bare)))


@pytest.mark.parametrize("body, bare", [
    ("    # the library loads when first used\n    from .a import b\n", []),
    ("    from .a import b  # breaks the cycle with a\n", []),
    ("    # both load late\n    from .a import b\n    from .c import (\n        d)\n", []),
    ("    x = 1\n    from .a import b\n", [3]),
    ("    # a comment on other code\n    x = 1\n    from .a import b\n", [4]),
    ("    x = 'not # a comment'\n    from .a import (\n        b)\n", [3]),
])
def test_a_reason_is_read_above_an_import_or_beside_it(body, bare):
    source = "def f():\n" + body
    local = {node.lineno for node in ast.walk(ast.parse(source))
             if isinstance(node, ast.ImportFrom)}
    assert unexplained(source, local) == bare


def _cycles(graph: dict[str, set[str]]) -> list[list[str]]:
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    on: set[str] = set()
    found: list[list[str]] = []

    def visit(v: str) -> None:
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def test_the_packages_import_each_other_in_no_cycle():
    graph: dict[str, set[str]] = defaultdict(set)
    for module, target, _, _ in _edges():
        graph[_top(module)].add(_top(target))
    assert _cycles(graph) == []


@pytest.mark.parametrize("cycle", [["a", "b"], ["a", "b", "c"]])
def test_a_cycle_is_found(cycle):
    graph = {v: {cycle[(i + 1) % len(cycle)]} for i, v in enumerate(cycle)}
    graph["d"] = {"a"}
    assert _cycles(graph) == [sorted(cycle)]

#!/usr/bin/env python3
"""Checks that the shell's folders depend on each other one way only.

Every folder of src/ (and config/) belongs to one layer. A file may include
headers of its own layer and of the layers below it, never of a layer above.
Folders of the same layer may include each other, but not in a circle. The
layers and the reasons are drawn in src/README.md; keep the two in step.

Usage: check-layers.py [source root]   (default: the folder above scripts/)
Exit status 0 when the rule holds, 1 with one line per fault otherwise.
"""

import re
import sys
from pathlib import Path

# Bottom to top. Each entry: layer name and the paths (relative to the source
# root) it holds; a path ending in "/" is a folder, otherwise a single file.
# The most specific path wins, so config/app_config.h sits in core while the
# rest of config/ sits one layer higher.
LAYERS = [
    ("core", ["src/core/", "config/app_config.h"]),
    ("platform", ["src/os/", "config/"]),
    ("app interface", ["src/app/"]),
    ("areas", [
        "src/lifecycle/", "src/boot_progress/", "src/desktop/", "src/engine/",
        "src/update/", "src/update_guard/",
    ]),
    ("host", ["src/host/"]),
    ("application", ["src/main/"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}


def layer_of(rel):
    """(layer index, unit) of a path relative to the root, or None."""
    best = None   # (layer index, length of the matching path)
    for index, (_, paths) in enumerate(LAYERS):
        for p in paths:
            hit = rel.startswith(p) if p.endswith("/") else rel == p
            if hit and (best is None or len(p) > best[1]):
                best = (index, len(p))
    if best is None:
        return None
    # The unit the circle rule is about: src/<folder>, or config as a whole.
    parts = rel.split("/")
    unit = "/".join(parts[:2]) if parts[0] == "src" else parts[0]
    return best[0], unit


def resolve(root, including, name):
    """The file an include names, as a path relative to the root, or None
    when it is not one of ours (a generated file or a system header)."""
    candidates = [
        including.parent / name,   # beside the including file
        root / "src" / name,       # "core/result.h"
        root / name,               # "config/app_config.h"
        root / "config" / name,    # "assets/asset_table.h"
    ]
    for c in candidates:
        if c.is_file():
            return c.resolve().relative_to(root).as_posix()
    return None


def check(root):
    root = root.resolve()
    faults = []
    edges = {}   # unit -> {unit: example "file -> header"} within one layer
    files = [p for d in ("src", "config") for p in sorted((root / d).rglob("*"))
             if p.suffix in SOURCE_SUFFIXES and p.is_file()]
    for path in files:
        rel = path.relative_to(root).as_posix()
        own = layer_of(rel)
        if own is None:
            faults.append(f"{rel}: its folder has no layer; add it to LAYERS in scripts/check-layers.py and to src/README.md")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for name in INCLUDE.findall(text):
            target = resolve(root, path, name)
            if target is None:
                continue
            other = layer_of(target)
            if other is None:
                continue   # reported once for the file itself
            if other[0] > own[0]:
                faults.append(f'{rel}: includes "{name}" from the {LAYERS[other[0]][0]} layer, above its own {LAYERS[own[0]][0]} layer')
            elif other[0] == own[0] and other[1] != own[1]:
                edges.setdefault(own[1], {}).setdefault(other[1], f"{rel} -> {target}")
    faults.extend(cycles(edges))
    return faults


def cycles(edges):
    """One fault per circle of includes between folders of the same layer."""
    faults, seen = [], set()

    def visit(unit, trail):
        if unit in trail:
            circle = trail[trail.index(unit):] + [unit]
            key = frozenset(circle)
            if key not in seen:
                seen.add(key)
                steps = "; ".join(edges[a][b] for a, b in zip(circle, circle[1:]))
                faults.append(f"folders include each other in a circle: {' -> '.join(circle)} ({steps})")
            return
        for nxt in sorted(edges.get(unit, {})):
            visit(nxt, trail + [unit])

    for unit in sorted(edges):
        visit(unit, [])
    return faults


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent
    faults = check(root)
    for f in faults:
        print(f)
    print(f"layers: {len(faults)} fault(s)" if faults else "layers: every include points down or sideways without a circle")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

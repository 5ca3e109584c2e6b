"""Disk space held by model layers no pulled model uses any more. The private engine
keeps its models under the data folder's `ollama_models/`: a manifest per model names
its layers, stored as `blobs/sha256-<hex>`. A layer no manifest names is left over from
a removed model; a download still in progress writes `-partial` files, never touched."""

from __future__ import annotations

import json
import os
import re
from pathlib import Path
from typing import Any

LAYER = re.compile(r"^sha256-[0-9a-f]{64}$")


def _named_layers(manifest: Any) -> set[str] | None:
    if not isinstance(manifest, dict):
        return None
    parts = [manifest.get("config")] + list(manifest.get("layers") or [])
    names = set()
    for part in parts:
        if part is None:
            continue
        digest = part.get("digest") if isinstance(part, dict) else None
        if not isinstance(digest, str) or not digest.startswith("sha256:"):
            return None
        names.add("sha256-" + digest[len("sha256:"):])
    return names


def free_space(models_dir: Path) -> dict[str, Any]:
    """Deletes the layers no manifest names; `skipped` says why nothing was deleted."""
    manifests_dir, blobs_dir = models_dir / "manifests", models_dir / "blobs"
    manifests = [p for p in manifests_dir.rglob("*")
                 if p.is_file() and not p.is_symlink()] if manifests_dir.is_dir() else []
    if not manifests:
        return {"freed_bytes": 0, "deleted": 0, "skipped": "no_manifests"}
    named: set[str] = set()
    for path in manifests:
        try:
            layers = _named_layers(json.loads(path.read_text(encoding="utf-8")))
        except (OSError, ValueError):
            layers = None
        if layers is None:
            # One unreadable manifest could name any layer: delete nothing.
            return {"freed_bytes": 0, "deleted": 0, "skipped": "manifest_unreadable",
                    "manifest": str(path.relative_to(models_dir))}
        named |= layers
    freed = deleted = 0
    if blobs_dir.is_dir() and not blobs_dir.is_symlink():
        with os.scandir(blobs_dir) as entries:
            for entry in entries:
                if not LAYER.match(entry.name) or entry.name in named:
                    continue
                if not entry.is_file(follow_symlinks=False):
                    continue
                size = entry.stat(follow_symlinks=False).st_size
                try:
                    os.unlink(entry.path)
                except OSError:
                    continue
                freed += size
                deleted += 1
    return {"freed_bytes": freed, "deleted": deleted, "skipped": None}

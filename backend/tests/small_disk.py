"""A small file system of its own for tests that fill the disk."""

from __future__ import annotations

import os
import shutil
import subprocess
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path

import pytest


@contextmanager
def small_disk(where: Path, size: str) -> Iterator[Path]:
    """Mounts a tmpfs of the given size (needs root; the test is skipped otherwise)."""
    where.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs",
                           str(where)], capture_output=True)
    if done.returncode != 0:
        pytest.skip("mounting a small file system needs root: " + done.stderr.decode().strip())
    try:
        yield where
    finally:
        subprocess.run(["umount", "-l", str(where)], check=False)


def fill(disk: Path) -> Path:
    """Writes a filler file until the file system refuses even a single byte more."""
    filler = disk / "filler"
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND)
    try:
        for size in (1 << 20, 65536, 4096, 1):
            for _ in range(1 << 16):
                try:
                    os.write(fd, b"\1" * size)
                except OSError:
                    break
    finally:
        os.close(fd)
    assert shutil.disk_usage(disk).free == 0
    return filler

"""Unpacks a downloaded tar archive into a new folder, refusing anything that could
reach outside it: absolute names, "..", links of any kind, devices and pipes. Files
get owner-only write permission and keep only their executable bit."""

from __future__ import annotations

import os
import stat
import tarfile
from pathlib import Path, PurePosixPath
from typing import Callable

MAX_MEMBERS = 500_000


class UnsafeArchive(Exception):
    pass


def _safe_parts(name: str) -> tuple[str, ...]:
    if "\x00" in name or name.startswith("/") or "\\" in name:
        raise UnsafeArchive(f"The archive holds an entry with an unsafe name: {name!r}.")
    parts = tuple(p for p in PurePosixPath(name).parts if p not in ("", "."))
    if not parts or ".." in parts:
        raise UnsafeArchive(f"The archive holds an entry that points outside its folder: {name!r}.")
    return parts


def unpack(archive: Path, dest: Path, *, max_bytes: int,
           check: Callable[[], None] = lambda: None) -> None:
    """`dest` must not exist yet; on any failure it may hold part of the archive and
    the caller removes it."""
    dest.mkdir(parents=True, mode=0o700)
    root = dest.resolve()
    written = 0
    try:
        tar = tarfile.open(archive, "r:*")
    except (tarfile.TarError, OSError) as exc:
        raise UnsafeArchive("The download is not a readable archive.") from exc
    with tar:
        for count, member in enumerate(tar):
            check()
            if count >= MAX_MEMBERS:
                raise UnsafeArchive("The archive holds too many entries.")
            parts = _safe_parts(member.name)
            target = root.joinpath(*parts)
            parent = target.parent
            if member.isdir():
                target.mkdir(parents=True, exist_ok=True, mode=0o700)
                continue
            if not member.isreg():
                raise UnsafeArchive(f"The archive holds a link or special file: {member.name!r}.")
            written += member.size
            if written > max_bytes:
                raise UnsafeArchive("The archive unpacks to more than any release holds.")
            parent.mkdir(parents=True, exist_ok=True, mode=0o700)
            # Every folder on the way was made here from checked names, so none is a
            # link; the file itself must not exist (a second entry of the same name).
            if parent.resolve() != parent or not str(parent).startswith(str(root)):
                raise UnsafeArchive(f"The archive entry {member.name!r} points outside its folder.")
            mode = 0o755 if member.mode & (stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH) else 0o644
            source = tar.extractfile(member)
            if source is None:
                raise UnsafeArchive(f"The archive entry {member.name!r} cannot be read.")
            fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                         | os.O_CLOEXEC, mode)
            with os.fdopen(fd, "wb") as out, source:
                while chunk := source.read(1 << 20):
                    out.write(chunk)

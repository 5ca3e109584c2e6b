"""The tables inside ORVEN's own archives (project files and sync bundles): checked
against the disk before anything is read, unpacked into a file of their own, and read
by the child reader as any imported file is."""

from __future__ import annotations

import contextlib
import shutil
import zipfile
from pathlib import Path
from typing import TYPE_CHECKING, Any, Callable, Iterator

from ..core.errors import Invalid
from ..store import Store
from ..store.database.backup_archive import CHUNK
from ..store.exports import zip_members
from . import formats
from .reading import too_large

if TYPE_CHECKING:
    from ..store.datasets.importer import Source

# The most data sets one project file or sync bundle may name. No real project holds
# that many; a file of a few kilobytes naming ten thousand would keep an import busy
# for many minutes.
MAX_LISTED_DATASETS = 1_000
# Room left on the disk once an archive's tables are unpacked and stored.
DISK_MARGIN = 256 << 20


def check_listed(data_dir: Path | None, archive: zipfile.ZipFile, listed: list[Any], what: str,
                 bad: Callable[[str], Invalid], more_members: list[str] | None = None) -> None:
    """Refuses, before anything is read, a manifest naming more data sets than
    MAX_LISTED_DATASETS, or the same table member twice, and an archive whose tables
    (read into a file of their own, then stored) and `more_members` would not fit on
    the disk (when the folder they go to is given)."""
    if len(listed) > MAX_LISTED_DATASETS:
        raise Invalid(f"This {what} names {len(listed):,} data sets. ORVEN imports up to "
                      f"{MAX_LISTED_DATASETS:,} data sets from one {what}. Nothing was added.",
                      code="too_many_datasets",
                      detail={"datasets": len(listed), "limit": MAX_LISTED_DATASETS})
    tables = [d.get("table") for d in listed if isinstance(d, dict)]
    if len(set(tables)) != len(tables):
        raise bad("two of its data sets name the same table")
    sizes = {i.filename: i.file_size for i in archive.infolist()}
    need = 2 * sum(sizes.get(str(t), 0) for t in tables) \
        + sum(sizes.get(m, 0) for m in set(more_members or []))
    if data_dir is None:
        return
    free = shutil.disk_usage(data_dir).free
    if need + DISK_MARGIN > free:
        raise too_large(Path(str(archive.filename or what)), max(0, free - DISK_MARGIN))


def unpack_table(store: Store, archive: zipfile.ZipFile, member: str, dest: Path) -> None:
    """Copies a Parquet member of the archive to `dest` and has the child reader look it
    through; what reading it raised is left to the caller to word."""
    with zip_members.open_member(archive, member) as src, open(dest, "wb") as out:
        shutil.copyfileobj(src, out, CHUNK)
    formats.reader_for(dest).sheets(dest, formats.ReadOptions(data_dir=store.data_dir))


@contextlib.contextmanager
def table_rows(store: Store, part: Path,
               check: Callable[[], None] | None = None) -> Iterator[Source]:
    """The rows of an unpacked table, read by the child reader as the import path
    stores them; their scratch copy goes afterwards."""
    opened = formats.reader_for(part).open(
        store.cursor(), part, None, formats.ReadOptions(data_dir=store.data_dir, check=check))
    try:
        yield opened.source
    finally:
        if opened.close is not None:
            opened.close()

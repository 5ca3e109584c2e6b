"""A child reader process: `python -m orven_backend.ingest.child_main <address space>`.

It holds itself to its limits first (address space; no core files), loads the engine
and the readers, says it is ready, and then serves one read at a time from its
standard input, loading the formats' libraries while no read waits: before each read
it gives itself that read's CPU seconds and largest file; it answers ("ok", result,
rss) or ("error", error, rss) on its standard output. Anything the libraries print
goes to its error output, which the backend keeps the end of to word a crash. It ends
when its input closes or when the backend that started it is gone.
"""

from __future__ import annotations

import importlib
import os
import resource
import select
import sys
import threading
import time
from typing import Any


def _limit(which: int, soft: int) -> None:
    _old_soft, hard = resource.getrlimit(which)
    if hard != resource.RLIM_INFINITY:
        soft = min(soft, hard)
    resource.setrlimit(which, (soft, hard))


def _watch_parent(parent: int) -> None:
    """Ends this process once the backend is gone (it may have been killed)."""
    while True:
        time.sleep(1.0)
        if os.getppid() != parent:
            os._exit(0)


def _rss() -> int:
    try:
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except (OSError, ValueError, IndexError):
        return 0


def _preload() -> None:
    """What every read needs, loaded before the child says it is ready: the engine
    and the readers, which load their format's library when they first read one."""
    # the preload itself: loaded while the child waits for its first read
    import duckdb

    from . import archive, columnar, fixed_width, r_data, spreadsheet, sqlite, stat_files, text  # noqa: F401
    duckdb.connect(":memory:").close()


# The formats' libraries, loaded once the child is ready, one at a time while no read
# waits: a delimited text file (which needs none of them) is read at once by a child
# started for its upload, and a read that comes meanwhile waits for one library at most.
LATER = ("pyarrow", "pyarrow.parquet", "python_calamine", "pyreadstat", "pyreadr", "pandas",
         "charset_normalizer")


def _waiting(requests: Any) -> bool:
    """Whether a request has come (the stream is unbuffered: select sees all of it)."""
    return bool(select.select([requests], [], [], 0)[0])


def _load(name: str) -> None:
    try:
        importlib.import_module(name)
    except Exception:  # a read that needs it fails on its own import, and says why
        pass


def main(argv: list[str]) -> int:
    memory = int(argv[1])
    _limit(resource.RLIMIT_CORE, 0)
    _limit(resource.RLIMIT_AS, memory)
    # The protocol has the standard input and output to itself: what a library prints
    # goes to the error output instead.
    requests = os.fdopen(os.dup(0), "rb", buffering=0)
    replies = os.fdopen(os.dup(1), "wb")
    devnull = os.open(os.devnull, os.O_RDONLY)
    os.dup2(devnull, 0)
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    threading.Thread(target=_watch_parent, args=(os.getppid(),), daemon=True).start()

    # imported once the process has started
    from ..core.errors import DomainError
    from . import child_reader, reading
    child_reader.mark_child()
    _preload()
    child_reader.send(replies, "ready")
    later = list(LATER)
    while True:
        while later and not _waiting(requests):
            _load(later.pop(0))
        request = child_reader.receive(requests)
        if request is None:
            return 0
        call, cpu_s, fsize = request
        used = resource.getrusage(resource.RUSAGE_SELF)
        spent = int(used.ru_utime + used.ru_stime)
        _limit(resource.RLIMIT_CPU, spent + int(cpu_s))
        _limit(resource.RLIMIT_FSIZE, int(fsize))
        reply: tuple[Any, ...]
        try:
            reply = ("ok", reading.perform(call, memory, fsize), 0)
        except DomainError as exc:
            reply = ("error", child_reader.exported(exc), 0)
        finally:
            _limit(resource.RLIMIT_FSIZE, resource.RLIM_INFINITY)
        reply = (reply[0], reply[1], _rss())
        try:
            child_reader.send(replies, reply)
        except Exception as exc:
            # A result that cannot be sent back (an odd value in a preview) is a file
            # this reader cannot show.
            error = reading.damaged(call.path, call.reader)
            error.trace = f"the answer could not be sent back: {exc}"
            child_reader.send(replies, ("error", child_reader.exported(error), _rss()))


if __name__ == "__main__":
    sys.exit(main(sys.argv))

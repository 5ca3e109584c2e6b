"""Work on the database under way, per thread, for the whole process.

A DuckDB cursor closed while a statement runs on it on another thread takes the engine
down with it: DuckDB frees the connection under the statement, and the process aborts
on the damaged memory, or hangs. So the store closes its file (to compact or re-key it)
only once no thread marks work on the database under way: a request, a job and the
store's own reads mark theirs (`in_use`), and the thread closing the file cuts the
statements of that work short and waits for it to end (`hold_off`, `drain`). New work waits at its
start until the file is open again; work under way that waits for one of the store's
locks steps out for the wait (`paused`), as it runs no statement then.
"""

from __future__ import annotations

import contextlib
import threading
import time
from typing import Callable, Iterator

_changed = threading.Condition()
# Per thread, how many blocks of work on the database are under way there.
_uses: dict[int, int] = {}
# The thread closing a database file, while it waits for the work of others to end.
_closer: int | None = None
# The threads whose work a closing cut short, until their next work begins.
_cut_short: set[int] = set()


def _wait_while_closing(ident: int) -> None:
    """Holds a thread without work under way off while another closes a file."""
    while _closer not in (None, ident) and ident not in _uses:
        _changed.wait()


def wait_while_closing() -> None:
    """Returns once no other thread is closing a file, unless this thread has work under
    way (which the closing thread waits for)."""
    with _changed:
        _wait_while_closing(threading.get_ident())


@contextlib.contextmanager
def in_use() -> Iterator[None]:
    """Marks work on the database under way on this thread for the block."""
    ident = threading.get_ident()
    with _changed:
        _wait_while_closing(ident)
        if ident not in _uses:
            _cut_short.discard(ident)
        _uses[ident] = _uses.get(ident, 0) + 1
    try:
        yield
    finally:
        with _changed:
            left = _uses[ident] - 1
            if left:
                _uses[ident] = left
            else:
                del _uses[ident]
            _changed.notify_all()


@contextlib.contextmanager
def paused() -> Iterator[None]:
    """This thread's work counts as not under way for the block (a wait for a lock, with
    no statement running); it counts again after, once no file is being closed."""
    ident = threading.get_ident()
    with _changed:
        held = _uses.pop(ident, 0)
        if held:
            _changed.notify_all()
    try:
        yield
    finally:
        if held:
            with _changed:
                _wait_while_closing(ident)
                _uses[ident] = _uses.get(ident, 0) + held


def was_cut_short() -> bool:
    """Whether the work under way on this thread was cut short to close a file."""
    with _changed:
        return threading.get_ident() in _cut_short


def hold_off(deadline: float) -> bool:
    """Makes this thread the one closing a file: new work waits at its start from now
    until `let_go`. False when another thread was still closing one at `deadline`."""
    global _closer
    me = threading.get_ident()
    with _changed:
        while _closer not in (None, me):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            _changed.wait(left)
        _closer = me
        return True


def drain(deadline: float, cut_short: Callable[[set[int]], None], every_s: float = 0.05) -> bool:
    """Waits for the work under way on other threads to end, asking `cut_short(threads)`
    every `every_s` to cut their statements short (one that had not begun when asked is
    not stopped by that). False when some did not end by `deadline`."""
    me = threading.get_ident()
    with _changed:
        while True:
            others = {t for t in _uses if t != me}
            if not others:
                return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            _cut_short.update(others)
            cut_short(others)
            _changed.wait(min(left, every_s))


def let_go() -> None:
    """Lets the work held off by this thread's `quiet` go on."""
    global _closer
    with _changed:
        if _closer == threading.get_ident():
            _closer = None
        _changed.notify_all()

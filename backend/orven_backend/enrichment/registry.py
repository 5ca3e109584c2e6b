"""The kinds of background work the enrichment queue knows. A feature registers its
kind once, at import; the queue stores only the kind's name with each item, so an
item queued before a restart finds its function again afterwards."""

from __future__ import annotations

import re
import threading
from dataclasses import dataclass
from typing import Any, Callable

from ..jobs import JobContext
from ..store import Store

KindFunction = Callable[[Store, str, JobContext], Any]
"""Called as fn(store, dataset_id, ctx); returns plain data (kept as the job's result)."""

BlockedCheck = Callable[[Store, dict[str, Any]], str | None]
"""Given the dataset record, the reason the kind cannot run now (one of the pending
reasons the page words, e.g. "engine_unreachable"), or None when it can."""

_NAME = re.compile(r"^[a-z][a-z0-9_]{0,63}$")


@dataclass(frozen=True)
class QueueKind:
    name: str
    run: KindFunction
    label: str
    writes: bool = False
    on_change: bool = False
    blocked: BlockedCheck | None = None
    needs_model: bool = False
    imports: tuple[str, ...] = ()


_kinds: dict[str, QueueKind] = {}
_lock = threading.Lock()
_loaded = False
_load_lock = threading.RLock()
# The local model engine the kinds that ask it use, and how each of them is told.
_engine: Any = None
_engine_users: list[Callable[[Any], None]] = []


def load_kinds() -> None:
    """Imports the modules of the built-in kinds, which register them. They pull in
    most of the analysis code, so that happens when a kind is first looked up rather
    than while the backend starts."""
    global _loaded
    if _loaded:
        return
    # One thread imports them; another that asks meanwhile waits here rather than
    # importing the same modules beside it.
    with _load_lock:
        if _loaded:
            return
        from . import kinds  # noqa: F401  (registers the kinds)
        _loaded = True


def use_engine(engine: Any) -> None:
    """Hands the engine to every kind that asks it, loaded now or later."""
    global _engine
    with _lock:
        _engine = engine
        users = list(_engine_users)
    for use in users:
        use(engine)


def engine_user(use: Callable[[Any], None]) -> None:
    """Called by a kind's module at import with its own `use_engine`."""
    with _lock:
        _engine_users.append(use)
        engine = _engine
    if engine is not None:
        use(engine)


def register_kind(name: str, run: KindFunction | None = None, *, label: str,
                  writes: bool = False, on_change: bool = False,
                  blocked: BlockedCheck | None = None, needs_model: bool = False,
                  imports: tuple[str, ...] = ()):
    """Registers a kind of background work; usable as a decorator.

    `writes`: the function changes the dataset's table, so it runs under the
    dataset's write lock. `on_change`: an item of this kind is queued after every
    committed change of a dataset (import, operation, undo). `blocked`: see
    BlockedCheck. `needs_model`: the kind asks the local model engine's chat model,
    so an item of it that waits for the analysis-components pack also waits for a
    model when none is held and none is downloading. `imports`: the libraries the
    function imports on first use, loaded before its work is lowered in priority (a
    request that needs one of them would otherwise wait for the lowered import)."""
    if not _NAME.match(name):
        raise ValueError(f"not a usable kind name: {name!r}")

    def add(fn: KindFunction) -> KindFunction:
        kind = QueueKind(name, fn, label, writes, on_change, blocked, needs_model, imports)
        with _lock:
            old = _kinds.get(name)
            if old is not None and old.run is not fn:
                raise ValueError(f"the kind {name} is registered already")
            _kinds[name] = kind
        return fn

    return add(run) if run is not None else add


def get_kind(name: str) -> QueueKind | None:
    load_kinds()
    with _lock:
        return _kinds.get(name)


def kinds_on_change() -> list[str]:
    load_kinds()
    with _lock:
        return [k.name for k in _kinds.values() if k.on_change]


def unregister_kind(name: str) -> None:
    """For tests that register a kind of their own."""
    with _lock:
        _kinds.pop(name, None)

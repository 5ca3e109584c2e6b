"""Each route's request fields get their validators when first used.

FastAPI makes a pydantic adapter (schema, validator and serializer) for every
parameter and reply field of every route as the route is made: for our six hundred
routes that was a quarter of the time the application takes to build, during which
the page waits behind the start-up splash, and a few megabytes of memory for routes a
session may never call. Here the field makes its adapter the first time a request,
a reply or the API description needs it; what the adapter does is unchanged.
"""

from __future__ import annotations

import threading
import warnings
from typing import Any

from fastapi._compat import v2
from pydantic.warnings import UnsupportedFieldAttributeWarning

_CACHE = "_orven_type_adapter"
_BUILDING = "_orven_type_adapter_building"
# One field at a time: requests run on several threads, and an adapter must not be
# handed out while it is still being built.
_build_lock = threading.RLock()


def _adapter(field: Any) -> Any:
    cached = field.__dict__.get(_CACHE)
    if cached is not None:
        return cached
    with _build_lock:
        cached = field.__dict__.get(_CACHE)
        if cached is None:
            with warnings.catch_warnings():
                # As FastAPI builds it: a route parameter's own settings (its alias,
                # say) are not meant for the adapter, and pydantic would warn of each.
                warnings.simplefilter("ignore", UnsupportedFieldAttributeWarning)
                # FastAPI's own building, which hands the adapter to `_keep`.
                type(field)._orven_build_adapter(field)
                cached = field.__dict__.pop(_BUILDING)
                # The adapter of a deferred model would otherwise build at its first use.
                cached.rebuild()
            field.__dict__[_CACHE] = cached
    return cached


def _keep(field: Any, adapter: Any) -> None:
    field.__dict__[_BUILDING] = adapter


def defer_field_adapters() -> None:
    """Makes FastAPI's fields build their adapters on first use (once per process)."""
    field = v2.ModelField
    if "_orven_build_adapter" in field.__dict__:
        return
    field._orven_build_adapter = field.__post_init__  # type: ignore[attr-defined]
    field.__post_init__ = lambda self: None  # type: ignore[method-assign]
    field._type_adapter = property(_adapter, _keep)  # type: ignore[assignment]


def adapter_built(field: Any) -> bool:
    return _CACHE in field.__dict__

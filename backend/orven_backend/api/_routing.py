"""How the families' routers are made and joined to the application.

Including a router in FastAPI keeps it apart and, the first time a request is
matched, builds every one of its routes a second time for the including router:
the dependencies, the request's fields with their validators and the handler again.
With six hundred routes that is most of an idle backend's memory. A family router
made here already carries everything the application's include would add to its
routes (the reply class is the only thing it would change), so `join` hands the
routes over as they were built.
"""

from __future__ import annotations

from collections.abc import Iterable, Sequence
from enum import Enum
from typing import Any

from fastapi import APIRouter
from fastapi.datastructures import DefaultPlaceholder
from fastapi.routing import APIRoute

from ..replies import JSONReply
from ._lazy_fields import defer_field_adapters

# Every family module makes its routes through this one, so the fields of all of them
# build their validators on first use.
defer_field_adapters()


def family_router(*, prefix: str = "", tags: list[str | Enum] | None = None,
                  dependencies: Sequence[Any] | None = None) -> APIRouter:
    """A family's router: its routes reply through `JSONReply`, the application's
    own reply class, unless a route names another."""
    return APIRouter(prefix=prefix, tags=tags, dependencies=dependencies,
                     default_response_class=JSONReply)


def _adds_nothing(target: APIRouter) -> bool:
    """Whether including a router in `target` leaves its routes as they are but for
    the reply class of routes that name none."""
    return (not target.prefix and not target.tags and not target.dependencies
            and not target.responses and not target.callbacks and not target.deprecated
            and target.include_in_schema and target.max_body_size is None
            and not target.form_limits
            and isinstance(target.generate_unique_id_function, DefaultPlaceholder))


def _value(setting: Any) -> Any:
    return setting.value if isinstance(setting, DefaultPlaceholder) else setting


def _as_built(router: APIRouter, target: APIRouter) -> bool:
    """Whether the router's routes are final as they stand in `target`: plain routes
    whose reply class is chosen and whose content-type rule is the target's, with no
    start-up work or form limits of the router's own."""
    strict = _value(target.strict_content_type)
    return (not router.on_startup and not router.on_shutdown and not router.form_limits
            and all(isinstance(route, APIRoute)
                    and not isinstance(route.response_class, DefaultPlaceholder)
                    and _value(route.strict_content_type) == strict
                    for route in router.routes))


def join(target: APIRouter, routers: Iterable[APIRouter]) -> None:
    """Adds the routers' routes to `target` in order. A router whose routes the include
    would change is included the ordinary way instead. (The application's dependency
    overrides, which this backend does not use, reach only included routes.)"""
    plain = _adds_nothing(target)
    for router in routers:
        if plain and _as_built(router, target):
            target.routes.extend(router.routes)
        else:
            target.include_router(router)

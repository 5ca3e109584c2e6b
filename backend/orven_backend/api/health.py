"""GET /health: liveness and the facts the page's status displays read."""

from __future__ import annotations

from ..deps import RuntimeDep
from ..errors import JSONReply
from ..liveness import health_reply
from ._routing import family_router

router = family_router(tags=["health"])


@router.get("/health")
def health(rt: RuntimeDep):
    status, envelope = health_reply(rt)
    return JSONReply(envelope, status_code=status)

"""/provenance: re-running the query behind a recorded number on today's data."""

from __future__ import annotations

from typing import Any

from pydantic import BaseModel

from .. import chat_recheck
from ..deps import StoreDep
from ..errors import ok
from ._routing import family_router

router = family_router(prefix="/provenance", tags=["chat"])


class Recheck(BaseModel):
    claim: dict[str, Any]


@router.post("/recheck")
def recheck(body: Recheck, store: StoreDep):
    return ok(chat_recheck.recheck(store, body.claim))

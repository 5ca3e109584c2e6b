"""/ollama: the local model engine as the backend manages it."""

from __future__ import annotations

from fastapi import APIRouter

from ..errors import ok

router = APIRouter(prefix="/ollama", tags=["ollama"])


@router.post("/stop")
def stop():
    # The shell starts the private engine and stops it itself; this backend never
    # spawns one of its own, so there is nothing for it to stop.
    return ok({"stopped": False}, notice="no engine was started by the backend")

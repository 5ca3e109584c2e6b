"""/hardware: the computer's processor, memory and accelerator."""

from __future__ import annotations

from fastapi import APIRouter

from .. import hardware
from ..errors import ok

router = APIRouter(prefix="/hardware", tags=["hardware"])


@router.get("")
def profile():
    return ok(hardware.profile())

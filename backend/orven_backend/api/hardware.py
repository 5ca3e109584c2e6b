"""/hardware: the computer's processor, memory and accelerator, and whether the model
engine runs its loaded models on the accelerator."""

from __future__ import annotations

from fastapi import APIRouter

from .. import hardware
from ..deps import RuntimeDep, StoreDep
from ..engine import EngineUnavailable
from ..errors import ok

router = APIRouter(prefix="/hardware", tags=["hardware"])


@router.get("")
def profile():
    return ok(hardware.profile())


@router.get("/gpu-status")
def gpu_status(rt: RuntimeDep):
    """An engine that does not answer is reported as unreachable, not as a failure: the
    page shows that state. An engine that answers with an error fails the request."""
    try:
        loaded = rt.engine.client.ps(timeout_s=2.0)
    except EngineUnavailable:
        return ok({"reachable": False, "loaded": False, "gpu_active": False,
                   "gpu_fraction": None})
    return ok({"reachable": True, **hardware.gpu_share(loaded)})


@router.get("/limits")
def limits(store: StoreDep):
    """The largest file an upload takes on this computer (see hardware.upload_limit)."""
    found = hardware.upload_limit(store.data_dir)
    return ok(found, max_upload_bytes=found["max_upload_bytes"])

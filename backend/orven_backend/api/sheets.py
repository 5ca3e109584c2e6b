"""/sheets: changes made from the Sheets grid, sent as a list of ops.

Each op kind the grid may send turns into one step of the operation log; the list is
applied all or none as one change. A kind is one function under `@sheet_op(name)`
that receives the dataset and the op as sent and returns the log step ({op,
params}); `stale_code` names the error a refusal for an old `data_version` carries.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Callable

from fastapi import APIRouter
from pydantic import BaseModel

from ..deps import StoreDep, TermsAccepted
from ..errors import Conflict, Invalid, ok
from ..store import Store, datasets, flags, history

router = APIRouter(prefix="/sheets", tags=["sheets"])
work = APIRouter(prefix="/sheets", tags=["sheets"], dependencies=[TermsAccepted])

ToStep = Callable[[Store, dict[str, Any], dict[str, Any]], dict[str, Any]]


@dataclass(frozen=True)
class SheetOp:
    name: str
    to_step: ToStep
    stale_code: str


SHEET_OPS: dict[str, SheetOp] = {}


def sheet_op(name: str, *, stale_code: str = "stale_version") -> Callable[[ToStep], ToStep]:
    def add(fn: ToStep) -> ToStep:
        SHEET_OPS[name] = SheetOp(name, fn, stale_code)
        return fn
    return add


@sheet_op("dismiss_flag", stale_code="flag_dismiss_stale")
def _dismiss_flag(store: Store, dataset: dict[str, Any], op: dict[str, Any]) -> dict[str, Any]:
    return flags.dismiss_step(store, dataset, op)


class OpsBody(BaseModel):
    ops: list[dict[str, Any]]
    data_version: int | None = None


def _version(body: OpsBody) -> int | None:
    """The data version the page saw: the body's, else the ops' (which must agree)."""
    seen = {op["data_version"] for op in body.ops if op.get("data_version") is not None}
    if body.data_version is not None:
        seen.add(body.data_version)
    if len(seen) > 1:
        raise Invalid("The ops were read at different data versions.", code="invalid_operation")
    version = seen.pop() if seen else None
    if version is not None and (isinstance(version, bool) or not isinstance(version, int)):
        raise Invalid("data_version must be a whole number.", code="invalid_operation")
    return version


@work.post("/{dataset_id}/ops")
def apply_ops(dataset_id: str, body: OpsBody, store: StoreDep):
    if not body.ops:
        raise Invalid("No operations to apply.", code="invalid_operation")
    dataset = datasets.get(store, dataset_id)
    kinds = []
    for op in body.ops:
        kind = SHEET_OPS.get(str(op.get("op")))
        if kind is None:
            raise Invalid(f"Unknown operation '{op.get('op')}'.", code="unknown_operation")
        kinds.append(kind)
    version = _version(body)
    stale = next((k.stale_code for k in kinds if k.stale_code != "stale_version"), None)
    if version is not None and version != int(dataset["data_version"]) and stale:
        raise _stale(stale, int(dataset["data_version"]))
    steps = [k.to_step(store, dataset, op) for k, op in zip(kinds, body.ops, strict=True)]
    try:
        result = history.apply_batch(store, dataset_id, steps, expected_version=version)
    except Conflict as exc:
        if exc.code == "stale_version" and stale:
            raise _stale(stale, int(datasets.get(store, dataset_id)["data_version"])) from exc
        raise
    return ok(result)


def _stale(code: str, current: int) -> Conflict:
    reason = "This dataset changed since it was loaded; reload it and try again."
    return Conflict(reason, code=code,
                    detail={"error": code, "reason": reason, "data_version": current})

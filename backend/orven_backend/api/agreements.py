"""/agreements/{dataset_id}: a dataset's data agreement, survey weight included."""

from __future__ import annotations

from typing import Annotated, Any

from fastapi import APIRouter, Body

from ..deps import StoreDep, TermsAccepted
from ..errors import ok
from ..store import agreements, datasets

router = APIRouter(prefix="/agreements", tags=["agreements"])
# Recording an agreement waits for the Terms of Use; reading it stays open.
work = APIRouter(prefix="/agreements", tags=["agreements"], dependencies=[TermsAccepted])


@router.get("/{dataset_id}")
def get_agreement(dataset_id: str, store: StoreDep):
    found = datasets.get(store, dataset_id)
    return ok(agreements.get(store, found["id"]))


@work.put("/{dataset_id}")
def put_agreement(dataset_id: str, store: StoreDep,
                  changes: Annotated[Any, Body()] = None):
    found = datasets.get(store, dataset_id)
    return ok(agreements.update(store, found, changes))

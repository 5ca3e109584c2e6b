"""What the Sheets page reads besides its own routes: the rows for the grid, the
autosave setting (saved from the Settings page), and the category values that have no
code yet."""

from __future__ import annotations

from fastapi import Query
from pydantic import ConfigDict

from ..runtime.replies import Envelope, ok
from ..store.datasets import sheets as sheet_store
from ..store.settings import kv
from ..store.tables import MAX_PAGE_ROWS
from ._datasets import named_dataset
from ._models import ApiModel
from ._routing import family_router
from .deps import ProjectScope, StoreDep
from .replies import sheet_reads as reply

router = family_router(tags=["sheets"])

CADENCE_KEY = "settings.sheets.autosave_cadence"
CADENCES = ("pause_2s", "every_30s", "every_5m", "manual")


@router.get("/janitor/rows", response_model=Envelope[reply.Rows])
def rows(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
         dataset_id: str | None = None, project_id: str | None = None,
         limit: int = Query(default=1000, ge=1, le=MAX_PAGE_ROWS),
         offset: int = Query(default=0, ge=0)):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok(sheet_store.rows_payload(store, dataset, offset, limit))


@router.get("/settings/sheets", response_model=Envelope[reply.SheetSettings])
def sheet_settings(store: StoreDep):
    cadence = kv.get(store, CADENCE_KEY, "pause_2s")
    return ok({"autosave_cadence": cadence if cadence in CADENCES else "pause_2s",
               "cadences": list(CADENCES)})


class SheetSettingsBody(ApiModel):
    model_config = ConfigDict(extra="forbid")
    autosave_cadence: reply.Cadence


@router.post("/settings/sheets", response_model=Envelope[reply.SheetSettings])
def save_sheet_settings(body: SheetSettingsBody, store: StoreDep):
    kv.put(store, CADENCE_KEY, body.autosave_cadence)
    return sheet_settings(store)


@router.get("/encodings/unmapped", response_model=Envelope[reply.Unmapped])
def unmapped(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
             dataset_id: str | None = None, project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return ok({"dataset_id": dataset["id"], "unmapped": sheet_store.unmapped(store, dataset)})

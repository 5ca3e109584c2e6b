"""What the files page does with a dataset: rename, hide or show, export (CSV, SPSS,
Stata), save as a copy, its search-index size and category-mapping counts; the
project profiles."""

from __future__ import annotations

import json
import shutil
from collections.abc import AsyncIterator
from pathlib import Path
from typing import Any
from urllib.parse import quote

import anyio
from fastapi.responses import FileResponse, StreamingResponse
from pydantic import StrictFloat, StrictInt
from starlette.background import BackgroundTask
from starlette.types import Receive, Scope, Send

from ..core import export_cells
from ..core.errors import DomainError
from ..engine import hardware
from ..runtime.replies import Envelope, file_reply, ok
from ..store import Store, datasets, projects
from ..store.datasets import agreements
from ..store.exports import csv_stream, stat_exports
from ..store.settings import embed_limits
from ._datasets import named_dataset
from ._models import ApiModel
from ._routing import family_router
from .deps import ProjectScope, StoreDep, TermsAccepted
from .replies import dataset_files as reply

router = family_router(tags=["datasets"])
# Routes that create data or start work wait for the Terms of Use; reads stay open.
work = family_router(tags=["datasets"], dependencies=[TermsAccepted])

NOTICES_HEADER = "X-ORVEN-Export-Notices"
# An export file is read and sent a mebibyte at a time: each read is a hop to a worker
# thread, which at the web server's default of 64 KiB cost more than writing the file.
EXPORT_CHUNK = 1 << 20


class Refused(DomainError):
    status = 403
    code = "export_refused"


class NewName(ApiModel):
    new_name: str | None = None


@work.post("/datasets/{dataset_id}/rename", response_model=Envelope[reply.RenameDataset])
def rename_dataset(dataset_id: str, body: NewName, store: StoreDep):
    return ok(datasets.rename(store, dataset_id, body.new_name))


class Enabled(ApiModel):
    enabled: bool


@work.patch("/datasets/{dataset_id}/enabled", response_model=Envelope[reply.SetEnabled])
def set_enabled(dataset_id: str, body: Enabled, store: StoreDep):
    return ok(datasets.set_enabled(store, dataset_id, body.enabled))


@work.post("/datasets/{dataset_id}/fork", response_model=Envelope[reply.ForkDataset])
def fork_dataset(dataset_id: str, body: NewName, store: StoreDep):
    return ok(datasets.fork(store, dataset_id, body.new_name))


def _exportable(store: Store, dataset_id: str) -> dict[str, Any]:
    """The dataset, unless its agreement lets only aggregated results leave ORVEN."""
    dataset = datasets.get(store, dataset_id)
    agreement = agreements.get(store, dataset_id)
    if agreement and agreement.get("require_aggregation"):
        raise Refused(f"The data agreement of {dataset['display_name']} allows only aggregated "
                      "results to leave ORVEN, so its rows cannot be exported.",
                      code="export_requires_aggregation")
    return dataset


def notices_header(notices: list[dict[str, Any]]) -> dict[str, str]:
    """The export's notes as the reply header the page reads."""
    return {NOTICES_HEADER: quote(json.dumps(notices, ensure_ascii=False), safe=""),
            "Access-Control-Expose-Headers": NOTICES_HEADER}


def quoted_notice(quoted: int) -> list[dict[str, Any]]:
    return [{"kind": "formula_cells_quoted", "count": quoted, "message": export_cells.NOTE}] \
        if quoted else []


def _file_reply(path: Path, media_type: str, headers: dict[str, str] | None = None) -> FileResponse:
    """Streams an export file, then removes it: the user keeps it through the save flow."""
    reply = FileResponse(path, media_type=media_type, filename=path.name, headers=headers,
                         background=BackgroundTask(shutil.rmtree, path.parent, ignore_errors=True))
    reply.chunk_size = EXPORT_CHUNK
    return reply


class _StreamReply(StreamingResponse):
    """A CSV export sent as DuckDB writes it; the stream is closed however the reply
    ends, so a download cut short stops the COPY behind it."""

    def __init__(self, stream: csv_stream.CsvStream, headers: dict[str, str]) -> None:
        super().__init__(self._chunks(stream), media_type="text/csv; charset=utf-8",
                         headers={**headers, "Content-Disposition":
                                  f'attachment; filename="{stream.file_name}"'})
        self.stream = stream

    @staticmethod
    async def _chunks(stream: csv_stream.CsvStream) -> AsyncIterator[bytes]:
        if stream.first:
            yield stream.first
        while chunk := await anyio.to_thread.run_sync(stream.read):
            yield chunk

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        try:
            await super().__call__(scope, receive, send)
        finally:
            self.stream.close()


@router.get("/datasets/{dataset_id}/export", responses=file_reply("application/octet-stream"))
def export_csv(dataset_id: str, store: StoreDep):
    dataset = _exportable(store, dataset_id)
    stream = csv_stream.open_stream(store, dataset)
    return _StreamReply(stream, notices_header(quoted_notice(stream.quoted)))


def _stat_export(store: Store, dataset_id: str, fmt: stat_exports.Format) -> FileResponse:
    dataset = _exportable(store, dataset_id)
    path, notices = stat_exports.write(store, dataset, fmt)
    return _file_reply(path, "application/octet-stream", notices_header(notices))


@router.get("/datasets/{dataset_id}/export/sav", responses=file_reply("application/octet-stream"))
def export_sav(dataset_id: str, store: StoreDep):
    return _stat_export(store, dataset_id, stat_exports.SAV)


@router.get("/datasets/{dataset_id}/export/dta", responses=file_reply("application/octet-stream"))
def export_dta(dataset_id: str, store: StoreDep):
    return _stat_export(store, dataset_id, stat_exports.DTA)


@router.get("/settings/embed-row-limit/{dataset_name:path}",
            response_model=Envelope[reply.DatasetEmbedRowLimit])
def dataset_embed_row_limit(dataset_name: str, store: StoreDep, scope: ProjectScope,
                            project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=None, project_id=project_id,
                            scope=scope)
    return ok(embed_limits.state(store, dataset["id"], hardware.profile()["ram_gb"]))


class EmbedLimit(ApiModel):
    embed_row_limit: StrictInt | StrictFloat | None = None
    reindex: bool = False
    project_id: str | None = None


@work.post("/settings/embed-row-limit/{dataset_name:path}",
           response_model=Envelope[reply.SetDatasetEmbedRowLimit])
def set_dataset_embed_row_limit(dataset_name: str, body: EmbedLimit, store: StoreDep,
                                scope: ProjectScope):
    dataset = named_dataset(store, name=dataset_name, dataset_id=None,
                            project_id=body.project_id, scope=scope)
    return ok(embed_limits.set_override(store, dataset, body.embed_row_limit, body.reindex,
                                        hardware.profile()["ram_gb"]))


@router.get("/project-profiles", response_model=Envelope[reply.ProjectProfilesData])
def project_profiles():
    return ok(projects.PROFILES)

"""/sync: team sync bundles, a project shared between installations and merged back."""

from __future__ import annotations

from pathlib import Path
from typing import Literal

from pydantic import Field

from ..core.errors import Invalid
from ..core.user_paths import typed_path
from ..ingest import sync_bundles
from ..runtime.replies import Envelope, ok
from ..store import projects
from ..store.sync import sync_bundle
from ._models import ApiModel
from ._routing import family_router
from .deps import JobsDep, StoreDep, TermsAccepted
from .replies import sync as reply

router = family_router(prefix="/sync", tags=["sync"])
work = family_router(prefix="/sync", tags=["sync"], dependencies=[TermsAccepted])


class SyncExport(ApiModel):
    project_id: str = Field(min_length=1, max_length=64)
    filename: str = Field(default="orven_sync.orvensync", min_length=1, max_length=200)


@work.post("/export", response_model=Envelope[reply.SyncExport])
def export(body: SyncExport, store: StoreDep, jobs: JobsDep):
    project = projects.get(store, body.project_id)
    job = jobs.start("sync_export", f"building a sync bundle of {project['name']}",
                     lambda ctx: sync_bundle.export(store, body.project_id, body.filename,
                                                    ctx.check, ctx.progress),
                     project_id=body.project_id)
    return ok({"job_id": job.id, "status": job.status})


class BundlePath(ApiModel):
    path: str = Field(min_length=1, max_length=4096)


def _bundle(text: str) -> Path:
    path = typed_path(text)
    if not path.is_absolute() or not path.is_file():
        raise Invalid(f"The sync bundle {text} was not found.", code="file_not_found")
    return path


@work.post("/inspect", response_model=Envelope[reply.Inspect])
def inspect(body: BundlePath):
    return ok(sync_bundles.inspect(_bundle(body.path)))


class SyncImport(BundlePath):
    strategy: Literal["newest"] = "newest"


@work.post("/import", response_model=Envelope[reply.SyncExport])
def merge(body: SyncImport, store: StoreDep, jobs: JobsDep):
    path = _bundle(body.path)
    job = jobs.start("sync_import", f"merging {path.name}",
                     lambda ctx: sync_bundles.merge(store, path, ctx.check, ctx.progress))
    return ok({"job_id": job.id, "status": job.status})

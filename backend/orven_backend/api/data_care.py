"""/system data care: whole-data backups, project files, uploads of files to read,
compacting the database and the temporary files."""

from __future__ import annotations

import shutil
import uuid
from datetime import datetime, timezone
from pathlib import Path

from fastapi import Request
from pydantic import Field

from ..core.errors import Invalid, NotFound
from ..core.user_paths import typed_path
from ..ingest import project_files
from ..runtime import db_key
from ..runtime.replies import Envelope, ok
from ..store import exports
from ..store.database import backup, backup_archive, compact, temp_files
from ._models import ApiModel
from ._routing import family_router
from .deps import JobsDep, RuntimeDep, StoreDep, TermsAccepted
from .replies import data_care as reply

router = family_router(prefix="/system", tags=["system"])
work = family_router(prefix="/system", tags=["system"], dependencies=[TermsAccepted])

class ExportBackup(ApiModel):
    dest_path: str | None = Field(default=None, max_length=4096)


def _dest(store_dir: Path, asked: str | None) -> Path:
    stamp = datetime.now(timezone.utc).strftime("%Y%m%d-%H%M%S")
    if not asked:
        folder = store_dir / exports.EXPORTS / uuid.uuid4().hex
        folder.mkdir(parents=True, mode=0o700)
        return folder / f"orven-backup-{stamp}.zip"
    dest = typed_path(asked)
    if not dest.is_absolute():
        raise Invalid("Choose a full path for the backup file.", code="dest_not_absolute")
    if dest.suffix.lower() != ".zip":
        dest = dest.with_name(dest.name + ".zip")
    if not dest.parent.is_dir():
        raise Invalid(f"The folder {dest.parent} does not exist.", code="dest_folder_missing")
    if dest.exists():
        raise Invalid(f"{dest.name} exists already; choose another name.", code="dest_exists")
    return dest


@work.post("/export-backup", response_model=Envelope[reply.ExportBackup])
def export_backup(body: ExportBackup, store: StoreDep, jobs: JobsDep):
    dest = _dest(store.data_dir, body.dest_path)
    job = jobs.start("backup_export", "backing up your data",
                     lambda ctx: backup_archive.export(store, dest, ctx.check, ctx.progress))
    return ok({"job_id": job.id, "status": job.status, "file_path": str(dest),
               "dest_path": str(dest)})


class JobRef(ApiModel):
    job_id: str = Field(min_length=1, max_length=64)


@work.post("/export-backup/cancel", response_model=Envelope[reply.Cancelled])
def export_backup_cancel(body: JobRef, jobs: JobsDep):
    job = jobs.get(body.job_id)
    if job is None or job.kind != "backup_export":
        raise NotFound("No backup of that id is running.", code="job_not_found")
    jobs.cancel(body.job_id)
    return ok({"cancelled": True})


def _existing_file(text: str, what: str) -> Path:
    path = typed_path(text)
    if not path.is_absolute() or not path.is_file():
        raise Invalid(f"The {what} {text} was not found.", code="file_not_found")
    return path


class ImportBackup(ApiModel):
    zip_path: str = Field(min_length=1, max_length=4096)
    confirmed: bool = False


@work.post("/import-backup", response_model=Envelope[reply.ImportBackup])
def import_backup(body: ImportBackup, rt: RuntimeDep, store: StoreDep, jobs: JobsDep):
    if not body.confirmed:
        raise Invalid("Restoring replaces all your current data; confirm it first.",
                      code="confirmation_required")
    path = _existing_file(body.zip_path, "backup file")
    # A backup of an encrypted database opens with the key in the keyring, also while
    # the database in use is plain.
    job = jobs.start("backup_import", "checking the backup",
                     lambda ctx: backup_archive.stage(store, path, rt.settings.backups_dir,
                                                      ctx.check, ctx.progress,
                                                      read_key=db_key.read))
    return ok({"job_id": job.id, "status": job.status})


@router.get("/backups", response_model=Envelope[reply.ListBackups])
def list_backups(rt: RuntimeDep):
    return ok({"backups": backup.snapshots(rt.settings.backups_dir)})


@work.post("/backups/create", response_model=Envelope[reply.CreateBackup])
def create_backup(store: StoreDep, rt: RuntimeDep):
    try:
        made = backup.take(store, rt.settings.backups_dir, stopped="Backup not made")
    except backup.BackupFailed as exc:
        return ok({"created": False, "reason": str(exc)})
    return ok({"created": True, **made})


class SnapshotName(ApiModel):
    # A name as GET /system/backups lists it, never a path.
    name: str = Field(min_length=1, max_length=200, pattern=r"^[A-Za-z0-9._-]+$")


@work.post("/backups/restore", response_model=Envelope[reply.RestoreBackup])
def restore_backup(body: SnapshotName, store: StoreDep, rt: RuntimeDep):
    snapshot = backup.snapshot_path(rt.settings.backups_dir, body.name)
    backup_archive.stage_snapshot(store, snapshot, db_key.for_file(snapshot))
    return ok({"staged": True, "name": body.name, "applies": "next_start"})


@work.post("/upload-temp", response_model=Envelope[reply.UploadTemp])
async def upload_temp(request: Request, store: StoreDep, name: str = "upload"):
    """The page's chosen file, streamed into the data folder; answers where it is."""
    folder = store.data_dir / "temp" / "uploads" / uuid.uuid4().hex
    folder.mkdir(parents=True, mode=0o700)
    target = folder / exports.safe_file_name(name, "upload")
    try:
        if request.headers.get("content-type", "").lower().startswith("multipart/form-data"):
            # The page's file input sends the file as the multipart field `file`.
            form = await request.form()
            part = form.get("file")
            if part is None or isinstance(part, str):
                raise Invalid("Attach the file to upload.", code="file_required")
            if part.filename:
                target = folder / exports.safe_file_name(part.filename, "upload")
            with open(target, "wb") as out:
                while block := await part.read(1 << 20):
                    out.write(block)
        else:
            with open(target, "wb") as out:
                async for block in request.stream():
                    out.write(block)
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        raise
    return ok({"path": str(target), "size_bytes": target.stat().st_size})


class ImportProject(ApiModel):
    orven_path: str = Field(min_length=1, max_length=4096)


@work.post("/import-project", response_model=Envelope[reply.ImportBackup])
def import_project(body: ImportProject, store: StoreDep, jobs: JobsDep):
    path = _existing_file(body.orven_path, "project file")
    project_files.check_file(store, path)
    job = jobs.start("project_import", f"importing {path.name}",
                     lambda ctx: project_files.import_project(store, path, ctx.check,
                                                              ctx.progress))
    return ok({"job_id": job.id, "status": job.status})


@work.post("/vacuum", response_model=Envelope[reply.Vacuum])
def vacuum(store: StoreDep, rt: RuntimeDep):
    with rt.background_held():
        return ok(compact.compact(store))


@router.get("/temp-size", response_model=Envelope[reply.TempSize])
def temp_size(store: StoreDep):
    found = temp_files.entries(store.data_dir)
    total = sum(temp_files.size(p) for p in found)
    mb = round(total / (1 << 20), 2)
    return ok({"bytes": total, "mb": mb, "entries": len(found), "size_mb": mb,
               "file_count": len(found)})


@work.post("/clear-temp", response_model=Envelope[reply.ClearTemp])
def clear_temp(store: StoreDep):
    done = temp_files.clear(store.data_dir, temp_files.IN_USE_S)
    return ok({**done, "freed_mb": round(done["freed_bytes"] / (1 << 20), 2)})

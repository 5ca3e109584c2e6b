"""/projects: projects, their data sets and source files."""

from __future__ import annotations

from fastapi import APIRouter, Query
from pydantic import BaseModel, Field

from ..deps import JobsDep, StoreDep, TermsAccepted
from ..errors import Invalid, ok
from ..store import datasets, files, journal, kv, project_copy, projects

router = APIRouter(prefix="/projects", tags=["projects"])
# Routes that create data or start work wait for the Terms of Use; reads stay open.
work = APIRouter(prefix="/projects", tags=["projects"], dependencies=[TermsAccepted])


@router.get("")
def list_projects(store: StoreDep):
    return ok(projects.list_projects(store))


class NewProject(BaseModel):
    name: str = Field(min_length=1, max_length=200)
    goal: str | None = Field(default=None, max_length=2000)


@work.post("")
def create_project(body: NewProject, store: StoreDep):
    return ok(projects.create(store, body.name, body.goal))


class Switch(BaseModel):
    project_id: str | None = None


@router.post("/switch")
def switch(body: Switch, store: StoreDep):
    """The page leaves its project; background work is no longer aimed at it."""
    if body.project_id:
        projects.require(store, body.project_id)
    kv.put(store, "projects.active", None)
    return ok({"left": body.project_id, "active_project": None})


class ProjectChange(BaseModel):
    name: str | None = Field(default=None, max_length=200)
    goal: str | None = Field(default=None, max_length=2000)


@work.patch("/{project_id}")
def update_project(project_id: str, body: ProjectChange, store: StoreDep):
    return ok(projects.update(store, project_id, name=body.name, goal=body.goal))


class Archive(BaseModel):
    archived: bool


@work.post("/{project_id}/archive")
def archive_project(project_id: str, body: Archive, store: StoreDep):
    return ok(projects.set_archived(store, project_id, body.archived))


@work.delete("/{project_id}")
def delete_project(project_id: str, store: StoreDep):
    return ok(projects.delete(store, project_id))


@work.post("/{project_id}/duplicate")
def duplicate_project(project_id: str, store: StoreDep, jobs: JobsDep):
    project = projects.get(store, project_id)
    job = jobs.start("project_duplicate", f"duplicating {project['name']}",
                     lambda ctx: project_copy.duplicate(store, project_id, ctx.check, ctx.progress),
                     project_id=project_id)
    return ok({"job_id": job.id, "status": job.status})


@router.get("/{project_id}/history")
def project_history(project_id: str, store: StoreDep,
                    limit: int = Query(default=50, ge=1, le=journal.MAX_PAGE),
                    before: str | None = Query(default=None, max_length=400)):
    projects.require(store, project_id)
    return ok(journal.page(store, project_id, limit, before))


@router.get("/{project_id}/datasets")
def project_datasets(project_id: str, store: StoreDep):
    return ok(datasets.list_for_project(store, project_id))


@router.get("/{project_id}/files")
def project_files(project_id: str, store: StoreDep):
    projects.require(store, project_id)
    return ok(files.list_for_project(store, project_id))


@router.post("/{project_id}/files/check")
def check_files(project_id: str, store: StoreDep, jobs: JobsDep):
    """Re-reads the project's source files on disk in the background (hashing large
    files takes a while); the reply names the job."""
    projects.require(store, project_id)
    job = jobs.start(
        "files_check", "checking project files",
        lambda ctx: files.check_project_files(store, project_id, ctx.check, ctx.progress),
        project_id=project_id)
    return ok({"job_id": job.id, "status": job.status})


class LastScreen(BaseModel):
    path: str = Field(max_length=500)


@router.post("/{project_id}/last-screen")
def set_last_screen(project_id: str, body: LastScreen, store: StoreDep):
    if not body.path.startswith("/"):
        raise Invalid("A screen path starts with /.", code="invalid_path")
    projects.set_last_screen(store, project_id, body.path)
    return ok({"path": body.path})


@router.get("/{project_id}/last-screen")
def get_last_screen(project_id: str, store: StoreDep):
    return ok({"path": projects.last_screen(store, project_id)})

"""The Clean page's downloads and its step replay: the cleaned data as a ZIP, the
reproduction script, and carrying one dataset's steps onto another."""

from __future__ import annotations

import shutil
from pathlib import Path
from typing import Any
from urllib.parse import quote

from fastapi.responses import FileResponse
from pydantic import Field
from starlette.background import BackgroundTask

from ..core.errors import Conflict, DomainError, Invalid
from ..reports import clean_exports
from ..runtime.replies import Envelope, file_reply, ok
from ..store import datasets, history
from ..store.cleaning import quick_clean
from ..store.columns import encoded_copies
from ..store.exports import defensibility
from ..store.history import recipe as recipes
from ..store.settings import reapply_offers
from ._datasets import named_dataset
from ._models import ApiModel, JsonValue
from ._routing import family_router
from .deps import JobsDep, ProjectScope, StoreDep, TermsAccepted
from .replies import clean_exports as reply

router = family_router(tags=["clean"])
work = family_router(tags=["clean"], dependencies=[TermsAccepted])


def _zip_reply(path: Path, headers: dict[str, str] | None = None) -> FileResponse:
    name = path.name
    headers = {"Content-Disposition": f"attachment; filename=\"{name.encode('ascii', 'replace').decode()}\"; "
                                      f"filename*=UTF-8''{quote(name, safe='')}", **(headers or {})}
    return FileResponse(path, media_type="application/zip", headers=headers,
                        background=BackgroundTask(shutil.rmtree, path.parent, ignore_errors=True))


@router.get("/janitor/download/bundle", responses=file_reply("application/zip"))
def download_bundle(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
                    dataset_id: str | None = None, format: str = "csv",
                    include_change_record: bool = True):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id, project_id=None,
                            scope=scope)
    return _zip_reply(clean_exports.bundle(store, dataset, format.lower(), include_change_record))


@router.get("/datasets/{dataset_id}/export/script", responses=file_reply("application/zip"))
def export_script(dataset_id: str, store: StoreDep):
    dataset = datasets.get(store, dataset_id)
    path, done, missing = clean_exports.script(store, dataset)
    exposed = "Content-Disposition, X-Reproducible-Steps, X-Non-Reproduced-Steps"
    return _zip_reply(path, {"X-Reproducible-Steps": str(done),
                             "X-Non-Reproduced-Steps": str(missing),
                             "Access-Control-Expose-Headers": exposed})


class ReplayBody(ApiModel):
    source_dataset_name: str | None = None
    source_dataset_id: str | None = None
    target_dataset_name: str | None = None
    target_dataset_id: str | None = None
    # Asked for by the offer made after a refresh: the dataset's own steps recorded
    # before its latest refresh, replayed onto the rows the refresh brought.
    allow_same_dataset: bool = False


def _refreshed(store, dataset: dict[str, Any]) -> dict[str, Any]:
    """The dataset's latest refresh from its file, or 409."""
    found = recipes.last_refresh(store, dataset["id"])
    if found is None:
        raise Conflict(f"{dataset['display_name']} has not been refreshed from its file, so it "
                       "has no earlier steps to re-apply.", code="not_refreshed")
    return found


@work.post("/janitor/replay", response_model=Envelope[reply.Replay])
def replay(body: ReplayBody, store: StoreDep, scope: ProjectScope):
    """Applies the source's replayable steps to the target one by one, each a step of
    the target's own history. A step naming a column the target lacks, or failing
    otherwise, is counted as failed; one that finds nothing to do, or cannot be
    carried to other data, as skipped."""
    source = named_dataset(store, name=body.source_dataset_name, dataset_id=body.source_dataset_id,
                           project_id=None, scope=scope)
    target = named_dataset(store, name=body.target_dataset_name, dataset_id=body.target_dataset_id,
                           project_id=None, scope=scope)
    refresh = None
    if source["id"] == target["id"]:
        if not body.allow_same_dataset:
            raise Conflict("Choose another dataset to copy steps from.", code="same_dataset")
        refresh = _refreshed(store, target)
        if reapply_offers.answer(store, target["id"], refresh["op_id"]) is not None:
            raise Conflict("The steps from before this refresh were already re-applied or "
                           "skipped.", code="offer_answered")
        recipe = recipes.recipe(store, source["id"], before_op_id=refresh["op_id"])
        actor_label = "re-applied after a refresh from the file"
    else:
        recipe = recipes.recipe(store, source["id"])
        actor_label = f"replayed from {source['display_name']}"
    applied, failed, skipped = 0, 0, len(recipe["data_omitted"])
    failures: list[dict[str, Any]] = []
    op_ids: list[str] = []
    before = encoded_copies.out_of_step(store, target["id"])
    for step in recipe["steps"]:
        try:
            result = history.apply(store, target["id"], step["op"], step["params"],
                                   actor_label=actor_label)
        except DomainError as exc:
            failed += 1
            failures.append({"sentence": step["sentence"], "reason": exc.message})
            continue
        if result["no_change"]:
            skipped += 1
        else:
            applied += 1
            op_ids.append(result["op_id"])
    if refresh is not None:
        reapply_offers.mark(store, target["id"], refresh["op_id"], "applied", len(recipe["steps"]))
    return ok({"applied": applied, "failed": failed, "skipped": skipped, "failures": failures,
               "op_ids": op_ids,
               "encoding_notice": encoded_copies.notice_since(store, target["id"], before)})


class ReplayDeclineBody(ApiModel):
    target_dataset_name: str | None = None
    target_dataset_id: str | None = None
    steps_offered: int = Field(ge=0, le=100_000)


@work.post("/janitor/replay-decline", response_model=Envelope[reply.ReplayDecline])
def replay_decline(body: ReplayDeclineBody, store: StoreDep, scope: ProjectScope):
    """Records that the user skipped re-applying the steps from before the dataset's
    latest refresh, so that offer is not made again."""
    target = named_dataset(store, name=body.target_dataset_name, dataset_id=body.target_dataset_id,
                           project_id=None, scope=scope)
    refresh = _refreshed(store, target)
    reapply_offers.mark(store, target["id"], refresh["op_id"], "declined", body.steps_offered)
    return ok({"declined": True, "refresh_op_id": refresh["op_id"]})


# -- Quick Clean --------------------------------------------------------------------

class QuickBody(ApiModel):
    dataset_name: str | None = None
    dataset_id: str | None = None
    project_id: str | None = None
    new_name: str | None = None
    missing_threshold: float = 0.5
    drop_constant: bool = False
    drop_duplicates: bool = False
    drop_high_missing: bool = False
    trim_whitespace: bool = False
    standardize_case: bool = False
    fix_numeric_as_text: bool = False
    normalize_missing: bool = False
    parse_dates: bool = False
    cap_outliers: bool = False


def _flags(body: QuickBody) -> dict[str, bool]:
    return {f: bool(getattr(body, f)) for f in quick_clean.FLAGS}


@router.post("/clean/preview", response_model=Envelope[reply.CleanPreview])
def clean_preview(body: QuickBody, store: StoreDep, scope: ProjectScope):
    """What Quick Clean would change, counted with its own SQL; nothing is written."""
    dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                            project_id=body.project_id or None, scope=scope)
    found = quick_clean.preview(store, dataset, _flags(body), body.missing_threshold)
    return ok({"summary": found["summary"]})


@work.post("/clean/quick", response_model=Envelope[reply.CleanQuick])
def clean_quick(body: QuickBody, store: StoreDep, scope: ProjectScope, jobs: JobsDep):
    """Starts a job writing the cleaned copy as a new dataset; the original is untouched."""
    dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                            project_id=body.project_id or None, scope=scope)
    flags = _flags(body)
    if not any(flags.values()):
        raise Invalid("Tick at least one cleanup option.", code="options_required")
    name = body.new_name if isinstance(body.new_name, str) and body.new_name.strip() else None
    if name is None:
        raise Invalid("Name the cleaned copy.", code="name_required")

    def run(ctx):
        ctx.progress(10, "Working out what to change")
        return quick_clean.make_copy(store, dataset, name.strip(), flags, body.missing_threshold,
                                     check=ctx.check)

    job = jobs.start("quick_clean", f"Quick Clean of {dataset['display_name']}", run,
                     project_id=dataset["project_id"])
    return ok({"job_id": job.id, "from_dataset": dataset["display_name"]})


# -- the export check ----------------------------------------------------------------

class DefensibilityBody(ApiModel):
    dataset_name: str | None = None
    dataset_id: str | None = None
    project_id: str | None = None
    # The page's answers to the check's questions come along; the check reads the data.
    answers: list[JsonValue] | None = None
    carries_rows: bool = False


@router.post("/export/defensibility", response_model=Envelope[reply.ExportDefensibility])
def export_defensibility(body: DefensibilityBody, store: StoreDep, scope: ProjectScope):
    dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                            project_id=body.project_id or None, scope=scope)
    return ok(defensibility.check(store, dataset, carries_rows=body.carries_rows))

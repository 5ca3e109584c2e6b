"""/automl: quick models (a job) and Deep Analysis searches (a backend thread each),
with their status, hold-out rows and the plan for several outcomes at once."""

from __future__ import annotations

import csv
import io
import re
from typing import Any

from fastapi.responses import Response
from pydantic import Field

from ..core import export_cells
from ..core.errors import Invalid, NotFound
from ..jobs import JobContext
from ..predict import background as predict_background
from ..runtime.replies import Envelope, file_reply, ok
from ..store import Store
from ..store.columns import column_facts
from ..store.history import column_provenance
from ..store.models import automl
from ._datasets import named_dataset
from ._models import ApiModel, CellValue
from ._routing import family_router
from .deps import JobsDep, ProjectScope, RuntimeDep, StoreDep, TermsAccepted
from .replies import automl as reply

router = family_router(prefix="/automl", tags=["automl"])
work = family_router(prefix="/automl", tags=["automl"], dependencies=[TermsAccepted])

MAX_OUTCOMES = 5


class SplitChoice(ApiModel):
    mode: str = Field(default="auto", max_length=40)
    column: str | None = Field(default=None, max_length=500)
    value: CellValue = None


class RunBody(ApiModel):
    dataset_name: str | None = Field(default=None, max_length=500)
    dataset_id: str | None = Field(default=None, max_length=200)
    project_id: str | None = Field(default=None, max_length=200)
    target_column: str = Field(min_length=1, max_length=500)
    feature_columns: list[str] = Field(min_length=1, max_length=2000)
    time_budget_seconds: float = Field(default=60, ge=5, le=86_400)
    cv_folds: int = Field(default=3, ge=2, le=20)
    split_choice: SplitChoice | None = None


class MultiBody(ApiModel):
    dataset_name: str | None = Field(default=None, max_length=500)
    dataset_id: str | None = Field(default=None, max_length=200)
    project_id: str | None = Field(default=None, max_length=200)
    target_columns: list[str] = Field(min_length=1, max_length=20)
    feature_columns: list[str] = Field(default_factory=list, max_length=2000)
    time_budget_seconds: float = Field(default=60, ge=5, le=86_400)
    cv_folds: int = Field(default=3, ge=2, le=20)
    split_choice: SplitChoice | None = None


def _dataset(store: Store, scope: str | None, body: Any = None, *, dataset_name: str | None = None,
             dataset_id: str | None = None, project_id: str | None = None) -> dict[str, Any]:
    if body is not None:
        dataset_name, dataset_id, project_id = body.dataset_name, body.dataset_id, body.project_id
    return named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                         project_id=project_id, scope=scope)


def _check_columns(store: Store, dataset: dict[str, Any], names: list[str]) -> None:
    have = column_facts.column_types(store, dataset)
    for name in names:
        if name not in have:
            raise Invalid(f"This dataset has no column named '{name}'.", code="column_not_found",
                          detail={"column": name})


@work.post("/run", response_model=Envelope[reply.Run])
def run(body: RunBody, store: StoreDep, jobs: JobsDep, runtime: RuntimeDep, scope: ProjectScope):
    # loads sklearn when first used, not at start
    from ..predict import training as _training

    dataset = _dataset(store, scope, body)
    _check_columns(store, dataset, [body.target_column, *body.feature_columns])
    if body.target_column in body.feature_columns:
        raise Invalid("The outcome cannot also be an input.", code="target_in_features")
    choice = body.split_choice.model_dump() if body.split_choice else None
    at_start = _training.scope_at_start(store, dataset)

    def fn(ctx: JobContext) -> dict[str, Any]:
        result = _training.train_quick(ctx.check, ctx.progress, store, runtime.settings.data_dir,
                                       dataset, body.target_column, body.feature_columns, choice,
                                       body.cv_folds, body.time_budget_seconds,
                                       scope=at_start)
        ctx.progress(100, "Done")
        return result

    job = jobs.start("automl", f"Predicting {body.target_column}", fn,
                     project_id=dataset["project_id"], dataset_id=dataset["id"])
    return ok({"job_id": job.id})


@work.post("/run/{job_id}/stop", response_model=Envelope[reply.AutomlStop])
def stop(job_id: str, jobs: JobsDep):
    job = jobs.cancel(job_id)
    if job is None:
        raise NotFound("No such run.", code="job_not_found")
    return ok({"job_id": job_id, "status": job.status})


def _calculated_from(store: Store, dataset: dict[str, Any], outcomes: list[str]) -> list[str]:
    """Outcomes whose recorded formula names another of the outcomes."""
    found: list[str] = []
    for name in outcomes:
        expr = column_provenance.provenance(store, dataset["id"], name).get("expression") or ""
        for other in outcomes:
            if other != name and re.search(
                    r'(?<![\w"])' + re.escape(other) + r'(?![\w"])|"' + re.escape(other) + '"',
                    expr):
                found += [name, other]
    return list(dict.fromkeys(found))


def _multi_checks(store: Store, dataset: dict[str, Any], body: MultiBody) -> list[str]:
    targets = list(dict.fromkeys(body.target_columns))
    if not 2 <= len(targets) <= MAX_OUTCOMES:
        raise Invalid(f"Choose 2 to {MAX_OUTCOMES} outcomes to predict together.",
                      code="outcome_count")
    _check_columns(store, dataset, [*targets, *body.feature_columns])
    clash = [t for t in targets if t in body.feature_columns]
    if clash:
        raise Invalid("ORVEN will not use one of your outcomes as an input to another.",
                      code="outcome_as_input", detail={"code": "outcome_as_input", "columns": clash})
    derived = _calculated_from(store, dataset, targets)
    if derived:
        raise Invalid("ORVEN will not run these outcomes together: one is calculated from "
                      "another, so its model would only restate it.", code="outcome_derived",
                      detail={"code": "outcome_derived", "columns": derived})
    return targets


@work.post("/multi/plan", response_model=Envelope[reply.MultiPlan])
def multi_plan(body: MultiBody, store: StoreDep, scope: ProjectScope):
    dataset = _dataset(store, scope, body)
    targets = _multi_checks(store, dataset, body)
    counts = column_facts.column_counts(store, dataset, targets)
    warnings = []
    for t in targets:
        c = counts[t]
        if c["rows"] and c["present"] < 0.5 * c["rows"]:
            warnings.append({"code": "mostly_blank_outcome", "severity": "warning",
                             "message": f"'{t}' is blank in most rows, so its model learns "
                                        "from fewer rows than the others.", "columns": [t]})
    total = body.time_budget_seconds * len(targets)
    minutes = max(1, round(total / 60))
    return ok({"n_targets": len(targets),
               "statement": f"ORVEN will train {len(targets)} separate models, one per outcome, "
                            "and will not use one outcome as an input to another.",
               "cost": {"seconds": total,
                        "estimate_label": f"About {minutes} minute{'s' if minutes != 1 else ''} "
                                          "in total"},
               "warnings": warnings})


@work.post("/multi", response_model=Envelope[reply.Run])
def multi(body: MultiBody, store: StoreDep, jobs: JobsDep, runtime: RuntimeDep,
          scope: ProjectScope):
    # loads sklearn when first used, not at start
    from ..predict import training as _training

    dataset = _dataset(store, scope, body)
    targets = _multi_checks(store, dataset, body)
    choice = body.split_choice.model_dump() if body.split_choice else None
    at_start = _training.scope_at_start(store, dataset)

    def fn(ctx: JobContext) -> dict[str, Any]:
        outcomes = []
        for i, target in enumerate(targets):
            ctx.check()

            def progress(pct: float, msg: str, i: int = i, target: str = target) -> None:
                ctx.progress((i + pct / 100) * 100 / len(targets), f"{target}: {msg}")
            try:
                result = _training.train_quick(ctx.check, progress, store, runtime.settings.data_dir,
                                               dataset, target,
                                    body.feature_columns, choice, body.cv_folds,
                                    body.time_budget_seconds, scope=at_start)
                outcomes.append({"target_column": target, "status": "complete", "result": result})
            except Invalid as exc:
                outcomes.append({"target_column": target, "status": "failed", "error": exc.message})
        return {"multi_target": True, "outcomes": outcomes}

    job = jobs.start("automl_multi", f"Predicting {len(targets)} outcomes", fn,
                     project_id=dataset["project_id"], dataset_id=dataset["id"])
    return ok({"job_id": job.id})


@router.get("/quick-status", response_model=Envelope[reply.QuickStatus])
def quick_status(store: StoreDep, scope: ProjectScope, target_column: str,
                 dataset_name: str | None = None, dataset_id: str | None = None,
                 project_id: str | None = None, feature_columns: str = ""):
    # loads sklearn when first used, not at start
    from ..predict import training as _training

    dataset = _dataset(store, scope, dataset_name=dataset_name, dataset_id=dataset_id,
                       project_id=project_id)
    wanted = sorted(f for f in feature_columns.split(",") if f)
    version = _training.data_version(store, dataset)
    for m in automl.models(store, dataset["id"], target_column, kind="quick"):
        if m["data_version"] == version and sorted(m["feature_columns"]) == wanted:
            return ok({"satisfied": True, "trained_at": m["trained_at"], "result": m["result"]})
    return ok({"satisfied": False, "trained_at": None, "result": None})


@router.get("/pretrain/status", response_model=Envelope[reply.PretrainStatus])
def pretrain_status(store: StoreDep, runtime: RuntimeDep, scope: ProjectScope,
                    dataset_name: str | None = None, dataset_id: str | None = None,
                    project_id: str | None = None):
    # loads sklearn when first used, not at start
    from ..predict import training as _training

    dataset = _dataset(store, scope, dataset_name=dataset_name, dataset_id=dataset_id,
                       project_id=project_id)
    due, inputs = _training.baseline_plan(store, dataset)
    queue = runtime.enrichment
    queued = bool(due and inputs and queue is not None)
    if queue is not None and queued:
        # a low-priority item: the queue runs it while the user is idle
        queue.enqueue(dataset, [predict_background.KIND])
    seen: set[str] = set()
    baselines = []
    for m in automl.models(store, dataset["id"], kind="quick"):
        if m["triggered_by"] != "pretrain_baseline" or m["target_column"] in seen:
            continue
        seen.add(m["target_column"])
        q = m["result"].get("quality") or {}
        baselines.append({"target_column": m["target_column"], "status": "complete",
                          "metric": q.get("metric"), "score": q.get("score"),
                          "result": m["result"], "trained_at": m["trained_at"]})
    # A baseline that finished since the plan was read is listed once, as complete.
    waiting = [{"target_column": t, "status": "pending"} for t in due if t not in seen] \
        if queued else []
    return ok({"baselines": baselines + waiting})


def _csv(rows: list[list[Any]], filename: str) -> Response:
    buf = io.StringIO()
    writer = csv.writer(buf)
    for r in rows:
        writer.writerow([_cell(v) for v in r])
    return Response(buf.getvalue(), media_type="text/csv",
                    headers={"Content-Disposition": f'attachment; filename="{filename}"'})


def _cell(v: Any) -> Any:
    return export_cells.neutral(v)


def _difference(actual: Any, predicted: Any) -> Any:
    try:
        return float(actual) - float(predicted)
    except (TypeError, ValueError):
        return ""


@router.get("/holdout-predictions", responses=file_reply("text/csv"))
def holdout_predictions(store: StoreDep, scope: ProjectScope, target_column: str,
                        dataset_name: str | None = None, dataset_id: str | None = None,
                        project_id: str | None = None):
    dataset = _dataset(store, scope, dataset_name=dataset_name, dataset_id=dataset_id,
                       project_id=project_id)
    found = automl.models(store, dataset["id"], target_column, kind="quick")
    if not found:
        raise NotFound("No quick model for this outcome yet.", code="model_not_found")
    rows: list[list[Any]] = [["row_number", "actual", "predicted", "difference"]]
    for r, _fold, actual, predicted in automl.holdout_rows(store, found[0]["id"]):
        rows.append([r, actual, predicted, _difference(actual, predicted)])
    return _csv(rows, "holdout_predictions.csv")


@router.get("/deep-holdout-predictions", responses=file_reply("text/csv"))
def deep_holdout_predictions(store: StoreDep, scope: ProjectScope, target_column: str,
                             dataset_name: str | None = None, dataset_id: str | None = None,
                             project_id: str | None = None):
    dataset = _dataset(store, scope, dataset_name=dataset_name, dataset_id=dataset_id,
                       project_id=project_id)
    found = automl.models(store, dataset["id"], target_column, kind="deep")
    if not found:
        raise NotFound("No Deep Analysis champion for this outcome yet.", code="model_not_found")
    rows: list[list[Any]] = [["row_number", "fold", "actual", "predicted", "difference"]]
    for r, fold, actual, predicted in automl.holdout_rows(store, found[0]["id"]):
        rows.append([r, fold, actual, predicted, _difference(actual, predicted)])
    return _csv(rows, "deep_holdout_predictions.csv")


"""A dataset's history: the timeline of its steps, their verification, going back to
a point or a named version, what changed since the start, and records made from it."""

from __future__ import annotations

from typing import Any

from fastapi.responses import PlainTextResponse

from ..analysis import quality
from ..core.errors import Invalid
from ..dtypes import kind as dtype_kind
from ..reports import history_report
from ..runtime.replies import Envelope, ok
from ..store import datasets, history
from ..store.datasets import agreements, drift
from ..store.health import data_health
from ..store.history import codebook_undo, versions
from ..store.history import recipe as recipes
from ..store.tables import described
from ._datasets import named_dataset
from ._models import ApiModel
from ._routing import family_router
from .deps import ProjectScope, StoreDep, TermsAccepted
from .replies import history as reply

router = family_router(tags=["history"])
# Going back to a point changes the data, so it waits for the Terms of Use.
work = family_router(tags=["history"], dependencies=[TermsAccepted])


@router.get("/datasets/{dataset_id}/history/timeline", response_model=Envelope[reply.Timeline])
def timeline(dataset_id: str, store: StoreDep):
    return ok({"entries": history.timeline(store, dataset_id), "ambiguous_undo": 0})


@router.get("/datasets/{dataset_id}/history/verify", response_model=Envelope[reply.Verify])
def verify(dataset_id: str, store: StoreDep):
    return ok(history.verify(store, dataset_id))


@router.get("/datasets/{dataset_id}/history/last-changed", response_model=Envelope[reply.LastChanged])
def last_changed(dataset_id: str, store: StoreDep):
    found = history.last_change(store, dataset_id)
    return ok({"last_change": None if found is None else
               {"applied_at": found["applied_at"], "sentence": found["sentence"],
                "op_id": found["op_id"], "rows_after": found["rows_after"]}})


class RestoreBody(ApiModel):
    op_id: str


@work.post("/datasets/{dataset_id}/history/restore", response_model=Envelope[reply.Restore])
def restore(dataset_id: str, body: RestoreBody, store: StoreDep):
    return ok({**history.restore(store, dataset_id, body.op_id),
               "column_meta_warning": None, "rebuild_warnings": []})


@router.get("/datasets/{dataset_id}/history/diff", response_model=Envelope[reply.HistoryDiff])
def diff(dataset_id: str, store: StoreDep, detail: str = "summary",
         from_op_id: str | None = None):
    return ok(history_report.diff(store, dataset_id, detail=detail, from_op_id=from_op_id))


@router.get("/datasets/{dataset_id}/history/export", response_model=Envelope[reply.HistoryExport])
def export(dataset_id: str, store: StoreDep, format: str = "html"):  # noqa: A002 - the query's name
    if format != "html":
        raise Invalid("The history is exported as html.", code="invalid_format")
    return ok(history_report.export_html(store, dataset_id))


@router.get("/datasets/{dataset_id}/versions", response_model=Envelope[reply.ListVersions])
def list_versions(dataset_id: str, store: StoreDep):
    return ok({"versions": versions.list_versions(store, dataset_id)})


class VersionBody(ApiModel):
    label: str
    op_id: str | None = None


@work.post("/datasets/{dataset_id}/versions", response_model=Envelope[reply.CreateVersion])
def create_version(dataset_id: str, body: VersionBody, store: StoreDep):
    return ok({"version": versions.create(store, dataset_id, body.label, body.op_id),
               "rebuild_warnings": [], "column_meta_warning": None})


@work.delete("/datasets/{dataset_id}/versions/{version_id}", response_model=Envelope[reply.DeleteVersion])
def delete_version(dataset_id: str, version_id: str, store: StoreDep):
    versions.delete(store, dataset_id, version_id)
    return ok({"deleted": version_id})


@work.post("/datasets/{dataset_id}/versions/{version_id}/restore",
           response_model=Envelope[reply.RestoreVersion])
def restore_version(dataset_id: str, version_id: str, store: StoreDep):
    return ok({**versions.restore(store, dataset_id, version_id),
               "rebuild_warnings": [], "column_meta_warning": None})


@router.get("/datasets/{dataset_id}/import-record", response_model=Envelope[reply.ImportRecord])
def import_record(dataset_id: str, store: StoreDep):
    return ok(history_report.import_record(store, dataset_id))


@router.get("/datasets/{dataset_id}/export/data-use-record", response_model=Envelope[reply.HistoryExport])
def data_use_record(dataset_id: str, store: StoreDep):
    dataset = datasets.get(store, dataset_id)
    return ok(history_report.data_use_record(
        store, dataset_id, agreements.get(store, dataset_id),
        agreements.effective_threshold(store, dataset_id), drift.status(store, dataset)))


@router.get("/janitor/recipe", response_model=reply.RecipeReply)
def recipe(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
           dataset_id: str | None = None, project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    found = recipes.recipe(store, dataset["id"])
    return ok(found["steps"], data_omitted=found["data_omitted"])


@router.get("/janitor/download/methods", response_class=PlainTextResponse)
def methods(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
            dataset_id: str | None = None, project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    return PlainTextResponse(history_report.methods_text(store, dataset["id"]))


def _health(store, dataset: dict[str, Any]) -> dict[str, Any]:
    figures = data_health.measure(store, dataset)
    score = quality.health_score_from_counts(
        figures["analyzed_rows"], figures["col_count"], figures["missing_cells"],
        figures["duplicate_rows"], len(figures["constant_columns"]))["score"]
    return {"rows": figures["row_count"], "cols": figures["col_count"], "score": score,
            "columns": {c["name"]: c for c in figures["columns"]}}


@router.get("/compare", response_model=Envelope[reply.HistoryCompare])
def compare(a: str, b: str, store: StoreDep, scope: ProjectScope, project_id: str | None = None):
    """Two datasets side by side: counts, health scores, and the columns that differ."""
    first = named_dataset(store, name=a, dataset_id=None, project_id=project_id, scope=scope)
    second = named_dataset(store, name=b, dataset_id=None, project_id=project_id, scope=scope)
    ha, hb = _health(store, first), _health(store, second)
    types_a = {n: m["dtype"] for n, m in _dtypes(store, first).items()}
    types_b = {n: m["dtype"] for n, m in _dtypes(store, second).items()}
    changed = []
    for name in types_a:
        if name not in types_b:
            continue
        delta = round(hb["columns"][name]["missing_pct"] - ha["columns"][name]["missing_pct"], 2)
        if types_a[name] != types_b[name] or delta != 0:
            changed.append({"name": name, "dtype_changed": types_a[name] != types_b[name],
                            "dtype_a": types_a[name], "dtype_b": types_b[name],
                            "missing_delta": delta})
    added = [n for n in types_b if n not in types_a]
    removed = [n for n in types_a if n not in types_b]
    return ok({"a": {k: ha[k] for k in ("rows", "cols", "score")},
               "b": {k: hb[k] for k in ("rows", "cols", "score")},
               "row_delta": hb["rows"] - ha["rows"], "col_delta": hb["cols"] - ha["cols"],
               "score_delta": round(hb["score"] - ha["score"], 1),
               "identical_schema": not added and not removed and
               all(types_a[n] == types_b[n] for n in types_a),
               "columns_added": added, "columns_removed": removed, "changed_columns": changed})


def _dtypes(store, dataset: dict[str, Any]) -> dict[str, dict[str, Any]]:
    return {n: {"dtype": t, "kind": dtype_kind(t)}
            for n, t in described(store.cursor(), dataset["table_name"])}


class CodebookUndoBody(ApiModel):
    # Checked by the store, which words what is wrong.
    dataset_id: str | None = None
    op_id: str | None = None


@work.post("/schema-codebook/undo", response_model=Envelope[reply.SchemaCodebookUndo])
def schema_codebook_undo(body: CodebookUndoBody, store: StoreDep):
    return ok(codebook_undo.undo(store, body.dataset_id, body.op_id))

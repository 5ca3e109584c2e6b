"""A file that may belong to a dataset the project has: the similarity check, the
append job, and re-reading a dataset's file (refresh) with its summary.

Rows to append or to replace with are first read into a table of their own (see
`ops/rows.py`); the change itself is one step of the dataset's history, so the
earlier rows stay as a version that undo brings back.
"""

from __future__ import annotations

import contextlib
import uuid
from pathlib import Path
from typing import Any, Callable

from ..analysis import reconcile as rule
from ..core.errors import Conflict, Invalid
from ..jobs import SchemaMismatch
from ..ops.rows import rows_table_name
from ..store import Store, columns, datasets, history
from ..store.chat import question_sets
from ..store.datasets import drift, importer, reconcile
from ..store.files import uploads
from ..store.history import recipe as recipes
from ..store.results import plain
from . import formats
from .importing import ImportRequest, dataset_name
from .spool import Parked, Parking, Spooled

# The duplicate check reads the file into the database during the request: only for
# files and datasets of a size that takes seconds, not minutes.
DUPLICATE_CHECK_MAX_BYTES = 64 << 20
DUPLICATE_CHECK_MAX_ROWS = 5_000_000
# A refresh that leaves fewer than this share of the rows asks first.
SHARP_DROP = 0.5


def _open_rows(store: Store, path: Path, sheet: str | None, table: str,
               check: Callable[[], None] | None = None,
               progress: Callable[[float, str], None] | None = None,
               options: formats.ReadOptions | None = None) -> tuple[int, list[dict[str, Any]]]:
    """Reads a part of a file into `table`; answers the rows and the reader's notices."""
    reader = formats.reader_for(path)
    options = options or _options(store)
    options.check = options.check or check
    conn = store.own_cursor()
    opened = None
    try:
        opened = reader.open(conn, path, sheet, options)
        rows = importer.stage_rows(store, table, opened.source, check=check, progress=progress,
                                   expected_rows=opened.expected_rows)
        return rows, list(opened.notices)
    finally:
        if opened is not None and opened.close is not None:
            with contextlib.suppress(Exception):
                opened.close()
        conn.close()


def _options(store: Store, check: Callable[[], None] | None = None) -> formats.ReadOptions:
    return formats.ReadOptions(data_dir=store.data_dir, check=check)


def _labels(store: Store, dataset_id: str) -> dict[str, str]:
    return {c["column_name"]: c["display_name"] or c["column_name"]
            for c in columns.list_columns(store, dataset_id)}


# -- the similarity check ------------------------------------------------------------

def check_similar(store: Store, parking: Parking, project_id: str, spooled: Spooled,
                  source_path: str | None, check: Callable[[], None] | None = None) -> dict[str, Any]:
    reader = formats.reader_for(spooled.path)
    shown = reader.preview(spooled.path, None, _options(store, check), 5)
    incoming = list(shown.columns)
    item = parking.park(Parked(id=uuid.uuid4().hex, project_id=project_id, file=spooled,
                               source_path=source_path))
    try:
        return _compare(store, item, shown, incoming)
    except BaseException:
        parking.discard(item.id)
        raise


def _compare(store: Store, item: Parked, shown: formats.Preview,
             incoming: list[str]) -> dict[str, Any]:
    spooled, project_id = item.file, item.project_id
    staged: str | None = None
    staged_rows: int | None = None
    candidates = []
    for ds in datasets.list_for_project(store, project_id):
        existing = [name for name, _ in reconcile.columns(store, ds["table_name"])]
        match = rule.match_columns(existing, incoming)
        if match["similarity"] < rule.CANDIDATE_SIMILARITY:
            continue
        candidate = {"dataset_id": ds["id"], "display_name": ds["display_name"],
                     "similarity": match["similarity"], "row_count": int(ds["row_count"]),
                     "incoming_rows": shown.row_count, "duplicate_rows": None,
                     "full_row_compare": not match["only_in_existing"],
                     "shared_columns": [ex for ex, _ in match["pairs"]],
                     "looks_like_reupload": False, "different_group": False,
                     "fuzzy_matches": match["fuzzy"],
                     "incoming_labels": {c: c for c in incoming},
                     "existing_labels": _labels(store, ds["id"]),
                     "only_in_new": match["only_in_new"],
                     "only_in_existing": match["only_in_existing"], "scale_warnings": []}
        if match["conflict"]:
            candidate["duplicate_check"] = "mapping_conflict"
        elif spooled.size > DUPLICATE_CHECK_MAX_BYTES or ds["row_count"] > DUPLICATE_CHECK_MAX_ROWS:
            candidate["duplicate_check"] = "skipped_too_large"
        else:
            if staged is None:
                staged = f"upload__{item.id}"
                staged_rows, _ = _open_rows(store, spooled.path, None, staged)
                item.tables.append(staged)
            pairs = match["pairs"]
            candidate["incoming_rows"] = staged_rows
            candidate["duplicate_rows"] = reconcile.duplicate_rows(store, ds["table_name"],
                                                                   staged, pairs)
            ex_types = dict(reconcile.columns(store, ds["table_name"]))
            in_types = dict(reconcile.columns(store, staged))
            # Whole numbers on both sides are left out: they are mostly counts and record
            # numbers, which a later batch simply continues.
            numeric = [(ex, inc) for ex, inc in pairs
                       if reconcile.is_numeric(ex_types[ex]) and reconcile.is_numeric(in_types[inc])
                       and not (reconcile.is_integer(ex_types[ex])
                                and reconcile.is_integer(in_types[inc]))]
            candidate["scale_warnings"] = rule.scale_warnings(
                reconcile.spread(store, ds["table_name"], [ex for ex, _ in numeric]),
                reconcile.spread(store, staged, [inc for _, inc in numeric]), numeric)
            candidate["looks_like_reupload"] = bool(
                staged_rows and candidate["duplicate_rows"] == staged_rows
                and candidate["full_row_compare"])
        if ds.get("file_id"):
            f = uploads.file(store, ds["file_id"])
            if f and f["sha256"] == spooled.sha256:
                candidate["looks_like_reupload"] = True
        candidates.append(candidate)
    candidates.sort(key=lambda c: -c["similarity"])
    item.extra["candidates"] = {c["dataset_id"]: c for c in candidates}
    return {"similar": candidates, "same_name": _same_name(store, project_id, spooled, incoming,
                                                           staged_rows, shown.row_count),
            "preview": {"row_count": staged_rows if staged_rows is not None else shown.row_count,
                        "row_count_exact": staged_rows is not None or shown.row_count_exact},
            "job_id": item.id}


def _same_name(store: Store, project_id: str, spooled: Spooled, incoming: list[str],
               staged_rows: int | None, preview_rows: int | None) -> dict[str, Any] | None:
    name = dataset_name(ImportRequest(project_id=project_id, file=spooled,
                                      options=_options(store)))
    found = uploads.dataset_named(store, project_id, name)
    matched_by = "display_name"
    if found is None:
        for ds in datasets.list_for_project(store, project_id):
            f = uploads.file(store, ds["file_id"]) if ds.get("file_id") else None
            if f and f["display_name"] == spooled.name and ds["sheet_name"] is None:
                found, matched_by = uploads.dataset_named(store, project_id, ds["display_name"]), \
                    "table_name"
                break
    if found is None:
        return None
    existing = [n for n, _ in reconcile.columns(store, found["table_name"])]
    return {"replaceable": True, "dataset_id": found["id"],
            "display_name": found["display_name"], "file_id": found["file_id"],
            "matched_by": matched_by, "row_count": int(found["row_count"]),
            "rows_after_cleaning": staged_rows,
            "preview_row_count": preview_rows,
            "column_diff": {"added": [c for c in incoming if c not in existing],
                            "removed": [c for c in existing if c not in incoming]},
            "refits_models": False}


def drop_tables(store: Store) -> Callable[[Parked], None]:
    def drop(item: Parked) -> None:
        for table in item.tables:
            importer.drop_staged(store, table)
    return drop


# -- appending ----------------------------------------------------------------------------

def plan_append(store: Store, item: Parked, dataset: dict[str, Any],
                column_mapping: dict[str, str] | None, confirm_scale: bool) -> dict[str, str]:
    """Which incoming column fills which dataset column ({dataset column: incoming}).
    Same names pair up; `column_mapping` (incoming -> dataset column) adds or changes pairs."""
    if item.project_id != dataset["project_id"]:
        raise Invalid("That upload belongs to another project.", code="wrong_project")
    candidate = item.extra.get("candidates", {}).get(dataset["id"], {})
    if candidate.get("scale_warnings") and not confirm_scale:
        raise Invalid("Some values look like they are on another scale. Check them and confirm "
                      "before appending.", code="confirm_scale_required")
    existing = [n for n, _ in reconcile.columns(store, dataset["table_name"])]
    shown = formats.reader_for(item.file.path).preview(item.file.path, None,
                                                       _options(store), 1)
    incoming = list(shown.columns)
    mapping = {c: c for c in incoming if c in existing}
    for inc, ex in (column_mapping or {}).items():
        if inc not in incoming:
            raise Invalid(f"The file has no column named {inc}.", code="invalid_mapping")
        if ex not in existing:
            raise Invalid(f"{dataset['display_name']} has no column named {ex}.",
                          code="invalid_mapping")
        mapping = {k: v for k, v in mapping.items() if v != inc}
        mapping[ex] = inc
    if not mapping:
        raise Invalid("No column of the file matches a column of the dataset.",
                      code="invalid_mapping")
    return mapping


def run_append(store: Store, item: Parked, dataset: dict[str, Any], mapping: dict[str, str],
               check: Callable[[], None], progress: Callable[[float, str], None]) -> dict[str, Any]:
    table = dataset["table_name"]
    rows_table = rows_table_name(table, uuid.uuid4().hex)
    staged = next((t for t in item.tables if t.startswith("upload__")), None)
    notices: list[dict[str, Any]] = []
    progress(2.0, "ingesting: reading the new rows")
    if staged is not None:
        reconcile.rename_table(store, staged, rows_table)
        item.tables.remove(staged)
        rows = reconcile.row_count(store, rows_table)
    else:
        rows, notices = _open_rows(store, item.file.path, None, rows_table, check,
                                   lambda p, m: progress(2.0 + p * 0.8, f"ingesting rows: {m}"))
    try:
        check()
        types = dict(reconcile.columns(store, table))
        failed = reconcile.cast_failures(store, rows_table, mapping, types)
        incoming = [n for n, _ in reconcile.columns(store, rows_table)]
        before = int(datasets.get(store, dataset["id"])["row_count"])
        # The rows as they were before the first append become the drift baseline,
        # unless one is pinned already.
        if drift.status(store, dataset) is None:
            drift.pin(store, dataset, source="automatic")
        progress(85.0, "ingesting: adding the rows to the dataset")
        history.apply(store, dataset["id"], "append_rows",
                      {"rows_table": rows_table, "rows": rows, "columns": mapping})
    except BaseException:
        importer.drop_staged(store, rows_table)
        raise
    after = datasets.get(store, dataset["id"])
    alerts = [{"check": "cast_failed", "column": col, "severity": "warning",
               "message": (f"{n:,} value{'s' if n != 1 else ''} in {col} did not fit the column's "
                           f"type ({types[col]}) and {'were' if n != 1 else 'was'} left empty.")}
              for col, n in failed.items()]
    progress(99.0, "complete")
    return {"dataset_id": dataset["id"], "display_name": after["display_name"],
            "dataset_name": after["display_name"], "rows_appended": rows,
            "rows_before": before, "new_total_rows": int(after["row_count"]),
            "missing_codes_notice": next((n["message"] for n in notices
                                          if n.get("kind") == "missing_codes_notice"), None),
            "left_blank_columns": [c for c in types if c not in mapping],
            "skipped_columns": [c for c in incoming if c not in mapping.values()],
            "cast_failures": failed, "alerts": alerts, "champion_refits": []}


# -- refreshing from a file -------------------------------------------------------------

def stage_refresh(store: Store, file_row: dict[str, Any], path: Path,
                  check: Callable[[], None],
                  progress: Callable[[float, str], None],
                  only_sheet: str | None = None) -> dict[str, Any]:
    """Reads every sheet of the file that a dataset came from (or the one named) into
    tables of their own; answers what was staged, the sheets that could not be read,
    and the schema changes."""
    targets = uploads.datasets_of_file(store, file_row["id"])
    if only_sheet is not None:
        targets = [t for t in targets if t["sheet_name"] == only_sheet]
    if not targets:
        raise Invalid("No dataset of this project came from this file.", code="nothing_to_refresh")
    reader = formats.reader_for(path)
    available = {s.name for s in reader.sheets(path, _options(store, check))}
    staged, errors = [], []
    for i, ds in enumerate(targets):
        check()
        sheet = ds["sheet_name"]
        if sheet is not None and sheet not in available:
            errors.append({"sheet_name": sheet, "dataset_id": ds["id"],
                           "error": f"The file no longer has a sheet named {sheet}."})
            continue
        table = rows_table_name(ds["table_name"], uuid.uuid4().hex)
        share = 80.0 / len(targets)
        try:
            rows, notices = _open_rows(store, path, sheet, table, check,
                                       _share(progress, 5 + share * i, share))
        except (Invalid, Conflict) as exc:
            errors.append({"sheet_name": sheet or ds["display_name"], "dataset_id": ds["id"],
                           "error": exc.message})
            continue
        old = reconcile.columns(store, ds["table_name"])
        new = reconcile.columns(store, table)
        old_t, new_t = dict(old), dict(new)
        staged.append({
            "dataset_id": ds["id"], "dataset_name": ds["display_name"], "sheet_name": sheet,
            "table": table, "rows": rows, "rows_before": int(ds["row_count"]),
            "columns": [n for n, _ in new],
            "cols_added": [n for n, _ in new if n not in old_t],
            "cols_removed": [n for n, _ in old if n not in new_t],
            "cols_retyped": [{"name": n, "from": old_t[n], "to": t} for n, t in new
                             if n in old_t and old_t[n] != t],
            "labels": _labels(store, ds["id"]),
            "missing_codes_notice": next((n["message"] for n in notices
                                          if n.get("kind") == "missing_codes_notice"), None),
            "encoding_warnings": [n["message"] for n in notices
                                  if n.get("kind") == "encoding_notice" and n.get("message")],
        })
    return {"staged": staged, "errors": errors}


def _share(progress: Callable[[float, str], None], start: float,
           width: float) -> Callable[[float, str], None]:
    return lambda p, m: progress(start + width * p / 100, f"ingesting rows: {m}")


def mismatch(staged: list[dict[str, Any]]) -> dict[str, Any] | None:
    """The schema change a refresh asks about first: columns added or removed, or
    fewer than half the rows left."""
    added = [c for s in staged for c in s["cols_added"]]
    removed = [c for s in staged for c in s["cols_removed"]]
    before = sum(s["rows_before"] for s in staged)
    after = sum(s["rows"] for s in staged)
    dropped = before > 0 and after < before * SHARP_DROP
    if not added and not removed and not dropped:
        return None
    labels: dict[str, str] = {}
    for s in staged:
        labels.update(s["labels"])
    return {"added": added, "removed": removed, "column_labels": labels,
            "row_count_dropped": dropped, "rows_before": before, "rows_after": after,
            "row_delta": after - before}


def apply_refresh(store: Store, file_row: dict[str, Any], plan: dict[str, Any],
                  progress: Callable[[float, str], None]) -> dict[str, Any]:
    refreshed = []
    errors = list(plan["errors"])
    for s in plan["staged"]:
        try:
            done = history.apply(store, s["dataset_id"], "refresh_from_file",
                                 {"rows_table": s["table"], "rows": s["rows"],
                                  "columns": s["columns"], "file_name": file_row["display_name"]})
        except Exception as exc:  # one sheet failing leaves the others refreshed
            importer.drop_staged(store, s["table"])
            errors.append({"sheet_name": s["sheet_name"] or s["dataset_name"],
                           "error": getattr(exc, "message", None) or str(exc)})
            continue
        after = datasets.get(store, s["dataset_id"])
        # The cleaning steps recorded before this refresh acted on the rows it replaced;
        # the page offers to re-apply them to the new rows.
        offer = (recipes.recipe(store, s["dataset_id"], before_op_id=done["op_id"])
                 if done["op_id"] else {"steps": [], "data_omitted": []})
        refreshed.append({
            "dataset_id": s["dataset_id"], "dataset_name": after["display_name"],
            "sheet_name": s["sheet_name"], "rows_before": s["rows_before"],
            "rows_after": int(after["row_count"]),
            "row_delta": int(after["row_count"]) - s["rows_before"],
            "cols_added": s["cols_added"], "cols_removed": s["cols_removed"],
            "cols_retyped": s["cols_retyped"], "encoding_warnings": s["encoding_warnings"],
            "missing_codes_notice": s["missing_codes_notice"],
            "templates": question_sets.sets_run_on(store, s["dataset_id"]),
            "recipe_steps": offer["steps"], "recipe_omitted": offer["data_omitted"],
            "prior_dataset_id": s["dataset_id"]})
    progress(99.0, "complete")
    return {"refreshed": refreshed, "errors": errors,
            "not_attempted": [], "file_name": file_row["display_name"]}


def refresh_or_ask(store: Store, file_row: dict[str, Any], path: Path, *, forced: bool,
                   park: Callable[[list[str], dict[str, Any]], None],
                   check: Callable[[], None],
                   progress: Callable[[float, str], None],
                   only_sheet: str | None = None) -> dict[str, Any]:
    """The refresh job: stages every sheet (or the one named), stops to ask when the
    schema changed (the staged rows wait, parked under the job), else replaces the rows."""
    plan = stage_refresh(store, file_row, path, check, progress, only_sheet)
    try:
        check()
    except BaseException:
        for s in plan["staged"]:
            importer.drop_staged(store, s["table"])
        raise
    change = mismatch(plan["staged"]) if not forced else None
    if change is not None:
        park([s["table"] for s in plan["staged"]], plan)
        raise SchemaMismatch(plain({**change, "file_name": file_row["display_name"]}),
                             "The columns in this file are different.")
    return apply_refresh(store, file_row, plan, progress)

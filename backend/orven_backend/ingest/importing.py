"""From an uploaded file to a dataset: the wizard's settings as read options, the
sheet list and preview the wizard shows, and the import job itself.

The import job copies the original, unmodified, into the project's folder, opens the
chosen part of the file with its reader and hands the stream to the one import path
(`store.datasets.importer.import_table`), which writes it in batches and stops between them
when the job is cancelled, leaving no table. Only a finished import records the file,
its sheets and what the file said about its columns.
"""

from __future__ import annotations

import codecs
import contextlib
import json
import os
import re
import shutil
import uuid
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import Any, Callable

from ..analysis import import_checks
from ..core import scans
from ..core.errors import Conflict, Invalid
from ..dtypes import kind as dtype_kind
from ..ops import text_fixes
from ..sql import quote_ident
from ..store import Store, datasets, history, projects, tables
from ..store import columns as column_meta
from ..store.cleaning import column_tools
from ..store.columns import normalised_name
from ..store.datasets import importer
from ..store.files import uploads
from ..store.health import health_details, shape_checks
from ..store.results import plain
from . import formats, text, transpose
from .spool import Spooled

PREVIEW_ROWS = 50


def _config(raw: str | dict[str, Any] | None) -> dict[str, Any]:
    if raw is None or raw == "":
        return {}
    if isinstance(raw, dict):
        return raw
    try:
        value = json.loads(raw)
    except ValueError as exc:
        raise Invalid("The import settings are not valid JSON.", code="invalid_config") from exc
    if not isinstance(value, dict):
        raise Invalid("The import settings must be an object.", code="invalid_config")
    return value


def read_options(config: str | dict[str, Any] | None, *, data_dir: Path | None = None,
                 header_rows: str | int | None = None, separator: str | None = None,
                 sheet: str | None = None) -> tuple[formats.ReadOptions, str | None]:
    """The wizard's settings (and the upload's own fields, which win) as read options;
    also answers the sheet named."""
    cfg = _config(config)
    opts = formats.ReadOptions.from_wizard(cfg, data_dir=data_dir)
    if header_rows not in (None, ""):
        try:
            opts.header_rows = int(header_rows)
        except (TypeError, ValueError) as exc:
            raise Invalid("The number of header rows must be a whole number.",
                          code="invalid_config") from exc
    if opts.header_rows is not None and not 0 <= opts.header_rows <= 20:
        raise Invalid("A file has 1 to 20 header rows.", code="invalid_config")
    if opts.encoding:
        try:
            codecs.lookup(opts.encoding)
        except LookupError as exc:
            raise Invalid(f"ORVEN does not know the text encoding {opts.encoding}.",
                          code="invalid_config") from exc
    if separator not in (None, ""):
        opts.delimiter = separator
    if cfg.get("orientation") in ("row-major", "col-major"):
        opts.extra["orientation"] = cfg["orientation"]
    mode = cfg.get("historyMode")
    if mode not in (None, ""):
        if mode not in history.HISTORY_MODES:
            raise Invalid("historyMode is edit_in_place or keep_as_imported.",
                          code="invalid_config")
        opts.extra["history_mode"] = mode
    chosen = sheet if sheet not in (None, "") else cfg.get("sheet")
    return opts, (str(chosen) if chosen not in (None, "") else None)


# -- what the wizard shows -------------------------------------------------------------

def _status(info: formats.SheetInfo) -> str:
    if info.kind == "system":
        return "system"
    return "data" if info.status == "ok" else info.status


def sheet_reply(info: formats.SheetInfo) -> dict[str, Any]:
    return {"name": info.name, "index": info.index, "status": _status(info),
            "likely_data": not info.looks_like_notes, "hidden": info.hidden, "kind": info.kind,
            "row_count": info.row_count, "row_count_exact": info.row_count_exact,
            "col_count": info.column_count, **info.extra}


def sheets(path: Path, options: formats.ReadOptions) -> dict[str, Any]:
    found = formats.reader_for(path).sheets(path, options)
    return {"multi_sheet": len(found) > 1, "sheets": [sheet_reply(s) for s in found]}


# The page sends only the head of a text file this large for a preview.
TEXT_PREVIEW_BYTES = 8 << 20
TEXT_FORMATS = (".csv", ".tsv", ".txt", ".gz")


def preview(path: Path, options: formats.ReadOptions, sheet: str | None) -> dict[str, Any]:
    if transpose.wanted(options):
        turned, remove = transpose.turned(path, sheet, options)
        try:
            shown_turned = preview(turned, transpose.text_options(options), None)
        finally:
            remove()
        return {**shown_turned, "imported_sheet": sheet, "orientation": transpose.COL_MAJOR}
    reader = formats.reader_for(path)
    if formats.extension(path) in TEXT_FORMATS and path.stat().st_size >= TEXT_PREVIEW_BYTES:
        options.partial = True
    skipped: list[str] = []
    imported = sheet
    if sheet is None and formats.extension(path) in SEVERAL:
        found = reader.sheets(path, options)
        usable = [s for s in found if _status(s) == "data"]
        if len(found) > 1 and usable:
            imported = usable[0].name
            skipped = [s.name for s in found if s.name != imported]
    shown = reader.preview(path, imported, options, PREVIEW_ROWS)
    detected = dict(shown.detected)
    columns, types, row_count = list(shown.columns), dict(shown.types), shown.row_count
    rows = [plain(list(r)) for r in shown.rows]
    reply: dict[str, Any] = {
        "columns": [{"name": c, "dtype": types.get(c, "VARCHAR"),
                     "kind": dtype_kind(types.get(c, "VARCHAR"))} for c in columns],
        "sample_rows": [dict(zip(columns, r, strict=False)) for r in rows],
        "sample_row_count": len(rows),
        "row_count": row_count, "row_count_exact": shown.row_count_exact,
        "col_count": len(columns),
        "detected_header_rows": detected.get("header_rows"),
        "header_rows_applicable": detected.get("header_rows_applicable", True),
        "encoding_detected": detected.get("encoding"),
        "detected_delimiter": detected.get("delimiter"),
        "delimiter_editable": False,
        "fixed_width_suspected": False, "sentence_headers_detected": False,
        "type_override_warnings": [], "question_row_proposal": None, "null_word_columns": [],
        "skipped_sheets": skipped, "imported_sheet": imported,
        "suggested_classifications": suggested_roles(columns),
        "notices": shown.notices,
    }
    # Readers name most of what they found as the reply does; the rest is passed on too.
    reply.update({k: plain(v) for k, v in detected.items()
                  if k not in ("header_rows", "encoding", "delimiter")})
    return reply


_ID = re.compile(r"(^|_)(id|uuid|guid|key|code)$|^(id|uuid)_"
                 r"|^(record|respondent|participant)_?(no|num|number)$")
_MISSING = re.compile(r"(^|_)(missing|is_?na|isnull|na_flag)(_|$)")
_CALC = re.compile(r"^(total|sum|avg|mean|pct|percent)_|_(total|sum|avg|mean|pct|percent|ratio|index)$")


def suggested_roles(columns: list[str]) -> dict[str, str]:
    """A first guess at each column's role from its name alone; the wizard asks the user
    to review it."""
    roles = {}
    for name in columns:
        n = normalised_name(name)
        roles[name] = ("identifier" if _ID.search(n) else "missing_indicator" if _MISSING.search(n)
                       else "calculated" if _CALC.search(n) else "collected")
    return roles


# Formats whose files may hold several tables (sheets, entries, tables, objects).
SEVERAL = (".xlsx", ".xls", ".xlsm", ".xlsb", ".ods", ".zip", ".db", ".sqlite", ".sqlite3",
           ".rdata", ".rda", ".json")
WORKBOOKS = (".xlsx", ".xls", ".xlsm", ".xlsb", ".ods")


def default_sheet(found: list[formats.SheetInfo]) -> formats.SheetInfo | None:
    """The sheet a workbook import reads when none is named: the first visible
    worksheet with cells, else the first sheet."""
    for info in found:
        if info.status != "unsupported" and not info.hidden and (info.row_count or 0) > 0:
            return info
    return found[0] if found else None


# -- the import --------------------------------------------------------------------------

@dataclass
class ImportRequest:
    project_id: str
    file: Spooled
    options: formats.ReadOptions
    sheet: str | None = None
    name: str | None = None
    source_path: str | None = None
    import_group: str | None = None
    rename_if_taken: bool = False
    extra_files: list[Spooled] = field(default_factory=list)


def check_importable(request: ImportRequest) -> None:
    """Refuses a file part with nothing to import. Read turned round, a file's first row
    holds values rather than names, so only an empty part is refused then."""
    options = request.options
    if transpose.wanted(options):
        options = replace(options, header_rows=0)
    formats.check_importable(request.file.path, request.sheet, options)


def dataset_name(request: ImportRequest) -> str:
    stem = request.file.name
    for ext in (".csv.gz", ".tsv.gz", ".txt.gz"):
        if stem.lower().endswith(ext):
            stem = stem[: -len(ext)]
            break
    else:
        stem = Path(stem).stem or stem
    if request.sheet:
        stem = f"{stem} - {request.sheet}"
    return request.name or stem


def settle_name(store: Store, request: ImportRequest) -> uploads.NameClaim:
    """The new dataset's name, promised to this import until its dataset exists (the
    caller releases the claim when the import has ended), or a 409 `dataset_exists`
    saying whether the same file was imported under it already, or is being imported
    right now, and whether that dataset follows a file on disk."""
    wanted = dataset_name(request)
    # The upload's hash may still be under way; only a name already taken waits for it.
    found = uploads.claim_name(store, request.project_id, wanted,
                               sha256=lambda: request.file.sha256, sheet=request.sheet,
                               free=request.rename_if_taken)
    if isinstance(found, uploads.NameClaim):
        return found
    existing, claim = found.dataset, found.claim
    if existing is not None:
        # A file imported without naming a sheet records the sheet it read.
        same = existing["sha256"] == request.file.sha256 and \
            (request.sheet is None or existing["sheet_name"] == request.sheet)
        detail = {"error": "dataset_exists", "dataset_id": existing["id"],
                  "dataset_name": existing["display_name"], "already_completed": bool(same),
                  "has_tracked_file": bool(existing["source_path"]),
                  "file_id": existing["file_id"]}
        message = (f"{wanted} was imported from this same file already." if same else
                   f"This project already has a dataset named {wanted}.")
    else:
        assert claim is not None
        same = claim.sha256 == request.file.sha256 and \
            (claim.sheet or None) == (request.sheet or None)
        detail = {"error": "dataset_exists", "dataset_id": None, "dataset_name": wanted,
                  "already_completed": False, "in_progress": True, "has_tracked_file": False,
                  "file_id": None}
        message = (f"{wanted} is being imported from this same file right now." if same else
                   f"Another import is making a dataset named {wanted} right now.")
    detail["message"] = message
    raise Conflict(message, code="dataset_exists", detail=detail)


def project_file_folder(store: Store, project_id: str, file_id: str) -> Path:
    return projects.folder(store, project_id) / "files" / file_id


def keep_original(store: Store, project_id: str, file_id: str, spooled: Spooled,
                  check: Callable[[], None]) -> Path:
    """Puts the uploaded bytes, unmodified, into the project's folder: a second name for
    the spool file (both lie in the data folder, and the spool's name is removed after
    the import), else a copy."""
    folder = project_file_folder(store, project_id, file_id)
    folder.mkdir(parents=True, exist_ok=True, mode=0o700)
    target = folder / spooled.name
    check()
    target.unlink(missing_ok=True)
    try:
        os.link(spooled.path, target)
    except OSError:
        shutil.copyfile(spooled.path, target)
    return target


def _modified(source_path: str | None) -> float | None:
    if not source_path:
        return None
    with contextlib.suppress(OSError):
        return Path(source_path).stat().st_mtime
    return None


def run_import(store: Store, request: ImportRequest, name: str, check: Callable[[], None],
               progress: Callable[[float, str], None]) -> dict[str, Any]:
    """The import job: answers the result the page shows."""
    reader = formats.reader_for(request.file.path)
    # A read waiting in the child reader stops when the job is cancelled.
    request.options.check = check
    if request.extra_files:
        request.options.setup_file = request.extra_files[0].path
    group_file = uploads.file_of_group(store, request.project_id, request.import_group) \
        if request.import_group else None
    file_id = group_file["id"] if group_file else uuid.uuid4().hex
    progress(1.0, "ingesting: copying the original file into the project")
    copy = None if group_file else keep_original(store, request.project_id, file_id,
                                                 request.file, check)
    read_path, options = request.file.path, request.options
    remove_turned: Callable[[], None] | None = None
    try:
        # Listing the parts of a one-table file can cost a pass over it (a text file's
        # row count): only files that may hold several are listed.
        found = reader.sheets(request.file.path, request.options) \
            if request.sheet is not None or formats.extension(request.file.path) in SEVERAL \
            else None
        sheet = request.sheet
        if sheet is None and formats.extension(request.file.path) in WORKBOOKS:
            # The sheet read is named explicitly and recorded with the dataset, so that
            # writing back and reading again reach the same sheet.
            chosen = default_sheet(found or [])
            sheet = chosen.name if chosen is not None else None
        index = next((s.index for s in found or [] if s.name == sheet), None)
        if request.sheet is not None and index is None:
            raise Invalid(f"{request.file.name} has no sheet named {request.sheet}.",
                          code="sheet_not_found")
        read_sheet = sheet
        if transpose.wanted(request.options):
            read_path, remove_turned = transpose.turned(request.file.path, sheet,
                                                        request.options)
            read_sheet, options = None, transpose.text_options(request.options)
        options.check = check
        if formats.extension(read_path) in TEXT_FORMATS:
            # Delimited text is checked by the import's own read; only a file with a
            # value that does not fit is read again, checked first.
            options = replace(options, extra={**options.extra, text.FOLD_CHECK: True})

        # The read's share of the job runs from `low` to 90 %; a second read (the file
        # checked first) takes the rest of the span from where the first one stopped.
        span = {"low": 2.0, "high": 2.0}

        def report(share: float, message: str) -> None:
            done = span["low"] + share * (90.0 - span["low"]) / 100.0
            span["high"] = max(span["high"], done)
            progress(span["high"], f"ingesting rows: {message}")

        conn = store.own_cursor()
        opened = None
        try:
            opened = formats.reader_for(read_path).open(conn, read_path, read_sheet, options)
            try:
                dataset = importer.import_table(
                    store, request.project_id, name, opened.source, file_id=file_id,
                    sheet_name=sheet, sheet_index=index,
                    file_size_bytes=request.file.size, check=check, progress=report,
                    expected_rows=opened.expected_rows)
            except Invalid as exc:
                if not opened.unchecked or exc.code != "import_failed":
                    raise
                span["low"] = span["high"]
                progress(span["low"], "ingesting rows: checking every value against its "
                                      "column's type")
                _close(opened)
                opened = None
                options = replace(options, extra={k: v for k, v in options.extra.items()
                                                  if k != text.FOLD_CHECK})
                opened = formats.reader_for(read_path).open(conn, read_path, read_sheet, options)
                dataset = importer.import_table(
                    store, request.project_id, name, opened.source, file_id=file_id,
                    sheet_name=sheet, sheet_index=index,
                    file_size_bytes=request.file.size, check=check, progress=report,
                    expected_rows=opened.expected_rows)
        finally:
            if opened is not None:
                _close(opened)
            conn.close()
    except BaseException:
        if copy is not None:
            shutil.rmtree(copy.parent, ignore_errors=True)
        raise
    finally:
        if remove_turned is not None:
            remove_turned()
    if group_file is None and copy is not None:
        _record_file(store, request, file_id, copy)
    if found is None:
        found = [formats.SheetInfo(name=dataset_name(request), index=0,
                                   row_count=int(dataset["row_count"]),
                                   column_count=int(dataset["col_count"]))]
    uploads.record_sheets(store, file_id, [sheet_reply(s) for s in found])
    metas = opened.columns
    descriptions = {c: m.label for c, m in metas.items() if m.label}
    uploads.label_columns(store, dataset["id"], descriptions,
                          {c: m.value_labels for c, m in metas.items() if m.value_labels})
    declared = {c: m.measure for c, m in metas.items() if m.measure}
    # Codes whose every value the file labels are categories from the start, so no
    # page counts their "outliers" or averages them before a level is asked for.
    for column, level in column_meta.labelled_levels(store, dataset, declared).items():
        column_meta.set_measurement_level(store, dataset["id"], column, level,
                                          column_meta.LEVEL_FROM_LABELS)
    progress(92.0, "scanning for quality issues")
    # The checks read the new table once between them (core.scans); only samples and
    # what a finding needs looked at closer are read on their own.
    rel = tables.relation(store, dataset, ordered=False)
    table = quote_ident(dataset["table_name"])
    first_rows = scans.over_rows(store.cursor(),
                                 f"(SELECT * FROM {table} LIMIT {import_checks.FIRST_ROWS})")
    counts, kept, reshaping, shaped = scans.answered(
        scans.over_rows(store.cursor(), table),
        scans.together([
            import_checks.counted(list(rel.columns), [str(t) for t in rel.types], first_rows),
            import_checks.kept_as_text_check(rel, int(dataset["row_count"])),
            column_tools.import_alerts_check(store, dataset, text_fixes.MARKER),
            shape_checks.import_alerts_check(store, dataset)]))
    notices = list(opened.notices)
    null_words = {c: m.nan_text_cells for c, m in metas.items() if m.nan_text_cells}
    if not null_words and opened.counts.get("nan_text_cells"):
        null_words = {"": int(opened.counts["nan_text_cells"])}
    alerts = import_checks.alerts(counts, null_words,
                                  [n for n in notices if n.get("kind") not in
                                   ("encoding_notice", "missing_codes_notice")])
    # Suppressed counts say more than "not read as a number" about the same column.
    suppressed = {a["column"] for a in reshaping if a["check"] == "SUPPRESSION_MARKERS_DETECTED"}
    alerts += [a for a in kept if a.get("column") not in suppressed]
    alerts += reshaping
    alerts += shaped
    datasets.set_validation(store, dataset["id"], alerts)
    # How later cleaning keeps versions: the wizard's choice, else the setting for uploads.
    mode = request.options.extra.get("history_mode") or history.default_history_mode(store)
    history.set_history_mode(store, dataset["id"], mode)
    health_details.save_missing_codes(store, dataset["id"], next(
        (n for n in notices if n.get("kind") == "missing_codes_notice"), None))
    progress(99.0, "complete")
    return {
        "dataset_id": dataset["id"], "dataset_name": dataset["display_name"],
        "display_name": dataset["display_name"], "file_id": file_id,
        "sheet": request.sheet, "row_count": int(dataset["row_count"]),
        "col_count": int(dataset["col_count"]), "indexing": False,
        "encoding_notice": _notice(notices, "encoding_notice"),
        "missing_codes_notice": _notice(notices, "missing_codes_notice"),
        "summary": {"cap_outliers_skipped": None},
        "validation": {"alerts": alerts}, "history_mode": mode,
    }


def _close(opened: formats.Opened) -> None:
    if opened.close is not None:
        with contextlib.suppress(Exception):
            opened.close()


def _notice(notices: list[dict[str, Any]], kind: str) -> str | None:
    for n in notices:
        if n.get("kind") == kind and n.get("message"):
            return str(n["message"])
    return None


def _record_file(store: Store, request: ImportRequest, file_id: str, copy: Path) -> None:
    uploads.record_file(store, request.project_id, request.file.name, file_id=file_id,
                        source_path=request.source_path, stored_path=str(copy),
                        sha256=request.file.sha256, size=request.file.size,
                        modified_at=_modified(request.source_path),
                        import_group=request.import_group)

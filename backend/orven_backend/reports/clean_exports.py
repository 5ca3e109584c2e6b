"""What the Clean page hands out: the cleaned data with its change record as a ZIP,
and a script that rebuilds the cleaned data from the original file with the steps'
own SQL."""

from __future__ import annotations

import json
import shutil
import uuid
import zipfile
from pathlib import Path
from typing import Any

from .. import ops
from ..core import export_cells
from ..core.errors import DomainError, Invalid
from ..sql import ROW_KEY, quote_ident
from ..store import Store, exports, history, tables
from ..store.datasets import agreements
from ..store.results import first_row
from ..store.tables import described
from . import history_report

XLSX_MAX_ROWS = 1_048_575


class Refused(DomainError):
    status = 403
    code = "export_refused"


def refuse_rows(store: Store, dataset: dict[str, Any]) -> None:
    reason = agreements.rows_refusal(store, dataset["id"])
    if reason:
        raise Refused(reason, code="export_requires_aggregation", detail=reason)


def change_record(store: Store, dataset: dict[str, Any]) -> str:
    lines = [f"Change record of {dataset['display_name']}", ""]
    for e in history.timeline(store, dataset["id"]):
        state = " (undone)" if e["undone"] else ""
        lines.append(f"{e['applied_at']}  {e['label']}{state}: {e['sentence']}")
    return "\n".join(lines) + "\n"


def _xlsx(store: Store, dataset: dict[str, Any], path: Path) -> None:
    import openpyxl

    count = int(first_row(store.cursor().execute(
        f"SELECT count(*) FROM {quote_ident(dataset['table_name'])}"))[0])
    if count > XLSX_MAX_ROWS:
        raise Invalid(f"This dataset has {count:,} rows, more than a spreadsheet holds; "
                      "download it as CSV.", code="too_many_rows")
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("data")
    relation = tables.relation(store, dataset)
    # Text goes in as text cells: a value beginning with "=" never becomes a formula.
    sheet.append([export_cells.text_cell(sheet, c) for c in relation.columns])
    result = store.cursor().execute(relation.sql_query())
    while True:
        batch = result.fetchmany(10_000)
        if not batch:
            break
        for row in batch:
            sheet.append([export_cells.text_cell(sheet, v) for v in row])
    book.save(str(path))


def bundle(store: Store, dataset: dict[str, Any], fmt: str, include_change_record: bool) -> Path:
    """A ZIP under the exports folder with the data (DuckDB COPY for CSV, streamed rows
    for XLSX) and, when asked, the change record."""
    if fmt not in ("csv", "xlsx"):
        raise Invalid('format is "csv" or "xlsx".', code="export_format")
    refuse_rows(store, dataset)
    stem = exports.download_stem(dataset["display_name"])
    out = exports.export_path(store, f"{stem}_export.zip")
    work = out.parent / "work"
    work.mkdir()
    try:
        quoted = 0
        if fmt == "csv":
            data, quoted = exports.csv_copy(store, dataset)
            moved = work / f"{stem}.csv"
            shutil.move(str(data), moved)
            shutil.rmtree(data.parent, ignore_errors=True)
        else:
            moved = work / f"{stem}.xlsx"
            _xlsx(store, dataset, moved)
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(moved, moved.name)
            if include_change_record:
                z.writestr("change_record.txt", change_record(store, dataset))
            if quoted:
                z.writestr("export_notes.txt", f"{moved.name}: {export_cells.NOTE} "
                           f"({quoted:,} cell(s).)\n")
    except BaseException:
        shutil.rmtree(out.parent, ignore_errors=True)
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return out


# -- the reproduction script -----------------------------------------------------------

SCRIPT_HEAD = '''"""Rebuilds the cleaned data of {name} from its original file.

Run:  python reproduce.py ORIGINAL_FILE OUTPUT.csv
Needs the duckdb package. Each step below is the SQL ORVEN ran, in order.
"""

import sys

import duckdb

TABLE = {table}
KEY = {key}
STEPS = {steps}


def main(source, target):
    con = duckdb.connect()
    con.execute(
        f'CREATE TABLE "{{TABLE}}" AS SELECT CAST(row_number() OVER () - 1 AS BIGINT) AS "{{KEY}}", * '
        "FROM read_csv(?, header = true, all_varchar = false)", [source])
    for kind, sql, params in STEPS:
        if kind == "select":
            con.execute(f'CREATE TABLE "{{TABLE}}__next" AS ' + sql, params)
            con.execute(f'DROP TABLE "{{TABLE}}"')
            con.execute(f'ALTER TABLE "{{TABLE}}__next" RENAME TO "{{TABLE}}"')
        else:
            con.execute(sql, params)
    rel = con.sql(f'SELECT * EXCLUDE ("{{KEY}}") FROM "{{TABLE}}" ORDER BY "{{KEY}}"')
    rel.write_csv(target, header=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
'''


def _plain(value: Any) -> Any:
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    return str(value)


def script(store: Store, dataset: dict[str, Any]) -> tuple[Path, int, int]:
    """The ZIP with reproduce.py and README.txt; how many steps it reproduces and how
    many it does not. The SQL is taken from the steps replayed on a scratch copy of
    the import inside a transaction that is rolled back."""
    refuse_rows(store, dataset)
    table = dataset["table_name"]
    try:
        steps, via = history_report._effective_steps(store, dataset)
    except DomainError:
        steps, via = [], "an earlier point"
    reproduced: list[list[Any]] = []
    missing: list[str] = []
    if via is not None:
        missing.append(f"The data rests on the named version '{via}'; steps before it are not in the script.")
    conn = store.own_cursor()
    try:
        conn.execute("BEGIN TRANSACTION")
        scratch = f"{table}__script_{uuid.uuid4().hex[:8]}"
        conn.execute(f"CREATE TABLE {quote_ident(scratch)} AS SELECT * FROM "
                     f"{quote_ident(history.base_source(conn, table))}")
        next_key = 0
        for e in steps:
            kind = ops.get(e["op"])
            if not kind.replayable or kind.name in ops.ROWS_FROM_ELSEWHERE:
                missing.append(f"{e['sentence']} ({kind.label}: it uses rows that are not in the "
                               "original file.)")
                continue
            columns = tuple(ops.Column(n, t) for n, t in described(conn, scratch))
            info = ops.Table(name=scratch, columns=columns,
                             next_key=int(e["first_key"] or next_key))
            try:
                plan = kind.build(info, e["params"])
                history._run(conn, scratch, plan, None)
            except DomainError as exc:
                missing.append(f"{e['sentence']} (could not be rebuilt: {exc.message})")
                continue
            rename = (scratch, table)
            if plan.select is not None:
                reproduced.append(["select", plan.select.replace(*rename), _plain(list(plan.select_params))])
            for s in plan.update:
                reproduced.append(["update", s.sql.replace(*rename), _plain(list(s.params))])
    finally:
        conn.execute("ROLLBACK")
        conn.close()
    text = SCRIPT_HEAD.format(name=dataset["display_name"], table=json.dumps(table),
                              key=json.dumps(ROW_KEY), steps=json.dumps(reproduced, indent=1))
    n_done = len(steps) - sum(1 for m in missing if not m.startswith("The data rests"))
    readme = [f"Reproduction script for {dataset['display_name']}", "",
              "reproduce.py reads the original file and runs the recorded steps' SQL.", ""]
    if dataset.get("file_id"):
        original = store.row("SELECT display_name FROM files WHERE id = ?", [dataset["file_id"]])
        if original:
            readme.append(f"Original file: {original['display_name']}")
    readme += ["", "Steps the script does not reproduce:"] + ([f"- {m}" for m in missing] or ["- none"])
    out = exports.export_path(store, f"{exports.download_stem(dataset['display_name'])}_reproduce.zip")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("reproduce.py", text)
        z.writestr("README.txt", "\n".join(readme) + "\n")
    return out, n_done, len(missing)

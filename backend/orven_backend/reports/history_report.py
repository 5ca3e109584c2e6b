"""What the operation log tells about a dataset: how it differs from an earlier point,
the steps as a recipe, the Methods text and a printable record of the history.
Everything here reads the log (`history`) and, for the detailed comparison, the data."""

from __future__ import annotations

import html
import uuid
from typing import Any

import duckdb

from .. import ops
from ..analysis import import_checks
from ..core.errors import DomainError, Invalid
from ..sql import ROW_KEY, quote_ident
from ..store import Store, history
from ..store.columns import column_sync
from ..store.results import first_row
from ..store.tables import count_rows, described


def _names(image: list[dict[str, Any]]) -> list[str]:
    return [m["column_name"] for m in image]


def _missing_shares(cur: duckdb.DuckDBPyConnection, table: str) -> dict[str, tuple[str, float]]:
    """Column -> (type, share of empty cells in percent), computed in one SQL pass."""
    cols = described(cur, table)
    rows = count_rows(cur, table)
    if not cols:
        return {}
    counts = ", ".join(f"count({quote_ident(n)})" for n, _ in cols)
    filled = first_row(cur.execute(f"SELECT {counts} FROM {quote_ident(table)}")) or ()
    return {n: (t, 0.0 if rows == 0 else round(100.0 * (rows - int(f)) / rows, 2))
            for (n, t), f in zip(cols, filled, strict=True)}


def diff(store: Store, dataset_id: str, *, detail: str = "summary",
         from_op_id: str | None = None) -> dict[str, Any]:
    """How the data now differs from the first state (or the point after `from_op_id`).
    The summary is read from the log; `full` also compares each column's type and share
    of empty cells by reading both states."""
    if detail not in ("summary", "full"):
        raise Invalid("detail is 'summary' or 'full'.", code="invalid_detail")
    dataset = history._dataset(store, dataset_id)
    cur = store.cursor()
    entries = history._entries(cur, dataset_id)
    live = history._live(entries)
    then = live[0] if from_op_id is None else history._by_id(entries, from_op_id)
    now = live[-1]
    then_image = column_sync.load(then["column_meta_after"])
    now_image = column_sync.image(cur, dataset_id)
    then_names, now_names = _names(then_image), _names(now_image)
    renamed: list[dict[str, str]] = []
    try:
        start_now, steps_now = history._chain(entries, now, "", {})
        start_then, steps_then = history._chain(entries, then, "", {})
        ids_then = {e["op_id"] for e in steps_then}
        between = [e for e in steps_now if e["op_id"] not in ids_then]
        if start_now == start_then:
            origins = history._origins(between)
            renamed = [{"from": old, "to": new} for new, old in origins.items()
                       if old in then_names and new in now_names]
    except Exception:  # noqa: BLE001 - a chain that cannot be read leaves renames unknown
        between = []
    moved_from = {r["from"] for r in renamed}
    moved_to = {r["to"] for r in renamed}
    removed = [n for n in then_names if n not in now_names and n not in moved_from]
    added = [n for n in now_names if n not in then_names and n not in moved_to]
    rows_then, cols_then = then["rows_after"], then["cols_after"]
    rows_now, cols_now = int(dataset["row_count"]), len(now_names)
    changed = (rows_then != rows_now or cols_then != cols_now or bool(removed or added or renamed)
               or _point(entries, now) != _point(entries, then))
    label = "when this data was first read in" if from_op_id is None else "at that point"
    same_shape = rows_then == rows_now and cols_then == cols_now and not (removed or added or renamed)
    if not changed:
        message = f"No changes since {label}."
    elif same_shape:
        message = (f"The same {rows_now:,} rows and {cols_now:,} columns as {label}; recorded "
                   "steps since then changed values.")
    else:
        message = (f"{rows_now:,} rows and {cols_now:,} columns now, against {rows_then:,} rows "
                   f"and {cols_then:,} columns {label}.")
    result: dict[str, Any] = {
        "changed": changed, "message": message,
        "from": {"op_id": then["op_id"], "sentence": then["sentence"], "rows": rows_then,
                 "cols": cols_then, "caveat": None},
        "now": {"rows": rows_now, "cols": cols_now},
        "row_delta": rows_now - rows_then, "col_delta": cols_now - cols_then,
        "schema": {"added": added, "removed": removed, "renamed": renamed, "partial": False},
        "detail": detail, "detail_available": True, "rebuild_warnings": [], "columns": None,
    }
    if detail == "full":
        _full(store, dataset, then, now_names, renamed, result)
    return result


def _point(entries: list[dict[str, Any]], e: dict[str, Any]) -> str:
    """The step whose state `e` leaves the data in: a restore leaves it as the point it
    went back to, a reset as the import."""
    seen: set[str] = set()
    while e["op"] in ("restore", "reset") and e["op_id"] not in seen:
        seen.add(e["op_id"])
        if e["op"] == "reset":
            return entries[0]["op_id"]
        target = next((x for x in entries if x["op_id"] == e["params"].get("op_id")), None)
        if target is None:
            break
        e = target
    return e["op_id"]


def _full(store: Store, dataset: dict[str, Any], then: dict[str, Any], now_names: list[str],
          renamed: list[dict[str, str]], result: dict[str, Any]) -> None:
    """Builds the earlier state in a transaction that is rolled back, and compares."""
    conn = store.own_cursor()
    try:
        conn.execute("BEGIN TRANSACTION")
        try:
            scratch = f"{dataset['table_name']}__diff_{uuid.uuid4().hex[:8]}"
            history.build_point(store, conn, dataset, then["op_id"], scratch)
            before = _missing_shares(conn, scratch)
            after = _missing_shares(conn, dataset["table_name"])
        finally:
            conn.execute("ROLLBACK")
    except history.ReplayUnavailable as exc:
        result["detail_available"] = False
        result["detail_reason"] = exc.message
        return
    finally:
        conn.close()
    back = {r["to"]: r["from"] for r in renamed}
    columns = []
    for name in now_names:
        old = before.get(back.get(name, name))
        new = after.get(name)
        if old is None or new is None:
            continue
        columns.append({"name": name, "dtype_from": old[0], "dtype_to": new[0],
                        "dtype_changed": old[0] != new[0], "missing_from": old[1],
                        "missing_to": new[1]})
    result["columns"] = columns
    result["unchanged"] = (not result["schema"]["added"] and not result["schema"]["removed"]
                           and not renamed and all(not c["dtype_changed"]
                                                   and c["missing_from"] == c["missing_to"]
                                                   for c in columns))


def _effective_steps(store: Store, dataset: dict[str, Any]) -> tuple[list[dict[str, Any]], str | None]:
    """The steps that make the current data from the import, in order, with the label
    of the named version the chain passes through (None when it starts at the import).
    Undone steps, and steps a restore went back past, are not among them."""
    cur = store.cursor()
    entries = history._entries(cur, dataset["id"])
    versions = history._versions(cur, dataset["id"])
    base = history.base_table(dataset["table_name"])
    start, steps = history._chain(entries, history._live(entries)[-1], base, versions)
    if start == base:
        return steps, None
    version = next(v for v in versions.values() if v["table_name"] == start)
    try:
        point = history._by_id(entries, version["op_id"])
        _, before = history._chain(entries, point, base, {})
    except DomainError:
        before = []
    return before + steps, version["label"]


def methods_text(store: Store, dataset_id: str) -> str:
    """The Methods paragraph and the list of steps in effect, from the log alone."""
    dataset = history._dataset(store, dataset_id)
    entries = history.timeline(store, dataset_id)
    base = entries[0]
    lines = [f"Data: {dataset['display_name']}, read in with {base['rows_after']:,} rows and "
             f"{base['cols_after']:,} columns."]
    try:
        steps, via = _effective_steps(store, dataset)
    except DomainError:
        steps, via = [e for e in history._live(history._entries(store.cursor(), dataset_id))
                      if not e["is_base"]], None
    if not steps:
        lines.append("No changes were made to the data after it was read in.")
    else:
        lines.append(f"The data was then prepared in {len(steps)} recorded "
                     f"step{'s' if len(steps) != 1 else ''}, leaving {dataset['row_count']:,} rows "
                     f"and {dataset['col_count']:,} columns:")
        for i, e in enumerate(steps, start=1):
            lines.append(f"{i}. {e['sentence'] or ops.label(e['op'])}")
    check = history.verify(store, dataset_id)
    if check["verified"] is True and via:
        lines.append(f"Replaying the recorded steps from the named version '{via}', an exact copy "
                     "kept of an earlier point, reproduces the data exactly.")
    elif check["verified"] is True:
        lines.append("Replaying every recorded step from the original file reproduces the "
                     "data exactly.")
    elif check["verified"] is False:
        lines.append("Note: replaying the recorded steps does not reproduce the current data.")
    else:
        lines.append(f"Note: the history cannot be replayed in full: {check['reason']}")
    return "\n".join(lines) + "\n"


def export_html(store: Store, dataset_id: str) -> dict[str, Any]:
    """The history as one self-contained page; every user text is escaped."""
    dataset = history._dataset(store, dataset_id)
    entries = history.timeline(store, dataset_id)
    rows = "".join(
        f"<tr><td>{html.escape(e['applied_at'] or '')}</td>"
        f"<td>{html.escape(e['sentence'] or e['label'])}</td>"
        f"<td>{html.escape(e['actor_label'] or e['actor'] or '')}</td>"
        f"<td>{'undone' if e['undone'] else ''}</td>"
        f"<td>{e['rows_after']}</td><td>{e['cols_after']}</td></tr>" for e in entries)
    name = html.escape(dataset["display_name"])
    page = (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>History of {name}"
            f"</title></head><body><h1>History of {name}</h1><table><thead><tr><th>When</th>"
            "<th>What</th><th>By</th><th></th><th>Rows</th><th>Columns</th></tr></thead>"
            f"<tbody>{rows}</tbody></table></body></html>")
    return {"filename": f"{_file_stem(dataset['display_name'])}-history.html", "html": page}


def _file_stem(name: str) -> str:
    stem = "".join(ch if ch.isalnum() or ch in "-_" else "-" for ch in name).strip("-")
    return stem or "dataset"


def import_record(store: Store, dataset_id: str) -> dict[str, Any]:
    """What was noticed when the file was read: the alerts kept with the dataset at
    import (a saved copy keeps its original's), else the checks run now on the kept
    as-imported rows; and the row count at import."""
    dataset = history._dataset(store, dataset_id)
    source = "original_upload" if dataset.get("derived_from") else "import"
    rows_at_import = history.timeline(store, dataset_id)[0]["rows_after"]
    stored = (dataset.get("validation") or {}).get("alerts")
    if isinstance(stored, list):
        return {"alerts": stored, "rows_at_import": rows_at_import, "alerts_source": source}
    cur = store.cursor()
    base = history.base_source(cur, dataset["table_name"])
    if dataset.get("next_row_key") is None and base == dataset["table_name"]:
        return {"alerts": [], "rows_at_import": rows_at_import, "alerts_source": source}
    names = [n for n, _ in described(cur, base)]
    picked = ", ".join(quote_ident(n) for n in names) or "NULL AS _empty"
    rel = cur.sql(f"SELECT {picked} FROM {quote_ident(base)} ORDER BY {quote_ident(ROW_KEY)}")
    labels = {m["column_name"]: m.get("display_name") or m["column_name"]
              for m in column_sync.image(cur, dataset_id)}
    alerts = [{**f, "severity": "info", "message": f"{f['column_label'] or 'The file'}: "
               f"{f['concern']}"} for f in import_checks.findings(rel, labels)]
    return {"alerts": alerts, "rows_at_import": rows_at_import, "alerts_source": source}


def _dl(pairs: list[tuple[str, Any]]) -> str:
    return "".join(f"<dt>{html.escape(k)}</dt><dd>{html.escape(str(v))}</dd>"
                   for k, v in pairs if v not in (None, ""))


def data_use_record(store: Store, dataset_id: str, agreement: dict[str, Any] | None,
                    threshold: dict[str, Any], baseline: dict[str, Any] | None) -> dict[str, Any]:
    """The agreement, the drift baseline and the import record as one offline page;
    every user text is escaped."""
    dataset = history._dataset(store, dataset_id)
    name = html.escape(dataset["display_name"])
    if agreement is None:
        terms = "<p>No agreement recorded for this dataset.</p>"
    else:
        terms = "<dl>" + _dl([
            ("Type", agreement["agreement_type"]), ("Identifier", agreement["identifier"]),
            ("No third-party processing", "yes" if agreement["no_third_party_processing"] else ""),
            ("No cloud storage", "yes" if agreement["no_cloud_storage"] else ""),
            ("Approved personnel only", "yes" if agreement["approved_personnel_only"] else ""),
            ("Small-cell suppression", f"on, below {threshold['threshold']}"
             if threshold["suppression_active"] else "off"),
            ("Weight column", agreement["weight_column"]),
            ("Destruction date", agreement["destruction_date"]),
            ("Expiry date", agreement["expiry_date"]), ("Notes", agreement["notes"])]) + "</dl>"
    drift_part = "<p>No baseline pinned yet.</p>" if baseline is None else "<dl>" + _dl([
        ("Rows", baseline["rows"]), ("Columns", baseline["cols"]),
        ("Pinned", baseline["pinned_at"]), ("How", baseline["source"])]) + "</dl>"
    record = import_record(store, dataset_id)
    alerts = "".join(f"<li>{html.escape(str(a.get('message') or a.get('label') or a))}</li>"
                     for a in record["alerts"]) \
        or "<li>Nothing was noticed.</li>"
    page = (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>Data-use record: {name}"
            f"</title></head><body><h1>Data-use record: {name}</h1><h2>Data agreement</h2>{terms}"
            f"<h2>Drift baseline</h2>{drift_part}<h2>Import record</h2>"
            f"<p>{record['rows_at_import']:,} rows when read in.</p><ul>{alerts}</ul></body></html>")
    return {"filename": f"{_file_stem(dataset['display_name'])}-data-use-record.html",
            "html": page}

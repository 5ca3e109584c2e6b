"""Quick Clean: settling what its one step touches, counting what it would change with
the same SQL the step runs, and writing the cleaned copy as a new dataset."""

from __future__ import annotations

from typing import Any

import duckdb

from ...core.errors import Conflict, Invalid
from ...ops import clean, quick
from ...ops.flags import cap_value
from .. import Store, cleaning, datasets, history, quote_ident
from ..results import first_row

FLAGS = ("drop_constant", "drop_duplicates", "drop_high_missing", "trim_whitespace",
         "standardize_case", "fix_numeric_as_text", "normalize_missing", "parse_dates", "cap_outliers")


def _one(store: Store, sql: str, params: Any = ()) -> Any:
    return first_row(store.cursor().execute(sql, list(params)))


def settle(store: Store, dataset: dict[str, Any], flags: dict[str, Any],
           missing_threshold: float = 0.5) -> tuple[dict[str, Any], dict[str, Any]]:
    """The step's parameters and the notes about columns left alone."""
    if not 0 < missing_threshold <= 1:
        raise Invalid("missing_threshold is a share between 0 and 1.", code="invalid_threshold")
    table = cleaning.table_of(store, dataset)
    ref = table.ref
    p: dict[str, Any] = {f: bool(flags.get(f)) for f in FLAGS}
    notes: dict[str, Any] = {"date_columns_skipped": [], "date_columns_one_layout": [],
                             "cap_outliers_skipped": None}
    drop: list[str] = []
    if table.names and (p["drop_constant"] or p["drop_high_missing"]):
        parts = []
        for c in table.names:
            q = quote_ident(c)
            parts += [f"count(DISTINCT {q}) + max(CASE WHEN {q} IS NULL THEN 1 ELSE 0 END)",
                      f"count(*) FILTER (WHERE {clean.blank(c, table.dtype(c))})"]
        row = _one(store, f"SELECT count(*), {', '.join(parts)} FROM {ref}")
        total = int(row[0])
        for i, c in enumerate(table.names):
            distinct, empty = row[1 + 2 * i] or 0, row[2 + 2 * i] or 0
            if p["drop_constant"] and total and distinct <= 1:
                drop.append(c)
            elif p["drop_high_missing"] and total and empty / total > missing_threshold:
                drop.append(c)
    p["drop_columns"] = drop
    kept = [c for c in table.names if c not in drop]
    texts = [c for c in kept if clean.is_text(table.dtype(c))]
    # Later choices read the text as the earlier stages leave it.
    with_sql, bound, _ = quick.stages(table, {**p, "case_columns": [], "numeric_columns": [],
                                              "date_columns": {}, "caps": {}})
    case_cols, numeric, dates = [], [], {}
    for c in texts:
        col = quote_ident(c)
        if p["standardize_case"]:
            n = _one(store, f"{with_sql} SELECT count(*) FROM (SELECT lower({col}) FROM s1 "
                            f"WHERE {col} IS NOT NULL GROUP BY 1 HAVING count(DISTINCT {col}) > 1)", bound)[0]
            if n:
                case_cols.append(c)
        if p["fix_numeric_as_text"]:
            filled, read = _one(store, f"{with_sql} SELECT count({col}), count({quick.number_of(col)}) "
                                       f"FROM s1", bound)
            if filled and filled == read:
                numeric.append(c)
                continue
        if p["parse_dates"]:
            found = _date_format(store, with_sql, bound, col)
            if found == "mixed":
                notes["date_columns_skipped"].append(c)
            elif found == "partial":
                notes["date_columns_one_layout"].append(c)
            elif found:
                dates[c] = found
    p.update(case_columns=case_cols, numeric_columns=numeric, date_columns=dates)
    caps: dict[str, list[float]] = {}
    if p["cap_outliers"]:
        skipped = []
        for c in kept:
            if clean.is_numeric(table.dtype(c)):
                bounds = cleaning.fences(store, dataset, c, "iqr")
                if bounds["lower"] is None:
                    continue
                if bounds["rule"] != "iqr":
                    skipped.append(c)
                    continue
                dtype = table.dtype(c)
                caps[c] = [cap_value(bounds["lower"], dtype, False), cap_value(bounds["upper"], dtype, True)]
        if skipped:
            notes["cap_outliers_skipped"] = ("Not capped, because one value holds half of the column: "
                                             + ", ".join(skipped) + ".")
    p["caps"] = caps
    return p, notes


def _date_format(store: Store, with_sql: str, bound: tuple, col: str) -> str | None:
    """The one format reading every filled cell, when no other format reads any cell
    as another date; "mixed" when several formats each read part; "partial" when one
    format reads only some cells; None when no format reads any."""
    reads = []
    total = _one(store, f"{with_sql} SELECT count({col}) FROM s1", bound)[0]
    if not total:
        return None
    # Three-digit years may be Minguo dates: never read without the user's choice.
    if _one(store, f"{with_sql} SELECT count(*) FROM s1 WHERE {clean.three_digit_year(col)}", bound)[0]:
        return "mixed"
    seen: set[str] = set()
    for fmt, kind, _ in cleaning.DATE_FORMATS:
        if kind.startswith("mon_yy") or kind in clean.ROC_SEPARATORS or fmt in seen:
            continue
        seen.add(fmt)
        n = _one(store, f"{with_sql} SELECT count(try_strptime(trim({col}), ?)) FROM s1", bound + (fmt,))[0]
        if n:
            reads.append((fmt, int(n)))
    full = [f for f, n in reads if n == total]
    if len(full) == 1:
        for other, _ in reads:
            if other != full[0]:
                differ = _one(store, f"{with_sql} SELECT count(*) FROM s1 WHERE try_strptime(trim({col}), ?) "
                                     f"<> try_strptime(trim({col}), ?)", bound + (full[0], other))[0]
                if differ:
                    return "mixed"
        return full[0]
    if len(full) > 1 or len(reads) > 1:
        return "mixed"
    return "partial" if reads else None


def preview(store: Store, dataset: dict[str, Any], flags: dict[str, Any],
            missing_threshold: float = 0.5) -> dict[str, Any]:
    """Counts of what the step would change, from the step's own stages."""
    p, notes = settle(store, dataset, flags, missing_threshold)
    table = cleaning.table_of(store, dataset)
    with_sql, bound, kept = quick.stages(table, p)
    texts = [c for c in kept if clean.is_text(table.dtype(c))]
    key = quick.KEY

    def changed(stage_a: str, stage_b: str, cols: list[str]) -> int:
        if not cols:
            return 0
        conds = " + ".join(f"CASE WHEN a.{quote_ident(c)} IS DISTINCT FROM b.{quote_ident(c)} "
                           "THEN 1 ELSE 0 END" for c in cols)
        return int(_one(store, f"{with_sql} SELECT coalesce(sum({conds}), 0) FROM {stage_a} a "
                               f"JOIN {stage_b} b USING ({key})", bound)[0])

    src = f"(SELECT * FROM {table.ref})"
    nulled = 0
    trimmed = 0
    if texts and p["normalize_missing"]:
        marked = " + ".join("CASE WHEN list_contains(CAST(? AS VARCHAR[]), "
                            f"lower(trim({quote_ident(c)}))) THEN 1 ELSE 0 END" for c in texts)
        nulled = int(_one(store, f"SELECT coalesce(sum({marked}), 0) FROM {table.ref}",
                          [quick.MISSING_MARKERS] * len(texts))[0])
    if texts and p["trim_whitespace"]:
        trimmed = changed(src, "s1", texts) - nulled
    sql, fbound = quick.final_select(table, p) if kept else ("", ())
    rows_after = int(_one(store, f"SELECT count(*) FROM ({sql})", fbound)[0]) if kept else 0
    total = int(_one(store, f"SELECT count(*) FROM {table.ref}")[0])
    summary = {
        "removed_column_count": len(p["drop_columns"]), "removed_columns": p["drop_columns"],
        "removed_rows": total - rows_after if p["drop_duplicates"] else 0,
        "trimmed_cells": max(trimmed, 0), "cased_cells": changed("s1", "s2", p["case_columns"]),
        "numeric_column_count": len(p["numeric_columns"]), "numeric_columns": p["numeric_columns"],
        "nulled_cells": nulled, "date_column_count": len(p["date_columns"]),
        "date_columns": list(p["date_columns"]), "capped_cells": changed("s3", "s4", list(p["caps"])),
        **notes,
    }
    summary["changed"] = any(summary[k] for k in ("removed_column_count", "removed_rows", "trimmed_cells",
                                                  "cased_cells", "numeric_column_count", "nulled_cells",
                                                  "date_column_count", "capped_cells"))
    return {"summary": summary, "params": p}


def make_copy(store: Store, dataset: dict[str, Any], new_name: Any, flags: dict[str, Any],
              missing_threshold: float = 0.5, check: Any = lambda: None) -> dict[str, Any]:
    """A new dataset: a copy of this one with one replayable `quick_clean` step. A
    cancel (`check` raising) after the copy was made removes the copy again, and so does
    a change to the dataset (an edit, an undo) while the changes were worked out: they
    were worked out for rows the copy no longer holds."""
    version = history.data_version(store, dataset["id"])
    try:
        found = preview(store, dataset, flags, missing_threshold)
    except duckdb.Error:
        # The counts take several statements; an edit landing between them can take
        # away a column the later ones name. That is the change below, seen sooner.
        if history.data_version(store, dataset["id"]) != version:
            raise _changed_meanwhile(dataset) from None
        raise
    check()
    if not found["summary"]["changed"]:
        raise Invalid("These options would not change this dataset.", code="no_change")
    copy = datasets.fork(store, dataset["id"], new_name)
    s = found["summary"]
    parts = [f"{s['removed_column_count']} column(s) removed",
             f"{s['removed_rows']} duplicate row(s) removed",
             f"{s['trimmed_cells']} text cell(s) tidied", f"{s['cased_cells']} cell(s) re-cased",
             f"{s['numeric_column_count']} column(s) to numbers",
             f"{s['nulled_cells']} missing marker(s) blanked",
             f"{s['date_column_count']} date column(s) parsed", f"{s['capped_cells']} outlier(s) capped"]
    params = {**found["params"], "summary_text": ", ".join(p for p in parts if not p.startswith("0 "))}
    try:
        if history.data_version(store, dataset["id"]) != version:
            raise _changed_meanwhile(dataset)
        check()
        step = history.apply(store, copy["id"], "quick_clean", params,
                             actor_label=f"Quick Clean of {dataset['display_name']}")
        check()
    except BaseException:
        datasets.delete(store, copy["id"])
        raise
    return {"dataset_id": copy["id"], "dataset_name": copy["display_name"], "op_id": step["op_id"],
            "summary": s}


def _changed_meanwhile(dataset: dict[str, Any]) -> Conflict:
    return Conflict(f"{dataset['display_name']} changed while Quick Clean was working out "
                    "its changes, so no copy was made. Run Quick Clean again.",
                    code="stale_version")

"""Re-running the query behind a recorded chat number against today's data.

A claim comes from a pin or an imported session file, so it is outside input: its SQL
runs only after the read-only check every chat query outside the compiler passes."""

from __future__ import annotations

import json
import math
from typing import Any, Mapping

import duckdb

from ..core.errors import DomainError, Invalid
from ..store import Store, datasets
from . import sql as chat_sql

EXPLAIN = {
    "reproduced": "The query gives the same result on today's data.",
    "changed": "The query gives a different result on today's data than when this answer "
               "was given.",
    "same_result": "The data has been edited since this answer was given, but the query "
                   "still gives the same result.",
    "current_only": "Nothing was recorded with this answer to compare with, so only "
                    "today's result is shown.",
}


def _normal(value: Any) -> Any:
    """Values as they survive a trip through JSON, NaN as text so that it equals itself."""
    if isinstance(value, (list, tuple)):
        return [_normal(v) for v in value]
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, (int, float)):
        return "NaN" if math.isnan(value) else value
    return str(value)


# Two runs of one query need not give the same last bits: DuckDB adds a column's values
# on several threads, in whatever order they finish. Numbers this close are the same
# result; rounding both to a fixed number of digits instead would part two such values
# whenever a rounding boundary fell between them.
SAME_NUMBER_REL = 1e-10


def _same_cell(fresh: Any, kept: Any) -> bool:
    if isinstance(fresh, list) and isinstance(kept, list):
        return len(fresh) == len(kept) and all(
            _same_cell(f, k) for f, k in zip(fresh, kept, strict=True))
    numbers = all(isinstance(v, (int, float)) and not isinstance(v, bool)
                  for v in (fresh, kept))
    if numbers and fresh != kept:
        return math.isclose(fresh, kept, rel_tol=SAME_NUMBER_REL)
    return bool(fresh == kept)


def _scalar_params(params: Any) -> bool:
    def plain(v: Any) -> bool:
        return v is None or isinstance(v, (str, int, float, bool))
    return isinstance(params, list) and all(
        plain(p) or (isinstance(p, list) and all(plain(q) for q in p)) for p in params)


def _shape(columns: list[Any], rows: list[Any], row_count: int,
           truncated: bool) -> dict[str, Any]:
    scalar = None
    if row_count == 1 and rows and (len(columns) == 1 or (len(columns) == 2
                                                         and columns[-1] == "n")):
        scalar = rows[0][0]
    return {"scalar": scalar, "row_count": row_count, "truncated": truncated}


def _verdict(status: str, explanation: str, as_recorded: dict[str, Any] | None = None,
             as_now: dict[str, Any] | None = None,
             warnings: list[str] | None = None) -> dict[str, Any]:
    return {"status": status, "explanation": explanation, "as_recorded": as_recorded,
            "as_now": as_now, "rebuild_warnings": warnings or []}


def _version(value: Any) -> int | None:
    try:
        return None if value is None or isinstance(value, bool) else int(value)
    except (TypeError, ValueError):
        return None


def _same_rows(now: list[Any], recorded: list[Any], withheld: bool) -> bool:
    """Whether the rows agree; where the recorded answer withheld a small group's cells
    (blank or "suppressed"), only the cells it showed are compared."""
    if not withheld:
        return _same_cell(now, recorded)
    if len(now) != len(recorded):
        return False
    for fresh, kept in zip(now, recorded, strict=True):
        if len(fresh) != len(kept):
            return False
        if any(k not in (None, "suppressed") and not _same_cell(f, k)
               for f, k in zip(fresh, kept, strict=True)):
            return False
    return True


def recheck(store: Store, claim: Mapping[str, Any], *,
            now: Mapping[str, Any] | None = None) -> dict[str, Any]:
    """The claim's query run on today's data, and its result beside the recorded one.
    `now` is the query's result as the answer that recorded the claim ran it moments
    before, from the claim's own SQL and values (never a claim from outside), or
    {"error": why} when it did not run: it is not run again."""
    if claim.get("kind") != "sql_rerun" or not isinstance(claim.get("sql"), str):
        return _verdict("not_reproducible", str(claim.get("reason")
                                                or "ORVEN cannot re-run this number."))
    recorded = claim.get("result") if isinstance(claim.get("result"), dict) else None
    as_recorded = None
    if recorded is not None:
        rec_rows = list(recorded.get("rows") or [])
        rec_count = int(recorded.get("row_count") or len(rec_rows))
        as_recorded = _shape(list(recorded.get("columns") or []), rec_rows, rec_count,
                             rec_count > len(rec_rows))
    dataset_id = str(claim.get("dataset_id") or "")
    gone = "The dataset this answer came from is no longer in ORVEN."
    params = claim.get("params") or []
    if now is not None:
        # The answer has just read the result: only the data's version is read now.
        try:
            version = datasets.data_version(store, dataset_id)
        except DomainError:
            return _verdict("cannot_rerun", gone, as_recorded)
        if "error" in now:
            return _verdict("cannot_rerun", "The query did not run on this data: "
                            f"{now['error']}", as_recorded)
    else:
        try:
            dataset = datasets.get(store, dataset_id)
        except DomainError:
            return _verdict("cannot_rerun", gone, as_recorded)
        version = dataset.get("data_version")
        if not _scalar_params(params):
            return _verdict("cannot_rerun", "The recorded query's values could not be read.",
                            as_recorded)
        try:
            chat_sql.check_select(store, claim["sql"], dataset, params)
        except Invalid as exc:
            return _verdict("cannot_rerun", f"The recorded query was not run: {exc.message}",
                            as_recorded)
        try:
            now = chat_sql.run(store, dataset, claim["sql"], params)
        except (duckdb.Error, DomainError) as exc:
            reason = getattr(exc, "message", None) or str(exc).splitlines()[0]
            return _verdict("cannot_rerun", "The query no longer runs on today's data (a "
                            f"column may be gone or renamed): {reason}", as_recorded)
    shown = min(len(now["rows"]), 50)
    as_now = _shape(now["columns"], now["rows"], now["row_count"],
                    now["row_count"] > shown)
    if recorded is None:
        return _verdict("current_only", EXPLAIN["current_only"], None, as_now)
    assert as_recorded is not None
    same = (now["row_count"] == as_recorded["row_count"]
            and _same_rows(_normal(json.loads(json.dumps(now["rows"][:len(rec_rows)],
                                                         default=str))),
                           _normal(json.loads(json.dumps(rec_rows, default=str))),
                           bool(claim.get("withheld_below"))))
    warnings = []
    if same and as_recorded["row_count"] > len(rec_rows):
        warnings.append(f"Only the first {len(rec_rows):,} of {as_recorded['row_count']:,} "
                        "rows were recorded with this answer, so the rest were not compared.")
    if not same:
        return _verdict("changed", EXPLAIN["changed"], as_recorded, as_now, warnings)
    # "Reproduced" says the data behind the number has not changed, so it needs the data
    # to be the version the answer ran on, not only an equal result. A claim that does
    # not say which version it ran on cannot vouch for that either.
    then, current = _version(claim.get("data_version")), _version(version)
    if then is not None and then == current:
        return _verdict("reproduced", EXPLAIN["reproduced"], as_recorded, as_now, warnings)
    if then is None:
        return _verdict("current_only", "Today's data gives the same result as recorded, but "
                        "this answer did not record which version of the data it ran on, so "
                        "ORVEN cannot tell whether the data changed in between.",
                        as_recorded, as_now, warnings)
    return _verdict("changed", EXPLAIN["same_result"], as_recorded, as_now, warnings)

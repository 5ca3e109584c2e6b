"""What the health report shows of its stored figures when it is read: distribution
bars backed by fewer people than the dataset's data agreement allows are withheld, and
number columns say which values look like missing-value codes yet count as answers.
Both are read anew each time, since an agreement or a dismissed code changes without
the data changing."""

from __future__ import annotations

import json
import threading
from collections import OrderedDict
from typing import Any

from .. import Store, history
from ..cleaning import uncleaned
from ..datasets import agreements
from ..settings import kv

# The code counts cost one grouping per number column, and the report is read on every
# visit to the page: they are kept per data version and set of dismissed codes, so a
# read repeats the work only after the data or the dismissals changed.
_CODES_KEPT = 32
_codes_seen: OrderedDict[tuple[Any, ...], dict[str, list[tuple[float, int]]]] = OrderedDict()
_codes_lock = threading.Lock()


def _suppressed(count: int, threshold: int | None) -> dict[str, Any]:
    message = (f"{count} group(s) suppressed: fewer than {threshold} rows." if count else None)
    return {"suppressed_count": count, "message": message}


def withhold_small_cells(report: dict[str, Any], threshold: int | None) -> dict[str, Any]:
    """The report with each column's distribution bars under `threshold` rows left out
    (their label too, as it would name the small group), counted per column and in
    all; unchanged bars when `threshold` is None."""
    columns = []
    total = 0
    for column in report["columns"]:
        dist = column.get("dist") or []
        shown = [d for d in dist
                 if threshold is None or not 0 < int(d["count"]) < threshold]
        hidden = len(dist) - len(shown)
        total += hidden
        columns.append({**column, "dist": shown, "suppression": _suppressed(hidden, threshold)})
    return {**report, "columns": columns, "suppression": _suppressed(total, threshold)}


def _code_text(value: float) -> str:
    return str(int(value)) if float(value).is_integer() else f"{value:g}"


def _cells(n: int) -> str:
    return f"{n:,} {'cell' if n == 1 else 'cells'}"


def missing_code_notice(codes: list[tuple[float, int]]) -> str:
    cells = sum(n for _, n in codes)
    listed = ", ".join(f"{_code_text(v)} ({_cells(n)})" for v, n in codes)
    return (f"{listed} {'looks' if len(codes) == 1 else 'look'} like "
            f"{'a missing-value code' if len(codes) == 1 else 'missing-value codes'} but "
            f"{'is' if len(codes) == 1 else 'are'} counted as {'a value' if len(codes) == 1 else 'values'}: "
            f"{_cells(cells)} not counted as missing. Convert "
            f"{'it' if len(codes) == 1 else 'them'} with Clean's Missing Value Codes tool "
            f"if {'it stands' if len(codes) == 1 else 'they stand'} for no answer.")


def with_missing_codes(store: Store, dataset: dict[str, Any],
                       report: dict[str, Any]) -> dict[str, Any]:
    """Each number column's cells holding a value shaped like a missing-value code (-99,
    999) far outside its other values that Clean has neither converted nor been told
    is a real answer: the same codes Clean's scan offers with high confidence."""
    dismissed = kv.get(store, uncleaned.rejections_key(dataset["id"]), [])
    numbers = tuple(c["name"] for c in report["columns"] if c["analysed_as"] == "numeric")
    key = (id(store), dataset["id"], dataset["table_name"], numbers,
           history.data_version(store, dataset["id"]), json.dumps(dismissed, sort_keys=True))
    with _codes_lock:
        known = _codes_seen.get(key)
        if known is not None:
            _codes_seen.move_to_end(key)
    if known is None:
        review = uncleaned.Review(store, dataset, {}, ())
        known = {name: review.codes(name) for name in numbers}
        with _codes_lock:
            _codes_seen[key] = known
            while len(_codes_seen) > _CODES_KEPT:
                _codes_seen.popitem(last=False)
    columns = []
    for column in report["columns"]:
        codes = known.get(column["name"], [])
        cells = sum(n for _, n in codes)
        columns.append({**column, "missing_codes_excluded": {"cells": cells},
                        "missing_codes_notice": missing_code_notice(codes) if codes else None})
    return {**report, "columns": columns}


def shown(store: Store, dataset: dict[str, Any], report: dict[str, Any]) -> dict[str, Any]:
    """The stored report as it may be shown for the dataset now."""
    limits = agreements.effective_threshold(store, dataset["id"])
    threshold = limits["threshold"] if limits["suppression_active"] else None
    return withhold_small_cells(with_missing_codes(store, dataset, report), threshold)

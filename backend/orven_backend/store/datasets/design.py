"""Study-design detection for a dataset: repeated measures (ids that come back over
waves), clustering (how alike rows of one group are, as ICC(1)), and before/after
column pairs. The database reduces the columns to group counts and sums; the
detections and the researcher's confirmations are kept per dataset."""

from __future__ import annotations

import re
from datetime import datetime, timezone
from typing import Any

from ...analysis import design as calc
from ...core.conditions import kind_of
from ...core.errors import Invalid, NotFound
from .. import Store, quote_ident
from ..results import first_row
from ..settings import kv
from ..tables import count_rows, described

_ID = re.compile(r"(^|_)(id|subject|participant|person|patient|pid|respondent|record)(_|$|id)", re.I)
_WAVE = re.compile(r"(wave|visit|time|round|occasion|period|session|year|phase)", re.I)
MIN_ICC = 0.05
MAX_WAVES = 20
# Bounds on the clustering search of a wide table.
MAX_GROUP_COLUMNS = 40
MAX_OUTCOMES = 60


def _key(dataset_id: str) -> str:
    return f"design:{dataset_id}"


def get(store: Store, dataset: dict[str, Any]) -> dict[str, Any] | None:
    return kv.get(store, _key(dataset["id"]))


def _distinct(cur, table: str, column: str) -> int:
    return int(first_row(cur.execute(f"SELECT count(DISTINCT {quote_ident(column)}) FROM {quote_ident(table)}"
                                     ))[0])


def _repeated(cur, table: str, cols: dict[str, str], rows: int) -> dict[str, Any] | None:
    ids = [c for c in cols if _ID.search(c)]
    waves = [c for c in cols if _WAVE.search(c) and c not in ids]
    for unit in ids:
        units = _distinct(cur, table, unit)
        if units == 0 or units >= rows:
            continue
        for wave in waves:
            n_waves = _distinct(cur, table, wave)
            if not 2 <= n_waves <= MAX_WAVES:
                continue
            u, w = quote_ident(unit), quote_ident(wave)
            per_wave = cur.execute(
                f"SELECT {w}, count(DISTINCT {u}) FROM {quote_ident(table)} WHERE {w} IS NOT NULL "
                f"AND {u} IS NOT NULL GROUP BY {w} ORDER BY {w}").fetchall()
            first = per_wave[0][0]
            kept = cur.execute(
                f"WITH f AS (SELECT DISTINCT {u} AS id FROM {quote_ident(table)} WHERE {w} = ?) "
                f"SELECT t.{w}, count(DISTINCT t.{u}) FROM {quote_ident(table)} t JOIN f "
                f"ON t.{u} = f.id GROUP BY t.{w} ORDER BY t.{w}", [first]).fetchall()
            base = per_wave[0][1]
            retention = [{"wave": str(k), "n": int(n), "percent": round(100.0 * n / base, 1)}
                         for k, n in kept]
            avg = round(rows / units, 2)
            everyone = all(r["n"] == base for r in retention)
            return {"id": f"repeated_measures:{unit}:{wave}", "design": "repeated_measures",
                    "confidence": "high" if avg >= 1.8 else "medium",
                    "summary": f"The same {unit} values come back across {n_waves} values of "
                               f"{wave}, so rows of one unit are not independent.",
                    "evidence": {"kind": "column", "column": unit, "repeats": avg,
                                 "groups": units, "companion": wave},
                    "retention": retention, "everyone_retained": everyone}
    return None


def _clustering(cur, table: str, cols: dict[str, str], rows: int,
                skip: set[str]) -> dict[str, Any] | None:
    """The group column whose rows are most alike in some numeric column, by ICC(1).
    One query per candidate group column reduces every numeric column at once."""
    numbers = [c for c, t in cols.items() if kind_of(t) == "number" and c not in skip][:MAX_OUTCOMES]
    best: dict[str, Any] | None = None
    candidates = [c for c, t in cols.items() if c not in skip and kind_of(t) in ("text", "number")]
    for group in candidates[:MAX_GROUP_COLUMNS]:
        groups = _distinct(cur, table, group)
        outcomes = [o for o in numbers if o != group]
        if not 2 <= groups <= rows / 2 or not outcomes:
            continue
        # Each group's count and sums, then totals over the groups, so the database hands
        # back six figures an outcome however many groups there are. A group with no value
        # of the outcome has no sum, so it counts for no group and adds nothing.
        per_group, totals = [], []
        for i, o in enumerate(outcomes):
            y = f"CAST({quote_ident(o)} AS DOUBLE)"
            per_group += [f"count({y})::DOUBLE AS n{i}", f"sum({y}) AS s{i}", f"sum({y} * {y}) AS q{i}"]
            totals += [f"count(s{i})", f"sum(n{i})", f"sum(s{i})", f"sum(s{i} * s{i} / n{i})",
                       f"sum(q{i})", f"sum(n{i} * n{i})"]
        found = first_row(cur.execute(
            f"SELECT {', '.join(totals)} FROM (SELECT {', '.join(per_group)} "
            f"FROM {quote_ident(table)} WHERE {quote_ident(group)} IS NOT NULL "
            f"GROUP BY {quote_ident(group)})"))
        for i, outcome in enumerate(outcomes):
            g, n, total, between, total_sq, sizes_sq = found[6 * i:6 * i + 6]
            value = calc.icc1(int(g), float(n or 0), total or 0.0, between or 0.0, total_sq or 0.0,
                              float(sizes_sq or 0))
            if value is not None and value >= MIN_ICC and (best is None or value > best["icc"]):
                best = {"icc": value, "group": group, "outcome": outcome, "groups": groups}
    if best is None:
        return None
    avg = round(rows / best["groups"], 2)
    ambiguous = best["icc"] < 0.1
    return {"id": f"clustering:{best['group']}",
            "design": "grouped_ambiguous" if ambiguous else "clustering",
            "confidence": calc.confidence(best["icc"]), "icc": round(best["icc"], 4),
            "summary": f"Rows of the same {best['group']} are alike in {best['outcome']} "
                       f"(ICC(1) = {best['icc']:.2f}), so they are not independent observations.",
            "evidence": {"kind": "column", "column": best["group"], "repeats": avg,
                         "groups": best["groups"], "companion": best["outcome"]},
            "retention": None}


def detect(store: Store, dataset: dict[str, Any]) -> dict[str, Any]:
    cur = store.cursor()
    table = dataset["table_name"]
    cols = dict(described(cur, table))
    rows = count_rows(cur, table)
    detections: list[dict[str, Any]] = []
    repeated = _repeated(cur, table, cols, rows) if rows else None
    if repeated:
        detections.append(repeated)
    series, pairs = calc.name_patterns(list(cols))
    for prefix, members in series:
        detections.append({"id": f"repeated_measures_wide:{prefix}", "design": "repeated_measures",
                           "confidence": "medium",
                           "summary": f"{len(members)} columns look like one measure taken on "
                                      f"{len(members)} occasions, one column per occasion.",
                           "evidence": {"kind": "columns", "columns": members,
                                        "occasions": len(members), "prefix": prefix},
                           "retention": None})
    skip = {repeated["evidence"]["column"]} if repeated else set()
    clustered = _clustering(cur, table, cols, rows, skip) if rows else None
    if clustered:
        detections.append(clustered)
    for pre, post, match in pairs:
        detections.append({"id": f"paired:{pre}:{post}", "design": "paired", "confidence":
                           "high" if match >= 95 else "medium",
                           "summary": f"'{pre}' and '{post}' look like one measure taken twice "
                                      "on the same rows.",
                           "evidence": {"kind": "paired", "pre": pre, "post": post,
                                        "stem_match": match}, "retention": None})
    previous = get(store, dataset) or {}
    record = {"detections": detections, "confirmations": previous.get("confirmations", {}),
              "detected_at": datetime.now(timezone.utc).isoformat()}
    kv.put(store, _key(dataset["id"]), record)
    return record


def confirm(store: Store, dataset: dict[str, Any], detection_id: Any, confirmed: Any,
            note: Any) -> dict[str, Any]:
    record = get(store, dataset)
    if record is None:
        raise NotFound("Detect the study design first.", code="design_not_detected")
    if not isinstance(confirmed, bool):
        raise Invalid("confirmed must be true or false.", code="invalid_confirmation")
    if note is not None and not isinstance(note, str):
        raise Invalid("note must be text.", code="invalid_confirmation")
    if detection_id not in {d["id"] for d in record["detections"]}:
        raise NotFound("No such detection for this dataset.", code="detection_not_found")
    record["confirmations"][detection_id] = {
        "confirmed": confirmed, "note": (note or "").strip() or None,
        "at": datetime.now(timezone.utc).isoformat()}
    kv.put(store, _key(dataset["id"]), record)
    return record

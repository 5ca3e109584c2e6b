"""Whether incoming rows look like more rows of a dataset: column matching and the
scale rule. Plain data in, plain data out."""

from __future__ import annotations

import difflib
import math
import re
import unicodedata
from typing import Any

# Two names this alike (difflib's ratio on their normalised forms) are taken for the
# same column written differently.
FUZZY_RATIO = 0.85
# A dataset is offered for appending when at least this share of the columns of the
# wider side match.
CANDIDATE_SIMILARITY = 0.6
# Scale rule: medians and spreads (max - min) both this many times apart, with value
# ranges that do not overlap, suggest another unit (a share against a percentage,
# grams against kilograms). The spread keeps out columns that merely go on counting,
# such as record numbers of a later batch.
SCALE_FACTOR = 10.0


def _norm(name: str) -> str:
    text = unicodedata.normalize("NFKC", name).lower()
    return re.sub(r"[\W_]+", "", text)


def match_columns(existing: list[str], incoming: list[str]) -> dict[str, Any]:
    """Pairs incoming columns with dataset columns: same name first, then the same
    normalised name, then the most alike name at or above FUZZY_RATIO. Answers
    `pairs` (existing, incoming), `fuzzy` (pairs whose names differ), `conflict`
    (an existing column two incoming columns would fill), `only_in_new`,
    `only_in_existing` and `similarity`."""
    pairs: dict[str, str] = {}
    wanted: dict[str, list[str]] = {}
    exact = set(existing) & set(incoming)
    for name in exact:
        pairs[name] = name
    rest_in = [c for c in incoming if c not in exact]
    rest_ex = [c for c in existing if c not in exact]
    for inc in rest_in:
        best, score = None, 0.0
        for ex in rest_ex:
            ratio = 1.0 if _norm(ex) == _norm(inc) else \
                difflib.SequenceMatcher(None, _norm(ex), _norm(inc)).ratio()
            if ratio > score:
                best, score = ex, ratio
        if best is not None and score >= FUZZY_RATIO:
            wanted.setdefault(best, []).append(inc)
    conflict = any(len(v) > 1 for v in wanted.values())
    for ex, incs in wanted.items():
        pairs.setdefault(ex, incs[0])
    matched_in = {inc for incs in wanted.values() for inc in incs} | exact
    wider = max(len(existing), len(incoming)) or 1
    return {
        "pairs": [(ex, pairs[ex]) for ex in existing if ex in pairs],
        "fuzzy": [[ex, inc] for ex in existing if ex in wanted for inc in wanted[ex]],
        "conflict": conflict,
        "only_in_new": [c for c in incoming if c not in matched_in],
        "only_in_existing": [c for c in existing if c not in pairs],
        "similarity": round(len(pairs) / wider, 4),
    }


def scale_warnings(existing: dict[str, dict[str, float | None]],
                   incoming: dict[str, dict[str, float | None]],
                   pairs: list[tuple[str, str]]) -> list[dict[str, str]]:
    """A warning per paired numeric column whose incoming values sit on another scale:
    medians and spreads each at least SCALE_FACTOR apart (all non-zero) and ranges
    that do not overlap."""
    found = []
    for ex, inc in pairs:
        a, b = existing.get(ex), incoming.get(inc)
        if not a or not b or None in (a["median"], b["median"], a["min"], a["max"],
                                       b["min"], b["max"]):
            continue
        ma, mb = abs(float(a["median"])), abs(float(b["median"]))  # type: ignore[arg-type]
        if ma == 0 or mb == 0 or not (math.isfinite(ma) and math.isfinite(mb)):
            continue
        apart = max(ma, mb) / min(ma, mb)
        sa = float(a["max"]) - float(a["min"])  # type: ignore[arg-type]
        sb = float(b["max"]) - float(b["min"])  # type: ignore[arg-type]
        spread_apart = max(sa, sb) / min(sa, sb) if min(sa, sb) > 0 else 0.0
        overlap = not (b["min"] > a["max"] or b["max"] < a["min"])  # type: ignore[operator]
        if apart >= SCALE_FACTOR and spread_apart >= SCALE_FACTOR and not overlap:
            found.append({"column": ex, "message": (
                f"{ex}: the values in this file are around {_num(b['median'])}, the dataset's "
                f"around {_num(a['median'])}, {apart:.0f} times apart. They may be in another "
                "unit or scale.")})
    return found


def _num(value: Any) -> str:
    return f"{float(value):.4g}"

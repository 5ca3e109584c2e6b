"""Which columns are worth offering as inputs for an outcome, and how strongly each
goes with it: Spearman's rho between numbers, eta (the square root of a one-way
ANOVA's eta squared) between a number and categories, Cramér's V between
categories. Identifiers, single-valued, mostly empty and unmeasurable columns are
withheld with the reason."""

from __future__ import annotations

import math
import re
from typing import Any

MOSTLY_EMPTY = 0.5          # withheld when more than this share of rows are empty
MAX_CATEGORIES = 50         # text columns with more values are not grouped
ID_SHARE = 0.95             # a column that differs on at least this share of rows...
NAME_HINTS = ("id", "uuid", "guid", "key", "record", "participant", "subject")


def _looks_like_id(name: str) -> bool:
    """Named as an identifier: a word such as id or key first or last ("record_id",
    "id-2"), or a trailing "Id" in camel case ("patientId"). Words merely ending in
    the letters id ("fluid", "paid") do not count."""
    if re.search(r"[a-z]I[dD]$", name):
        return True
    words = [w for w in re.split(r"[^a-z0-9]+", name.lower()) if w]
    return bool(words) and (words[-1] in NAME_HINTS or words[0] in NAME_HINTS)


def triage(target: str, counts: dict[str, dict[str, Any]],
           roles: dict[str, str | None]) -> tuple[dict[str, str], list[dict[str, str]]]:
    """Candidates with how they will be measured ("number" or "category"), and the
    withheld columns with the reason."""
    kept: dict[str, str] = {}
    withheld: list[dict[str, str]] = []
    for name, c in counts.items():
        if name == target:
            continue
        rows, present, distinct, kind = c["rows"], c["present"], c["distinct"], c["kind"]
        reason = None
        if roles.get(name) == "identifier":
            reason = "identifier"
        elif present == 0 or (rows and (rows - present) / rows > MOSTLY_EMPTY):
            reason = "mostly_empty"
        elif distinct <= 1:
            reason = "constant"
        elif kind not in ("numeric", "categorical", "boolean"):
            reason = "unsupported_type"
        elif distinct == present and present >= ID_SHARE * rows and (
                kind == "categorical" or _looks_like_id(name)):
            reason = "identifier"
        elif kind != "numeric" and distinct > MAX_CATEGORIES:
            reason = "too_many_categories"
        if reason is not None:
            withheld.append({"name": name, "reason": reason})
        else:
            kept[name] = "number" if kind == "numeric" else "category"
    return kept, withheld


def strength(measure: str, value: float | None) -> float | None:
    """A 0..1 strength comparable across measures: |rho|, eta = sqrt(eta squared), V."""
    if value is None or not math.isfinite(value):
        return None
    return math.sqrt(value) if measure == "eta_squared" else abs(value)


def ranked(found: list[dict[str, Any]]) -> list[dict[str, Any]]:
    """Strongest first (ties by name), numbered from 1."""
    order = sorted(found, key=lambda f: (-f["strength"], f["name"]))
    return [{**f, "rank": i} for i, f in enumerate(order, start=1)]

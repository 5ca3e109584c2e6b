"""Cleaning advice for a dataset: the steps follow from the Clean page's scan of the
data (placeholder codes written as text, whole-row duplicates), each with the
operation and parameters the Clean engine runs and the finding it came from."""

from __future__ import annotations

import re
from typing import Any, Mapping

_CLEANING = re.compile(r"\b(clean|tidy|fix|cleaning|tidying)\b.*\b(data|dataset|table|rows?)\b"
                       r"|\bdata quality\b|\bcleaning plan\b", re.I)


def asks_for_cleaning(question: str) -> bool:
    """Whether the question asks how to clean the data rather than about its values."""
    return bool(_CLEANING.search(question))


def plan_answer(steps: list[dict[str, Any]]) -> str:
    if not steps:
        return "The scan found nothing to clean: no placeholder codes and no duplicate rows."
    return (f"The scan of your data suggests {len(steps)} cleaning step(s). Preview each one "
            "before running it; every step can be undone.")


def steps_from_scan(scan: Mapping[str, Any], placeholders: list[str]) -> list[dict[str, Any]]:
    steps: list[dict[str, Any]] = []
    for issue in scan.get("issues", []):
        kind, column, count = issue.get("type"), issue.get("column"), int(issue.get("count") or 0)
        if not count:
            continue
        if kind == "inconsistent_nulls":
            values = sorted({*placeholders, *(str(v["value"]) for v in issue.get("values", []))})
            steps.append({
                "id": f"nulls:{column}", "op": "standardize_nulls",
                "params": {"column_names": [column], "source_values": values, "target": "null"},
                "threshold_from": "placeholder codes found by the scan",
                "title": f"Mark {count} placeholder value(s) in \"{column}\" as blank",
                "expected_changes": count})
        elif kind == "duplicate_rows":
            steps.append({
                "id": "duplicates", "op": "remove_duplicates",
                "params": {"identifier_columns": [], "keep": "first", "keep_column": None},
                "threshold_from": "rows identical in every column",
                "title": f"Remove {count} duplicate row(s), keeping the first of each",
                "expected_changes": count})
    return steps

"""What an import looks at in the rows it stored: the quality alerts of the import's
result and the findings worth a look before analysis. Counted in SQL on the relation
given; a few numbers per column reach Python."""

from __future__ import annotations

from typing import Any

import duckdb

from ..store import quote_ident
from . import quality

# A column with more than this share of its cells empty is a finding.
MOSTLY_EMPTY = 0.5


def column_counts(rel: duckdb.DuckDBPyRelation) -> dict[str, Any]:
    """Rows, duplicate rows, and per column the values present and distinct."""
    names = list(rel.columns)
    rows = int(rel.aggregate("count(*)").fetchall()[0][0])
    per: dict[str, dict[str, int]] = {}
    if names and rows:
        items = ", ".join(f"count({quote_ident(n)}), count(DISTINCT {quote_ident(n)})"
                          for n in names)
        found = rel.aggregate(items).fetchall()[0]
        per = {n: {"present": int(found[2 * i]), "distinct": int(found[2 * i + 1])}
               for i, n in enumerate(names)}
    distinct_rows = int(rel.distinct().aggregate("count(*)").fetchall()[0][0]) if names else 0
    return {"rows": rows, "duplicate_rows": rows - distinct_rows, "columns": per}


def alerts(counts: dict[str, Any], nan_text_cells: int = 0,
           notices: list[dict[str, Any]] | None = None) -> list[dict[str, Any]]:
    """The import's quality alerts: {check, column, severity, message, nan_text_cells}."""
    found: list[dict[str, Any]] = []
    rows = counts["rows"]
    for column, c in counts["columns"].items():
        if rows and c["present"] == 0:
            found.append(_alert("empty_column", column, "warning",
                                f"{column} has no values in any row."))
        elif rows > 1 and c["distinct"] == 1 and c["present"] == rows:
            found.append(_alert("constant_column", column, "info",
                                f"{column} holds the same value in every row."))
    if counts["duplicate_rows"]:
        n = counts["duplicate_rows"]
        found.append(_alert("duplicate_rows", None, "warning",
                            f"{n:,} row{'s' if n != 1 else ''} repeat an earlier row exactly."))
    if nan_text_cells:
        alert = _alert("null_words", None, "info",
                       f"{nan_text_cells:,} cell{'s' if nan_text_cells != 1 else ''} held a word "
                       "for a missing value (such as NA or NULL) and were read as empty.")
        alert["nan_text_cells"] = nan_text_cells
        found.append(alert)
    for notice in notices or []:
        if isinstance(notice, dict) and notice.get("message"):
            found.append(_alert(str(notice.get("check") or notice.get("kind") or "notice"),
                                notice.get("column"), "info", str(notice["message"])))
    return found


def _alert(check: str, column: str | None, severity: str, message: str) -> dict[str, Any]:
    return {"check": check, "column": column, "severity": severity, "message": message,
            "nan_text_cells": 0}


def findings(rel: duckdb.DuckDBPyRelation, labels: dict[str, str]) -> list[dict[str, Any]]:
    """Things worth a look before analysing: {column, column_label, label, concern}."""
    counts = column_counts(rel)
    rows = counts["rows"]
    found: list[dict[str, Any]] = []

    def add(column: str | None, label: str, concern: str) -> None:
        found.append({"column": column, "column_label": labels.get(column, column) if column
                      else None, "label": label, "concern": concern})

    for column, c in counts["columns"].items():
        missing = rows - c["present"]
        if rows and c["present"] == 0:
            add(column, "no values at all", "empty_column")
        elif rows and missing / rows > MOSTLY_EMPTY:
            add(column, f"{100 * missing / rows:.0f}% of cells are empty", "mostly_empty")
        elif rows > 1 and c["distinct"] == 1 and missing == 0:
            add(column, "the same value in every row", "constant_column")
    for column, n in quality.outlier_counts(rel).items():
        if n:
            add(column, f"{n:,} unusual value{'s' if n != 1 else ''} far from the rest",
                "outliers")
    if counts["duplicate_rows"]:
        n = counts["duplicate_rows"]
        add(None, f"{n:,} duplicate row{'s' if n != 1 else ''}", "duplicate_rows")
    return found

"""A deep profile from the measures DuckDB took (store.datasets.deep_profile.measure): the
overview, per-column facts, skewness (scipy, bias-corrected off: the Fisher-Pearson
coefficient) and Spearman correlations on the bounded sample, and the alerts."""

from __future__ import annotations

import math
from typing import Any

from .. import dtypes
from .associations import spearman

# A column is flagged when...
MISSING_ALERT_PCT = 20.0        # more than this share of its cells are empty
ZEROS_ALERT_PCT = 10.0          # more than this share of its values are 0
SKEW_ALERT = 2.0                # its skewness is beyond +/- this
CORRELATION_ALERT = 0.9         # |Spearman rho| with another column reaches this
MIN_VALUES_FOR_SHAPE = 8


def _finite(x: Any) -> float | None:
    if x is None:
        return None
    x = float(x)
    return x if math.isfinite(x) else None


def _number(text: Any) -> float | None:
    """A figure DuckDB's SUMMARIZE gave as text (its quartiles are approximate)."""
    try:
        return _finite(float(text)) if text is not None else None
    except (TypeError, ValueError):
        return None


def skewness(values: Any) -> float | None:
    import numpy as np
    from scipy.stats import skew

    x = np.asarray(values, dtype=float)
    x = x[np.isfinite(x)]
    if len(x) < MIN_VALUES_FOR_SHAPE or np.ptp(x) == 0:
        return None
    return _finite(skew(x))


def spearman_matrix(numbers: dict[str, Any], limit: int) -> list[dict[str, Any]]:
    """Spearman's rho for each pair of the first `limit` columns, pairwise complete.
    A column with a value on every row, not all alike, is ranked once for all its
    pairs, and two such columns' rho is the correlation of their ranks, as scipy's
    spearmanr works it out; the pairs of any other column go through `spearman`, which
    drops the rows either leaves empty. Ranking each column again for each pair, and
    the p-value spearmanr adds, took most of a wide table's deep profile."""
    import numpy as np
    from scipy.stats import rankdata

    names = [n for n in numbers][:limit]
    ranked = {}
    for name in names:
        x = np.asarray(numbers[name], dtype=float)
        if len(x) >= 3 and np.isfinite(x).all() and np.ptp(x) != 0:
            ranked[name] = rankdata(x)
    pairs = []
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            if a in ranked and b in ranked and len(ranked[a]) == len(ranked[b]):
                value = float(np.corrcoef(np.column_stack((ranked[a], ranked[b])),
                                          rowvar=False)[1, 0])
                rho = value if math.isfinite(value) else None
            else:
                rho = spearman(numbers[a], numbers[b])
            if rho is not None:
                pairs.append({"columns": [a, b], "rho": rho})
    return pairs


def build(measures: dict[str, Any], meta: dict[str, dict[str, Any]],
          correlation_columns: int = 40) -> dict[str, Any]:
    """The profile the page reads. `meta` holds each column's classification and
    whether ORVEN wrote it (`derived_by_orven`)."""
    rows = measures["rows"]
    per = measures["columns"]
    numbers = measures["numbers"]
    columns: dict[str, dict[str, Any]] = {}
    alerts: list[dict[str, Any]] = []
    missing_cells = 0
    for name, m in per.items():
        missing = rows - m["present"]
        missing_cells += missing
        missing_pct = 100.0 * missing / rows if rows else 0.0
        info = meta.get(name, {})
        skew = skewness(numbers[name]) if name in numbers else None
        summary = m.get("summary") or {}
        spread = {k: _number(summary.get(k)) for k in ("std", "q25", "q50", "q75")} \
            if m["analysed_as"] == "numeric" else {}
        columns[name] = {
            "dtype": m["dtype"], "kind": dtypes.kind(m["dtype"]), "analysed_as": m["analysed_as"],
            "missing_pct": missing_pct,
            "min": summary.get("min"), "max": summary.get("max"), **spread,
            "unique_count": m["distinct"], "mean": _finite(m["mean"]),
            "top_value": m["top_value"], "skewness": skew, "zeros": m["zeros"],
            "classification": info.get("classification"),
            "derived_by_orven": bool(info.get("derived_by_orven"))}
        if m["present"] and m["distinct"] <= 1:
            alerts.append({"alert_type": "CONSTANT", "column": name,
                           "message": f"{name} holds one value in every filled row."})
        elif rows and m["distinct"] == rows:
            alerts.append({"alert_type": "UNIQUE", "column": name,
                           "message": f"Every row holds a different value of {name}."})
        if missing_pct > MISSING_ALERT_PCT:
            alerts.append({"alert_type": "MISSING", "column": name,
                           "message": f"{name} is {missing_pct:.1f}% empty."})
        if m["zeros"] and m["present"] and 100.0 * m["zeros"] / m["present"] > ZEROS_ALERT_PCT:
            share = 100.0 * m["zeros"] / m["present"]
            alerts.append({"alert_type": "ZEROS", "column": name,
                           "message": f"{share:.1f}% of {name}'s values are 0."})
        if skew is not None and abs(skew) > SKEW_ALERT:
            alerts.append({"alert_type": "SKEWED", "column": name,
                           "message": f"{name} is strongly skewed (skewness {skew:.2f})."})
    correlations = spearman_matrix(numbers, correlation_columns)
    for pair in correlations:
        if abs(pair["rho"]) >= CORRELATION_ALERT:
            a, b = pair["columns"]
            alerts.append({"alert_type": "HIGH_CORRELATION", "column": a, "columns": [a, b],
                           "message": f"{a} is highly correlated with {b} "
                                      f"(Spearman rho {pair['rho']:.2f})."})
    cells = rows * len(per)
    derived = sum(1 for c in columns.values() if c["derived_by_orven"])
    return {
        "overview": {
            "row_count": measures["true_row_count"], "col_count": len(per),
            "missing_cells_pct": 100.0 * missing_cells / cells if cells else 0.0,
            "duplicate_rows_pct": 100.0 * measures["duplicate_rows"] / rows if rows else 0.0,
            "sampled": measures["sampled"], "sample_size": measures["sample_size"],
            "true_row_count": measures["true_row_count"], "derived_col_count": derived},
        "alerts": alerts, "columns": columns, "correlations": correlations,
        "method": {"summary": "duckdb_summarize", "skewness": "scipy.stats.skew",
                   "correlation": "spearman", "numeric_sample_rows": len(next(iter(
                       numbers.values()))) if numbers else 0},
    }

"""The correlation heatmap of a set of numeric columns: Pearson's r over every row
(pairwise complete, computed by DuckDB), or Spearman's rho or Kendall's tau by scipy
on a bounded, seeded sample of the rows."""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from typing import Any

import numpy as np
from scipy import stats as sps

from ..core.errors import Invalid
from ..core.results import first_row
from ..sql import ROW_KEY
from ..sql import quote_ident as q
from .chart_encodings import SCHEMA, SEED, count

METHODS = ("pearson", "spearman", "kendall")
MAX_COLUMNS = 25
SAMPLE_ROWS = 5000


def _columns(columns: Any, kinds: Mapping[str, str]) -> list[str]:
    if not isinstance(columns, list) or not all(isinstance(c, str) for c in columns):
        raise Invalid("columns must be a list of column names.", code="invalid_columns")
    picked = list(dict.fromkeys(columns))
    for name in picked:
        if name not in kinds:
            raise Invalid(f"The dataset has no column named {name}.", code="unknown_column")
        if kinds[name] != "number":
            raise Invalid(f"{name} is not numeric, so it has no correlation.", code="not_numeric")
    if len(picked) < 2:
        raise Invalid("Not enough variables for heatmap.", code="too_few_columns")
    if len(picked) > MAX_COLUMNS:
        raise Invalid(f"A heatmap shows at most {MAX_COLUMNS} columns.", code="too_many_columns")
    return picked


def _pearson(rel: Any, names: Sequence[str]) -> dict[tuple[str, str], tuple[float | None, int]]:
    pairs = [(a, b) for i, a in enumerate(names) for b in names[i + 1:]]
    exprs = []
    for a, b in pairs:
        x, y = f"CAST({q(a)} AS DOUBLE)", f"CAST({q(b)} AS DOUBLE)"
        exprs += [f"corr({x}, {y})", f"count(*) FILTER (WHERE {x} IS NOT NULL AND {y} IS NOT NULL)"]
    found = first_row(rel.aggregate(", ".join(exprs)))
    out = {}
    for i, pair in enumerate(pairs):
        r, n = found[2 * i], int(found[2 * i + 1])
        out[pair] = (None if r is None or not np.isfinite(r) else float(r), n)
    return out


def _ranked(rel: Any, names: Sequence[str], method: str
            ) -> tuple[dict[tuple[str, str], tuple[float | None, int]], bool]:
    n = count(rel)
    picked = rel.project(", ".join(f"CAST({q(c)} AS DOUBLE) AS {q(c)}" for c in names)
                         + (f", {q(ROW_KEY)}" if ROW_KEY in rel.columns else ""))
    if n > SAMPLE_ROWS and ROW_KEY in rel.columns:
        picked = picked.order(f"hash({q(ROW_KEY)}, {SEED}), {q(ROW_KEY)}").limit(SAMPLE_ROWS)
    elif n > SAMPLE_ROWS:
        picked = picked.limit(SAMPLE_ROWS)
    rows = np.asarray(picked.project(", ".join(q(c) for c in names)).fetchall(), dtype=float)
    if rows.size == 0:
        rows = np.empty((0, len(names)))
    out = {}
    for i, a in enumerate(names):
        for j in range(i + 1, len(names)):
            both = ~np.isnan(rows[:, i]) & ~np.isnan(rows[:, j])
            x, y = rows[both, i], rows[both, j]
            value = None
            if len(x) >= 3 and np.ptp(x) > 0 and np.ptp(y) > 0:
                fn = sps.spearmanr if method == "spearman" else sps.kendalltau
                value = float(fn(x, y).statistic)
            out[(a, names[j])] = (value, int(both.sum()))
    return out, n > SAMPLE_ROWS


def build(rel: Any, kinds: Mapping[str, str], columns: Any, method: Any,
          outcome_column: Any = None) -> dict[str, Any]:
    """{$schema, data, mark, encoding, orven_meta} of the correlation matrix; every
    cell carries `source`, `target`, `value` and `n` (rows with both values)."""
    names = _columns(columns, kinds)
    how = method if method in METHODS else "pearson"
    if isinstance(outcome_column, str) and outcome_column in names:
        names.remove(outcome_column)
        names.insert(0, outcome_column)
    sampled = False
    if how == "pearson":
        pairs = _pearson(rel, names)
    else:
        pairs, sampled = _ranked(rel, names, how)
    values = []
    for a in names:
        for b in names:
            if a == b:
                values.append({"source": a, "target": b, "value": 1.0, "n": None})
                continue
            r, n = pairs.get((a, b)) or pairs[(b, a)]
            values.append({"source": a, "target": b, "value": r, "n": n})
    label = {"pearson": "Pearson r", "spearman": "Spearman rho", "kendall": "Kendall tau"}[how]
    total = count(rel)
    notices = []
    if sampled:
        notices.append({"severity": "info", "text": f"Computed on a sample of {SAMPLE_ROWS:,} "
                        f"of {total:,} rows."})
    return {
        "$schema": SCHEMA,
        "data": {"values": values},
        "mark": {"type": "rect"},
        "encoding": {
            "x": {"field": "source", "type": "nominal", "sort": names, "title": None},
            "y": {"field": "target", "type": "nominal", "sort": names, "title": None},
            "color": {"field": "value", "type": "quantitative", "title": label,
                      "scale": {"domain": [-1, 1], "scheme": "redblue"}},
            "tooltip": [{"field": "source"}, {"field": "target"},
                        {"field": "value", "title": label, "format": ".3f"},
                        {"field": "n", "title": "rows"}],
        },
        "orven_meta": {"method": how, "sampled": sampled,
                       "row_count": min(total, SAMPLE_ROWS) if sampled else total,
                       "total_rows": total, "warning": None, "notices": notices or None},
    }

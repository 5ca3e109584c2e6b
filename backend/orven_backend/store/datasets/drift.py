"""The drift baseline (an exact copy of a dataset's rows, pinned by the user) and the
per-column comparison of two tables. The database reduces each column to bin
weights and a bounded, seeded sample; `analysis.drift` does the arithmetic."""

from __future__ import annotations

from datetime import datetime, timezone
from typing import Any

import duckdb

from ...analysis import drift as calc
from ...core.conditions import kind_of
from .. import Store, quote_ident
from ..locks import dataset_lock
from ..results import first_row
from ..settings import kv
from ..tables import count_rows, described

SAMPLE_ROWS = 5_000
SAMPLE_SEED = 42
MIN_VALUES = 10
MAX_CATEGORIES = 50
DECILES = [i / 10 for i in range(1, 10)]


def _key(dataset_id: str) -> str:
    return f"drift_baseline:{dataset_id}"


def baseline_table(dataset: dict[str, Any]) -> str:
    return f"{dataset['table_name']}__drift_baseline"


def status(store: Store, dataset: dict[str, Any]) -> dict[str, Any] | None:
    return kv.get(store, _key(dataset["id"]))


def pin(store: Store, dataset: dict[str, Any], source: str = "user") -> dict[str, Any]:
    """Keeps an exact copy of the current rows as the baseline, replacing any earlier one."""
    with dataset_lock(dataset["id"]):
        with store.transaction() as cur:
            target = quote_ident(baseline_table(dataset))
            cur.execute(f"DROP TABLE IF EXISTS {target}")
            cur.execute(f"CREATE TABLE {target} AS SELECT * FROM {quote_ident(dataset['table_name'])}")
            record = {"rows": count_rows(cur, baseline_table(dataset)),
                      "cols": len(described(cur, baseline_table(dataset))), "source": source,
                      "pinned_at": datetime.now(timezone.utc).isoformat()}
    kv.put(store, _key(dataset["id"]), record)
    return record


def clear(store: Store, dataset: dict[str, Any]) -> None:
    with dataset_lock(dataset["id"]):
        with store.transaction() as cur:
            cur.execute(f"DROP TABLE IF EXISTS {quote_ident(baseline_table(dataset))}")
    kv.delete(store, _key(dataset["id"]))


def _weights(cur: duckdb.DuckDBPyConnection, table: str, column: str, weight: str | None,
             cases: str, params: list[Any]) -> dict[Any, float]:
    # A missing or negative weight counts for nothing.
    w = f"greatest(coalesce(CAST({quote_ident(weight)} AS DOUBLE), 0), 0)" if weight else "1"
    found = cur.execute(f"SELECT {cases} AS __orven_bin, sum({w}) FROM {quote_ident(table)} "
                        f"WHERE {quote_ident(column)} IS NOT NULL GROUP BY __orven_bin", params).fetchall()
    return {b: float(v or 0) for b, v in found}


def _sample(cur: duckdb.DuckDBPyConnection, table: str, column: str) -> list[float]:
    found = cur.execute(f"SELECT CAST({quote_ident(column)} AS DOUBLE) FROM {quote_ident(table)} "
                        f"WHERE {quote_ident(column)} IS NOT NULL "
                        f"USING SAMPLE reservoir({SAMPLE_ROWS} ROWS) REPEATABLE ({SAMPLE_SEED})"
                        ).fetchall()
    return [r[0] for r in found]


def _filled(cur: duckdb.DuckDBPyConnection, table: str, column: str) -> int:
    return int(first_row(cur.execute(f"SELECT count({quote_ident(column)}) FROM {quote_ident(table)}"
                                     ))[0])


def _number_column(cur, base, now, column, weight) -> dict[str, Any] | None:
    q = first_row(cur.execute(f"SELECT quantile_cont(CAST({quote_ident(column)} AS DOUBLE), ?) "
                              f"FROM {quote_ident(base)}", [DECILES]))[0]
    edges = sorted(set(x for x in (q or []) if x is not None))
    col = f"CAST({quote_ident(column)} AS DOUBLE)"
    cases = "CASE " + " ".join(f"WHEN {col} <= ? THEN {i}" for i in range(len(edges))) + \
        f" ELSE {len(edges)} END" if edges else "0"
    bins = list(range(len(edges) + 1))
    value, plain = _psi_pair(cur, base, now, column, weight, cases, list(edges), bins)
    if value is None:
        return None
    _, p = calc.ks_test(_sample(cur, base, column), _sample(cur, now, column))
    return {"psi": value, "plain_psi": plain, "p_value": p, "kind": "number"}


def _psi_pair(cur, base, now, column, weight, cases, params, keys) -> tuple[float | None, float | None]:
    """PSI with the weight (when there is one) and without it; None when a side has
    no weight in any bin."""
    out: list[float | None] = []
    for w in ([weight, None] if weight else [None]):
        b = _weights(cur, base, column, w, cases, params)
        c = _weights(cur, now, column, w, cases, params)
        if not sum(b.values()) or not sum(c.values()):
            return None, None
        out.append(calc.psi([b.get(k, 0.0) for k in keys], [c.get(k, 0.0) for k in keys]))
    return out[0], out[-1]


def _category_column(cur, base, now, column, weight) -> dict[str, Any] | None:
    text = f"CAST({quote_ident(column)} AS VARCHAR)"
    top = [r[0] for r in cur.execute(
        f"SELECT {text} AS __orven_v, count(*) AS __orven_n FROM {quote_ident(base)} WHERE "
        f"{quote_ident(column)} IS NOT NULL GROUP BY __orven_v ORDER BY __orven_n DESC, __orven_v "
        "LIMIT ?", [MAX_CATEGORIES]).fetchall()]
    cases = f"CASE WHEN list_contains(CAST(? AS VARCHAR[]), {text}) THEN {text} ELSE NULL END"
    keys: list[Any] = [*top, None]
    value, plain = _psi_pair(cur, base, now, column, weight, cases, [top], keys)
    if value is None:
        return None
    b_n = _weights(cur, base, column, None, cases, [top])
    c_n = _weights(cur, now, column, None, cases, [top])
    p = calc.chi_square([b_n.get(k, 0.0) for k in keys], [c_n.get(k, 0.0) for k in keys])
    return {"psi": value, "plain_psi": plain, "p_value": p, "kind": "category"}


def compare_tables(store: Store, base: str, now: str, *, weight: str | None,
                   labels: dict[str, str]) -> list[dict[str, Any]]:
    """One verdict per column present in both tables with enough values on each side."""
    cur = store.cursor()
    base_cols, now_cols = dict(described(cur, base)), dict(described(cur, now))
    if weight and (weight not in base_cols or weight not in now_cols):
        weight = None
    out = []
    for column, dtype in base_cols.items():
        if column not in now_cols or column == weight:
            continue
        kind = kind_of(dtype)
        if kind != kind_of(now_cols[column]):
            continue
        if min(_filled(cur, base, column), _filled(cur, now, column)) < MIN_VALUES:
            continue
        numeric = kind == "number"
        found = (_number_column if numeric else _category_column)(cur, base, now, column, weight)
        if found is None:
            continue
        psi_value = round(found["psi"], 6)
        level = calc.severity(psi_value, found["p_value"])
        out.append({"column": column, "display_name": labels.get(column, column),
                    "severity": level, "psi": psi_value, "p_value": found["p_value"],
                    "test": "ks" if numeric else "chi_square",
                    # Marked weighted only where the weight moved the figure.
                    "weighted": weight is not None and abs(found["psi"] - found["plain_psi"]) > 1e-9,
                    "reason": calc.reason("number" if numeric else "category", psi_value,
                                          found["p_value"], level)})
    order = {"significant": 0, "moderate": 1, "stable": 2}
    out.sort(key=lambda c: (order[c["severity"]], -c["psi"]))
    return out


def rows_of(store: Store, table: str) -> int:
    return count_rows(store.cursor(), table)

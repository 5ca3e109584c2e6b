"""The rows a statistic is computed on: only the columns asked for, with empty cells
(NaN included) read as NULL, filtered by the dataset's saved row filter, with the
agreement's survey weight and the small-cell threshold that applies. Every statistics
route reads its rows here, so they all honour the same scope, weight and suppression."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Mapping, Sequence

from ...core.conditions import compile_conditions, kind_of
from ...core.errors import Invalid
from .. import ROW_KEY, Store, quote_ident
from ..datasets import agreements, scopes
from ..health import data_health
from ..results import first_row
from ..tables import table_columns

# The weight column's alias inside the rows; no user column can be named like this
# because the reader only exposes the columns asked for under their own names.
WEIGHT = "__orven_weight"


@dataclass
class AnalysisRows:
    dataset: dict[str, Any]
    columns: dict[str, str]          # the asked columns: name to DuckDB type
    sql: str                         # SELECT of the asked columns (+ weight) over the scoped rows
    params: list[Any]
    weight_column: str | None        # the declared weight, whether usable or not
    weight_applied: bool
    weight_reason: str | None        # why a declared weight is not applied
    threshold: int | None            # groups below this size are withheld; None when off
    scope: dict[str, Any] | None     # {description, conditions, n, total_n, note}
    all_columns: dict[str, str] = field(default_factory=dict)
    has_row_key: bool = False        # the SELECT also carries the row key
    raw_sql: str = ""                # the same rows and columns, NaN left as it is stored

    def query(self, store: Store, sql: str) -> list[tuple[Any, ...]]:
        """Runs `sql` over these rows, which it names `__orven_rows`. The rows are a common
        table expression of the same statement, not a relation: a relation built
        with parameters is materialised whole before it is queried."""
        return store.cursor().execute(f"WITH __orven_rows AS ({self.sql}) {sql}", self.params).fetchall()

    def query_raw(self, store: Store, sql: str) -> list[tuple[Any, ...]]:
        """Runs `sql` over the same rows with NaN left as it is stored, named
        `__orven_raw`: for a reader that tells NaN apart itself, as reading it as empty
        costs a test of every value."""
        return store.cursor().execute(f"WITH __orven_raw AS ({self.raw_sql}) {sql}",
                                      self.params).fetchall()

    def weighting(self) -> dict[str, Any]:
        """The `weighting` record of a reply."""
        if self.weight_column is None:
            return {"weight_column": None, "applied": False, "message": None, "reason": None,
                    "label": None}
        name = self.weight_column
        if self.weight_applied:
            message = (f"Weighted by {name}: means, standard deviations, quartiles and shares "
                       "are weighted; counts are not.")
        else:
            message = (f"Declared weight variable {name} could not be used: {self.weight_reason} "
                       "Statistics below are unweighted.")
        return {"weight_column": name, "applied": self.weight_applied, "message": message,
                "reason": self.weight_reason, "label": name}


def checked_columns(store: Store, dataset: Mapping[str, Any], names: Sequence[str]) -> dict[str, str]:
    """The named columns with their types; an unknown name is refused."""
    every = table_columns(store, dataset["table_name"])
    for name in names:
        if not isinstance(name, str) or name not in every:
            raise Invalid(f"This dataset has no column named {name!r}.", code="column_not_found")
    return {name: every[name] for name in dict.fromkeys(names)}


def _weight_problem(store: Store, table: str, where: str, params: list[Any], name: str,
                    dtype: str | None) -> str | None:
    if dtype is None:
        return "the column is no longer in the dataset."
    if kind_of(dtype) != "number":
        return "it does not hold numbers."
    w = data_health._blank(name, dtype)
    bad_missing, bad_negative = first_row(store.cursor().execute(
        f"SELECT count(*) FILTER (WHERE {w} IS NULL), count(*) FILTER (WHERE {w} < 0) "
        f"FROM {quote_ident(table)} WHERE {where}", params)) or (0, 0)
    if bad_negative:
        return f"{int(bad_negative):,} rows have a negative weight."
    if bad_missing:
        return f"{int(bad_missing):,} rows have no weight."
    return None


def read(store: Store, dataset: Mapping[str, Any], names: Sequence[str], *,
         weighted: bool = True, with_key: bool = False,
         conditions: Sequence[Mapping[str, Any]] | None = None) -> AnalysisRows:
    """The analysis rows of the named columns (each checked), filtered by the saved
    scope and by `conditions` (a caller's own row filter, bound like the scope's), with
    the declared weight when it can weigh every kept row; `with_key` adds the hidden
    row key (as ROW_KEY) for readers that sample or assign rows."""
    table = dataset["table_name"]
    every = table_columns(store, table)
    columns = checked_columns(store, dataset, names)
    stored = scopes.stored(store, dataset["id"])
    where, params = compile_conditions([*(stored["conditions"] if stored else []),
                                        *(conditions or [])], every)
    agreement = agreements.get(store, dataset["id"]) or {}
    weight_column = agreement.get("weight_column") if weighted else None
    reason = None
    if weight_column:
        reason = _weight_problem(store, table, where, params, weight_column,
                                 every.get(weight_column))
    applied = bool(weight_column) and reason is None
    select = [f"{data_health._blank(c, t)} AS {quote_ident(c)}" for c, t in columns.items()]
    if applied and weight_column:
        select.append(f"CAST({quote_ident(weight_column)} AS DOUBLE) AS {WEIGHT}")
    if with_key:
        select.append(quote_ident(ROW_KEY))
    if not select:
        select = ["1 AS __orven_one"]
    sql = f"SELECT {', '.join(select)} FROM {quote_ident(table)} WHERE {where}"
    raw = ", ".join(quote_ident(c) for c in columns) or "1 AS __orven_one"
    raw_sql = f"SELECT {raw} FROM {quote_ident(table)} WHERE {where}"
    limits = agreements.effective_threshold(store, dataset["id"])
    return AnalysisRows(
        dataset=dict(dataset), columns=columns, sql=sql, params=list(params),
        weight_column=weight_column or None, weight_applied=applied, weight_reason=reason,
        threshold=limits["threshold"] if limits["suppression_active"] else None,
        scope=scopes.result_scope(store, dataset), all_columns=every, has_row_key=with_key,
        raw_sql=raw_sql)

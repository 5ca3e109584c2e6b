"""The kinds of change the operation log knows.

Every change of a dataset's rows or columns is one entry of the log, and the entry's
kind says how to make it. A kind is a pure function: it receives the table as it
stands (its name, its columns and the next free row key) and the entry's parameters,
and returns a `Plan`, the DuckDB SQL that makes the change. It never touches the
database itself. The store runs the same plan to apply a step, to replay the log on
a refreshed source and to rebuild any earlier point, so what a kind writes is all
that is needed to get back to any state.

A plan changes the table in one of two ways:

- `select`: a SELECT over the table that yields the new table (row key included;
  the physical order of rows is free, every reader sorts by the key). The store
  builds the new table from it and keeps the old one as a snapshot, so undoing the
  step is a swap of two tables.
- `update`: statements that change the table in place (UPDATE, ALTER TABLE). When
  the kind can say how to take the change back cheaply it gives `inverse`; without
  one the store copies the table first as the snapshot.

`checks` are queries run before anything changes; any row they return refuses the
step (for example a cell whose old value is no longer what the page last saw).
Identifiers always go through `quote_ident`; values are always bound parameters.

Adding a kind is one decorated function in a module of this package, imported at
the bottom of this file:

    @register("trim_whitespace", label="Trim Whitespace")
    def trim_whitespace(table: Table, params: dict) -> Plan:
        column = table.require(params.get("column"))
        expr = f"trim({quote_ident(column)})"
        return Plan(select=table.select(replace={column: expr}),
                    params={"column": column},
                    sentence=f"Trimmed extra whitespace in '{column}'.")

Pass `replayable=False` for a kind whose result cannot be made again from its
parameters; the history then cannot rebuild across it and says so.
"""

# Each module registers its kinds.
from . import (  # noqa: F401
    cells,
    clean,
    columns,
    derived,
    encoded,
    flags,
    quick,
    rows,
    scales,
    segments,
    sheet_edits,
    text_fixes,
)
from .plan import HISTORY_STEPS as HISTORY_STEPS
from .plan import Builder as Builder
from .plan import Check as Check
from .plan import Column as Column
from .plan import Kind as Kind
from .plan import Plan as Plan
from .plan import Statement as Statement
from .plan import Table as Table
from .plan import get as get
from .plan import known as known
from .plan import label as label
from .plan import plural as plural
from .plan import register as register
from .rows import ROWS_FROM_ELSEWHERE as ROWS_FROM_ELSEWHERE

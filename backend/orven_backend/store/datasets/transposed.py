"""A table turned round, as a SELECT: the first column names each row (a variable),
every other column is a record. The result has one row per record, its first column
holding the record's name (the old column header) and one column per variable.

Only our own numbers (row keys, positions) are written into the SQL; the variables'
names become quoted identifiers. A variable whose every value reads as a number (and
none has a leading zero, as codes do) is a number column; the rest stay text."""

from __future__ import annotations

from typing import Any

from ...core.errors import Invalid
from ...core.reserved import refuse_internal
from .. import ROW_KEY, Store, quote_ident

KEY = quote_ident(ROW_KEY)
# At most this many rows (variables) are turned into columns.
MAX_VARIABLES = 5_000


def turn(store: Store, source: str, params: list[Any],
         have: list[tuple[str, str]]) -> tuple[str, list[tuple[str, str]], int]:
    """`source`: a keyed relation (a quoted table name or a parenthesised SELECT with
    `params`) with columns `have`. Returns the turned SELECT (same params), its columns
    and the next free row key. The SELECT is bare: wrap it to use it as a relation."""
    if len(have) < 2:
        raise Invalid("A table needs a name column and at least one other column to be "
                      "turned round.", code="cannot_transpose")
    first = quote_ident(have[0][0])
    records = [n for n, _ in have[1:]]
    variables = store.cursor().execute(
        f"SELECT {KEY}, CAST({first} AS VARCHAR) FROM {source} AS s ORDER BY {KEY} "
        f"LIMIT {MAX_VARIABLES + 1}", params).fetchall()
    if len(variables) > MAX_VARIABLES:
        raise Invalid(f"At most {MAX_VARIABLES:,} rows can be turned into columns; this "
                      "data has more.", code="too_many_variables")
    names = [v for _, v in variables]
    if any(n is None or not n.strip() for n in names):
        raise Invalid(f"Every row needs a name in '{have[0][0]}' to become a column; some "
                      "are blank.", code="blank_variable_name")
    refuse_internal(names)
    seen: set[str] = set()
    for n in names:
        # DuckDB matches column names without regard to case.
        if n.lower() in seen:
            raise Invalid(f"'{n}' names more than one row of '{have[0][0]}', so the rows "
                          "cannot become columns.", code="repeated_variable_name")
        seen.add(n.lower())
    cells = ", ".join(f"CAST({quote_ident(r)} AS VARCHAR)" for r in records)
    headers = ", ".join(f"alias({quote_ident(r)})" for r in records)
    long = (f"(SELECT {KEY} AS rk, unnest(generate_series(1, {len(records)})) AS pos, "
            f"unnest([{headers}]) AS rec, unnest([{cells}]) AS v FROM {source} AS s)")
    numeric = dict(store.cursor().execute(
        f"SELECT rk, bool_and(v IS NULL OR trim(v) = '' OR (TRY_CAST(v AS DOUBLE) IS NOT NULL "
        f"AND NOT regexp_matches(trim(v), '^[-+]?0[0-9]'))) "
        f"FROM {long} AS l GROUP BY rk", params).fetchall())
    items = [f"CAST(pos AS BIGINT) AS {KEY}", f"any_value(rec) AS {first}"]
    out: list[tuple[str, str]] = [(have[0][0], "VARCHAR")]
    for rk, name in variables:
        value = f"any_value(v) FILTER (WHERE rk = {int(rk)})"
        if numeric.get(rk):
            items.append(f"TRY_CAST(nullif(trim({value}), '') AS DOUBLE) AS {quote_ident(name)}")
            out.append((name, "DOUBLE"))
        else:
            items.append(f"{value} AS {quote_ident(name)}")
            out.append((name, "VARCHAR"))
    sql = f"SELECT {', '.join(items)} FROM {long} AS l GROUP BY pos"
    return sql, out, len(records) + 1

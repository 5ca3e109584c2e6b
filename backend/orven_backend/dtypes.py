"""What kind of values a column holds, told from its DuckDB type name.

The one place that reads a type name to decide whether a column holds numbers, dates,
yes/no values or text. Type names reach us from DuckDB's DESCRIBE (`DECIMAL(10,2)`,
`TIMESTAMP WITH TIME ZONE`, `ENUM('a', 'b')`, `INTEGER[]`), from files and from stored
descriptions that may use DuckDB's other spellings (`REAL`, `INT8`, `NUMERIC`,
`TIMESTAMPTZ`); every spelling DuckDB accepts for a type reads as that type here.

This module stands below every other one of ours and imports none of them (only the
standard library).
"""
from __future__ import annotations

from typing import Literal

Kind = Literal["number", "boolean", "date", "datetime", "time", "text", "other"]

# DuckDB's names for each type, each other spelling mapped to the name DESCRIBE shows.
_ALIASES = {
    "INT1": "TINYINT", "INT2": "SMALLINT", "SHORT": "SMALLINT", "INT4": "INTEGER",
    "INT": "INTEGER", "SIGNED": "INTEGER", "INT8": "BIGINT", "LONG": "BIGINT",
    "INT128": "HUGEINT", "UINT8": "UTINYINT", "UINT16": "USMALLINT", "UINT32": "UINTEGER",
    "UINT64": "UBIGINT", "UINT128": "UHUGEINT",
    "REAL": "FLOAT", "FLOAT4": "FLOAT", "FLOAT8": "DOUBLE", "NUMERIC": "DECIMAL",
    "BOOL": "BOOLEAN", "LOGICAL": "BOOLEAN",
    "DATETIME": "TIMESTAMP", "TIMESTAMPTZ": "TIMESTAMP WITH TIME ZONE",
    "TIMETZ": "TIME WITH TIME ZONE",
    "CHAR": "VARCHAR", "BPCHAR": "VARCHAR", "TEXT": "VARCHAR", "STRING": "VARCHAR",
    "NVARCHAR": "VARCHAR",
    "BYTEA": "BLOB", "BINARY": "BLOB", "VARBINARY": "BLOB", "BITSTRING": "BIT", "VARINT": "BIGNUM",
}

_WHOLE = frozenset({"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "HUGEINT",
                    "UTINYINT", "USMALLINT", "UINTEGER", "UBIGINT", "UHUGEINT"})
# Binary floating point: the only types that can hold NaN (and infinities).
_FLOAT = frozenset({"FLOAT", "DOUBLE"})
# Whole numbers wider than 64 bits, which numpy, pandas and Arrow's plain integers
# cannot hold.
_HUGE = frozenset({"HUGEINT", "UHUGEINT"})
# Whole numbers of 64 bits, beyond 2^53 of which a DOUBLE holds only some.
_WHOLE_64 = frozenset({"BIGINT", "UBIGINT"})
_DATETIME = frozenset({"TIMESTAMP", "TIMESTAMP WITH TIME ZONE", "TIMESTAMP_S",
                       "TIMESTAMP_MS", "TIMESTAMP_NS"})
_TIME = frozenset({"TIME", "TIME WITH TIME ZONE", "TIME_NS"})
# Values read as labels: free text, an ENUM's levels, ids and JSON documents.
_TEXT = frozenset({"VARCHAR", "ENUM", "UUID", "JSON"})


def base(dtype: str | None) -> str:
    """The type's name as DESCRIBE spells it, without its parameters: `DECIMAL(10,2)` is
    `DECIMAL`, `ENUM('a')` is `ENUM`, `real` is `FLOAT`, a list or array is `LIST`."""
    t = " ".join((dtype or "").upper().split())
    if t.endswith("]"):
        return "LIST"
    t = t.split("(", 1)[0].strip()
    return _ALIASES.get(t, t)


def is_whole(dtype: str | None) -> bool:
    """Whole numbers, signed or not, of any width."""
    return base(dtype) in _WHOLE


def is_float(dtype: str | None) -> bool:
    """Binary floating point (FLOAT, DOUBLE): the only numbers that can be NaN."""
    return base(dtype) in _FLOAT


def is_fractional(dtype: str | None) -> bool:
    """Numbers with a fractional part: floating point and DECIMAL."""
    return base(dtype) in _FLOAT or base(dtype) == "DECIMAL"


def is_huge(dtype: str | None) -> bool:
    """Whole numbers wider than 64 bits (HUGEINT, UHUGEINT)."""
    return base(dtype) in _HUGE


def is_whole_64(dtype: str | None) -> bool:
    """Whole numbers of 64 bits (BIGINT, UBIGINT), whose values a DOUBLE may not hold
    exactly; narrower ones it always does."""
    return base(dtype) in _WHOLE_64


def is_number(dtype: str | None) -> bool:
    """Any number: whole, floating point or DECIMAL. BOOLEAN is not one."""
    return is_whole(dtype) or is_fractional(dtype)


def is_boolean(dtype: str | None) -> bool:
    return base(dtype) == "BOOLEAN"


def is_date(dtype: str | None) -> bool:
    """A calendar day without a time (DATE)."""
    return base(dtype) == "DATE"


def is_datetime(dtype: str | None) -> bool:
    """A moment: any TIMESTAMP, with or without a time zone, at any precision."""
    return base(dtype) in _DATETIME


def is_time(dtype: str | None) -> bool:
    """A time of day without a date."""
    return base(dtype) in _TIME


def is_temporal(dtype: str | None, *, time_of_day: bool = False) -> bool:
    """A date or a moment; with `time_of_day`, also a time of day without a date (which
    has no place on a calendar, so most callers leave it out)."""
    return is_date(dtype) or is_datetime(dtype) or (time_of_day and is_time(dtype))


def is_varchar(dtype: str | None) -> bool:
    """Free text stored as VARCHAR, which can be edited in place (trimmed, recased,
    parsed), unlike an ENUM's fixed levels."""
    return base(dtype) == "VARCHAR"


def is_text(dtype: str | None) -> bool:
    """Values read as labels: VARCHAR, ENUM, UUID or JSON."""
    return base(dtype) in _TEXT


def kind(dtype: str | None) -> Kind:
    """The column's kind, as replies list it beside the type: number, boolean, date,
    datetime, time, text, or other (BLOB, BIT, INTERVAL, lists, structs, maps, unions,
    BIGNUM and anything unknown)."""
    if is_number(dtype):
        return "number"
    if is_boolean(dtype):
        return "boolean"
    if is_date(dtype):
        return "date"
    if is_datetime(dtype):
        return "datetime"
    if is_time(dtype):
        return "time"
    if is_text(dtype):
        return "text"
    return "other"

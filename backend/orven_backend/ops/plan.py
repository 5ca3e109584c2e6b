"""What every operation kind is made of (the table as it stands, the plan of SQL a
kind returns, its checks) and the registry of kinds. The package's docstring says
how a kind is written."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Callable, Sequence

from ..core.errors import DomainError, Invalid
from ..core.reserved import refuse_internal
from ..sql import ROW_KEY, quote_ident


@dataclass(frozen=True)
class Column:
    name: str
    dtype: str


@dataclass(frozen=True)
class Table:
    """What a kind may know of the table it changes."""

    name: str
    columns: tuple[Column, ...]
    next_key: int = 0

    @property
    def names(self) -> list[str]:
        return [c.name for c in self.columns]

    def dtype(self, name: str) -> str:
        for c in self.columns:
            if c.name == name:
                return c.dtype
        raise self._missing(name)

    def taken(self, name: str, besides: str | None = None) -> bool:
        """Whether another column already has the name `name` a new column is to take
        (DuckDB matches names without regard to case); one of our own names is refused."""
        refuse_internal([name])
        folded = name.lower()
        return any(c.name.lower() == folded and c.name != besides for c in self.columns)

    def require(self, name: Any) -> str:
        """The column's stored name; a name the table does not have is refused."""
        if not isinstance(name, str) or not name:
            raise Invalid("Name a column.", code="column_required")
        if name not in self.names:
            raise self._missing(name)
        return name

    @staticmethod
    def _missing(name: str) -> DomainError:
        return Invalid(f"This dataset has no column named '{name}'.", code="column_not_found",
                       detail={"column": name})

    @property
    def ref(self) -> str:
        return quote_ident(self.name)

    def select(self, *, replace: dict[str, str] | None = None,
               drop: Sequence[str] = (), rename: dict[str, str] | None = None,
               add: Sequence[tuple[str, str]] = (), where: str | None = None) -> str:
        """A SELECT of this table, row key first: columns replaced by an expression,
        dropped, renamed, or added at the end. The rows' physical order does not
        matter (readers order by the key), so no sort is spent on it."""
        replace, rename = replace or {}, rename or {}
        items = [quote_ident(ROW_KEY)]
        for name in self.names:
            if name in drop:
                continue
            expr = replace.get(name, quote_ident(name))
            items.append(f"{expr} AS {quote_ident(rename.get(name, name))}")
        items += [f"{expr} AS {quote_ident(name)}" for name, expr in add]
        sql = f"SELECT {', '.join(items)} FROM {self.ref}"
        return sql + f" WHERE {where}" if where else sql


@dataclass(frozen=True)
class Statement:
    sql: str
    params: tuple[Any, ...] = ()


@dataclass(frozen=True)
class Check:
    """A query that must return no rows; `refuse` turns the rows it did return into
    the error the caller sees."""

    sql: str
    params: tuple[Any, ...]
    refuse: Callable[[list[tuple[Any, ...]]], DomainError]


@dataclass
class Plan:
    sentence: str
    select: str | None = None
    # Values bound to the select's placeholders, in order.
    select_params: tuple[Any, ...] = ()
    update: list[Statement] = field(default_factory=list)
    inverse: list[Statement] | None = None
    checks: list[Check] = field(default_factory=list)
    # The parameters as recorded: the kind may settle defaults or add what replay needs.
    params: dict[str, Any] | None = None
    # Columns renamed by the step (old -> new), so their metadata moves with them.
    renames: dict[str, str] = field(default_factory=dict)
    # Row keys handed to new rows; the dataset's next free key moves past them.
    new_keys: int = 0
    # Set when the plan found nothing to change; the store then records nothing.
    no_change: bool = False
    # For a select that only removes rows: when it keeps every row it changed nothing,
    # and the store records nothing. The plan need not count first (a second pass).
    unchanged_when_rows_kept: bool = False


Builder = Callable[[Table, dict[str, Any]], Plan]


@dataclass(frozen=True)
class Kind:
    name: str
    label: str
    build: Builder
    replayable: bool = True
    why_not_replayable: str = ""


_KINDS: dict[str, Kind] = {}

# Steps the history itself records; they are not planned by a kind.
HISTORY_STEPS = {"import": "Import", "fork": "Saved as a copy", "reset": "Reset to original",
                 "restore": "Restore", "reshape": "Reshaped into a new dataset",
                 "merge": "Merged into a new dataset"}


def register(name: str, *, label: str, replayable: bool = True,
             why_not_replayable: str = "") -> Callable[[Builder], Builder]:
    def add(build: Builder) -> Builder:
        if name in _KINDS or name in HISTORY_STEPS:
            raise RuntimeError(f"operation kind {name} is registered twice")
        _KINDS[name] = Kind(name, label, build, replayable, why_not_replayable)
        return build
    return add


def get(name: str) -> Kind:
    kind = _KINDS.get(name)
    if kind is None:
        raise Invalid(f"Unknown operation '{name}'.", code="unknown_operation")
    return kind


def known() -> list[str]:
    return sorted(_KINDS)


def label(name: str) -> str:
    if name in HISTORY_STEPS:
        return HISTORY_STEPS[name]
    kind = _KINDS.get(name)
    return kind.label if kind else name.replace("_", " ").capitalize()


def plural(n: int, word: str) -> str:
    return f"{n} {word}" if n == 1 else f"{n} {word}s"

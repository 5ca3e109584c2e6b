"""Checks that count over every row of one table, several in one scan.

A check is written as a generator: it yields the aggregates it wants computed over the
rows (`Aggregates`), is sent their values as one tuple, and may ask again with what it
learnt; what it returns is its result. `together` runs several checks side by side, so
that each round's aggregates of all of them are one statement: an import's checks read
the new table once rather than once each. `answered` runs a check (or checks run
together) through a function that computes one select list over the rows.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Callable, Generator, TypeVar

T = TypeVar("T")

# A statement computes at most this many aggregates: a wide table's checks are split
# over several statements. Every thread keeps each aggregate's state and each filter's
# compiled pattern, so one statement of a thousand pattern matches held about a gigabyte
# and took three times as long as two of five hundred (measured on 500 text columns).
MOST_ITEMS = 512


@dataclass
class Aggregates:
    """Aggregate expressions over the rows, each with the values of its own `?`s."""

    items: list[str] = field(default_factory=list)
    params: list[list[Any]] = field(default_factory=list)

    def add(self, item: str, *params: Any) -> None:
        self.items.append(item)
        self.params.append(list(params))


Check = Generator[Aggregates, tuple[Any, ...], T]
# Computes the select list (with its parameters, in order) over the rows: its one row.
Run = Callable[[str, list[Any]], tuple[Any, ...]]


def together(checks: list[Check[Any]]) -> Check[list[Any]]:
    """The checks run side by side as one: each round asks what every check still
    running asks, and each is sent its own part of the answer. Returns their results,
    in order."""
    results: list[Any] = [None] * len(checks)
    asked: dict[int, Aggregates] = {}

    def advance(i: int, value: tuple[Any, ...] | None) -> None:
        try:
            asked[i] = checks[i].send(value)  # type: ignore[arg-type]
        except StopIteration as done:
            results[i] = done.value

    for i in range(len(checks)):
        advance(i, None)
    while asked:
        now = sorted(asked.items())
        asked.clear()
        both = Aggregates()
        for _, a in now:
            both.items += a.items
            both.params += a.params
        row = yield both
        at = 0
        for i, a in now:
            advance(i, tuple(row[at:at + len(a.items)]))
            at += len(a.items)
    return results


def answered(run: Run, check: Check[T]) -> T:
    """Runs `check`, computing each round's aggregates with `run` (a round that asks
    for none is answered with nothing, without a statement)."""
    try:
        asked = next(check)
        while True:
            asked = check.send(computed(run, asked))
    except StopIteration as done:
        return done.value


def computed(run: Run, asked: Aggregates) -> tuple[Any, ...]:
    """The values of `asked`, computed by `run` at most MOST_ITEMS at a time."""
    row: list[Any] = []
    for start in range(0, len(asked.items), MOST_ITEMS):
        items = asked.items[start:start + MOST_ITEMS]
        params = [p for ps in asked.params[start:start + MOST_ITEMS] for p in ps]
        row += list(run(", ".join(items), params))
    return tuple(row)


def over_rows(conn: Any, rows: str) -> Run:
    """Computing over `rows` (what follows FROM: a table's quoted name, with a sample
    clause or not) on `conn`."""
    def run(items: str, params: list[Any]) -> tuple[Any, ...]:
        return tuple(conn.execute(f"SELECT {items} FROM {rows}", params).fetchall()[0])
    return run

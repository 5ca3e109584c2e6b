"""Checking that a new order lists every item exactly once."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass, field


@dataclass
class OrderProblems:
    missing: list[str] = field(default_factory=list)
    extra: list[str] = field(default_factory=list)
    repeated: list[str] = field(default_factory=list)

    def __bool__(self) -> bool:
        return bool(self.missing or self.extra or self.repeated)

    def words(self, extra_word: str) -> str:
        """"leaves out 'a'; adds 'b'; repeats 'c'", with `extra_word` naming the extra ones."""
        parts = []
        if self.missing:
            parts.append("leaves out " + ", ".join(f"'{v}'" for v in self.missing))
        if self.extra:
            parts.append(f"{extra_word} " + ", ".join(f"'{v}'" for v in self.extra))
        if self.repeated:
            parts.append("repeats " + ", ".join(f"'{v}'" for v in self.repeated))
        return "; ".join(parts)


def order_problems(order: Sequence[str], expected: Sequence[str]) -> OrderProblems:
    """What keeps `order` from being a permutation of `expected`."""
    wanted = set(expected)
    given = set(order)
    return OrderProblems(missing=[v for v in expected if v not in given],
                         extra=[v for v in order if v not in wanted],
                         repeated=sorted({v for v in order if order.count(v) > 1}))

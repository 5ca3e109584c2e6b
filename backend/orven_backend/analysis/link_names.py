"""What column and file names say about a possible link: whether two column names
mean the same thing, whether a name reads as an identifier, and which of two files
with the same columns came first. Pure functions over names."""

from __future__ import annotations

import re
from typing import Sequence

_ID_WORDS = {"id", "ids", "key", "code", "no", "num", "number", "identifier", "uuid", "guid",
             "record", "participant", "subject", "patient", "respondent", "case", "pid", "sid",
             "uid", "mrn", "ssn", "serial", "ref", "reference"}
_EARLY = {"baseline": 0, "pre": 0, "before": 0, "first": 0, "initial": 0, "intake": 0,
          "start": 0, "t0": 0, "early": 0}
_LATE = {"followup": 1, "follow": 1, "post": 1, "after": 1, "second": 1, "final": 1, "endline": 1,
         "end": 1, "exit": 1, "late": 1, "t1": 1}


def normal(name: str) -> str:
    """A column name with case, spaces and punctuation set aside."""
    return re.sub(r"[^0-9a-z]", "", name.lower())


def tokens(name: str) -> list[str]:
    """The words of a name: split at punctuation, spaces, digits and camelCase."""
    spaced = re.sub(r"([a-z])([A-Z])", r"\1 \2", name)
    return [t for t in re.split(r"[^0-9a-z]+|(?<=[a-z])(?=[0-9])|(?<=[0-9])(?=[a-z])",
                                spaced.lower()) if t]


def is_identifier_vocab(name: str) -> bool:
    """Whether the name reads as an identifier ("id", "Patient ID", "record_no")."""
    return any(w in _ID_WORDS for w in tokens(name))


def same_meaning(a: str, b: str) -> bool:
    return normal(a) == normal(b) and normal(a) != ""


def wave_order(name_a: str, name_b: str) -> int | None:
    """-1 when `name_a` names the earlier wave, 1 when the later, None when the names
    do not tell (no differing number or before/after word at the same place)."""
    ta, tb = tokens(name_a), tokens(name_b)
    for x, y in zip(ta, tb, strict=False):
        if x == y:
            continue
        if x.isdigit() and y.isdigit() and int(x) != int(y):
            return -1 if int(x) < int(y) else 1
        rank_x = _EARLY.get(x, _LATE.get(x))
        rank_y = _EARLY.get(y, _LATE.get(y))
        if rank_x is not None and rank_y is not None and rank_x != rank_y:
            return -1 if rank_x < rank_y else 1
        return None
    return None


def unique_names(names: Sequence[str], taken: Sequence[str], suffix: str) -> list[str]:
    """`names` renamed where they clash (case aside) with `taken` or each other, by
    adding ` (<suffix>)` and then a number."""
    used = {n.lower() for n in taken}
    out: list[str] = []
    for name in names:
        candidate = name
        n = 1
        while candidate.lower() in used:
            candidate = f"{name} ({suffix})" if n == 1 else f"{name} ({suffix} {n})"
            n += 1
        used.add(candidate.lower())
        out.append(candidate)
    return out

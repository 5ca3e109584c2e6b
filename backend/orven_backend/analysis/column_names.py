"""Which column names need a person to say what they mean.

A name is split into words at "_", "-", ".", spaces and lower-to-upper case changes
("ageGrp" gives "age" and "Grp"). It looks like an abbreviation or a code when any
word of it:

1. joins letters and digits ("q12", "v3a", "x1"), as survey items and variables
   numbered by a codebook are;
2. has two or more letters and none of a, e, i, o, u ("grp", "hhsz", "yr");
3. is written in capitals, two to five letters, inside a name that is not written
   in capitals throughout, or is the whole name ("BMI", "SES", "income_HH").

The short words listed in PLAIN are clear as they stand and never count, and a name
of digits only is a position, not a code.
"""

from __future__ import annotations

import re

_WORD = re.compile(r"[A-Z]+(?![a-z])|[A-Z]?[a-z]+|\d+[A-Za-z]*|[A-Za-z]+\d+[A-Za-z\d]*")
_VOWELS = set("aeiou")
# Short words that are clear as they stand: ordinals, "id", and units of measure.
PLAIN = frozenset({"id", "no", "nr", "st", "nd", "rd", "th", "vs",
                   "mm", "cm", "km", "mg", "kg", "ml", "lb", "lbs", "ft", "sq"})


def words(name: str) -> list[str]:
    out: list[str] = []
    for part in re.split(r"[\s_.\-/]+", name.strip()):
        if not part:
            continue
        # A run of letters followed by digits ("Q12", "v3a") is one word.
        if re.fullmatch(r"[A-Za-z]+\d+[A-Za-z\d]*", part):
            out.append(part)
            continue
        out.extend(_WORD.findall(part))
    return out


def looks_coded(name: str) -> bool:
    parts = words(name)
    if not parts or all(p.isdigit() for p in parts):
        return False
    whole_caps = name.upper() == name
    for word in parts:
        lower = word.lower()
        if lower in PLAIN:
            continue
        letters = [c for c in lower if c.isalpha()]
        if letters and any(c.isdigit() for c in word):
            return True
        if len(letters) >= 2 and not _VOWELS & set(lower) and not word.isdigit():
            return True
        if word.isalpha() and word.isupper() and 2 <= len(word) <= 5 and (
                not whole_caps or len(parts) == 1):
            return True
    return False

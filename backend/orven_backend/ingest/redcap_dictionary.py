"""Reading a REDCap data dictionary (the CSV REDCap exports beside the data): each
field's label and its declared answer choices ("1, Yes | 0, No")."""

from __future__ import annotations

import csv
import html
import io
import re
from typing import Any, Sequence

MAX_BYTES = 20 * 1024 * 1024
_TAGS = re.compile(r"<[^>]*>")
_CHOICE_TYPES = {"radio", "dropdown", "checkbox"}


class NotADictionary(ValueError):
    pass


def _header(names: Sequence[str], *wanted: str) -> str | None:
    low = {n.strip().lower(): n for n in names}
    for w in wanted:
        if w in low:
            return low[w]
    return None


def _clean(text: str) -> str:
    return " ".join(html.unescape(_TAGS.sub(" ", text)).split())


def choices(text: str) -> dict[str, str]:
    """"1, Yes | 0, No" -> {"1": "Yes", "0": "No"}; pieces without a comma are skipped."""
    out: dict[str, str] = {}
    for piece in (text or "").split("|"):
        code, sep, label = piece.partition(",")
        if sep and code.strip() and label.strip():
            out[code.strip()] = _clean(label)
    return out


def parse(raw: bytes) -> list[dict[str, Any]]:
    """[{field, label, choices}] in file order; raises NotADictionary with the reason."""
    if len(raw) > MAX_BYTES:
        raise NotADictionary("That file is too large to be a data dictionary.")
    text = raw.decode("utf-8-sig", errors="replace")
    reader = csv.DictReader(io.StringIO(text))
    names = reader.fieldnames or []
    field = _header(names, "variable / field name", "variable / field name ", "field_name")
    label = _header(names, "field label", "field_label")
    if field is None or label is None:
        raise NotADictionary("This is not a REDCap data dictionary: it has no "
                             "'Variable / Field Name' and 'Field Label' columns.")
    kind = _header(names, "field type", "field_type")
    choice = _header(names, "choices, calculations, or slider labels",
                     "select_choices_or_calculations")
    out = []
    for row in reader:
        name = (row.get(field) or "").strip()
        if not name:
            continue
        ftype = (row.get(kind) or "").strip().lower() if kind else ""
        found = choices(row.get(choice) or "") if choice and ftype in _CHOICE_TYPES | {""} else {}
        if ftype == "yesno":
            found = {"1": "Yes", "0": "No"}
        elif ftype == "truefalse":
            found = {"1": "True", "0": "False"}
        out.append({"field": name, "label": _clean(row.get(label) or ""), "choices": found})
    return out

"""A dataset written as an SPSS (.sav) or Stata (.dta) file with its variable and value
labels. Where a label is longer than the format allows it is shortened, and the reply
lists each shortening so the page can tell the user."""

from __future__ import annotations

import re
import shutil
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from ...core.errors import Conflict
from .. import Store, columns, exports, tables

# The pyreadstat writers take a whole frame: a dataset larger than this is refused with
# a plain text (CSV export streams any size).
MAX_CELLS = 20_000_000


@dataclass(frozen=True)
class Format:
    ext: str
    title: str
    name_bytes: int
    name_rule: re.Pattern[str]
    variable_label_bytes: int
    value_label_bytes: int
    string_value_labels: bool


SAV = Format("sav", "SPSS (.sav)", 64, re.compile(r"^[A-Za-z@][A-Za-z0-9_.@#$]*$"), 256, 120, True)
DTA = Format("dta", "Stata (.dta)", 32, re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$"), 80, 32000, False)
FORMATS = {"sav": SAV, "dta": DTA}

_STATA_RESERVED = {"_all", "_b", "byte", "_coef", "_cons", "double", "float", "if", "in", "int",
                   "long", "_n", "_N", "_pi", "_pred", "_rc", "_skip", "strL", "using", "with"}


def shorten(text: str, limit_bytes: int) -> str:
    """The longest start of `text` that fits in `limit_bytes` of UTF-8, never cutting a
    character in half."""
    data = text.encode("utf-8")
    if len(data) <= limit_bytes:
        return text
    return data[:limit_bytes].decode("utf-8", errors="ignore")


def _reserved(name: str, fmt: Format) -> bool:
    return fmt is DTA and (name in _STATA_RESERVED or re.match(r"^str\d+$", name) is not None)


def variable_names(names: list[str], fmt: Format) -> dict[str, str]:
    """A name the format accepts for each column, unique without case."""
    chosen: dict[str, str] = {}
    taken: set[str] = set()
    for name in names:
        candidate = name
        if not fmt.name_rule.match(candidate) or len(candidate.encode()) > fmt.name_bytes \
                or _reserved(candidate, fmt):
            candidate = re.sub(r"[^A-Za-z0-9_]", "_", name)
            if not re.match(r"^[A-Za-z]", candidate) or _reserved(candidate, fmt):
                candidate = "v" + candidate
            candidate = candidate[:fmt.name_bytes]
        base, n = candidate, 1
        while candidate.lower() in taken:
            n += 1
            suffix = f"_{n}"
            candidate = base[:fmt.name_bytes - len(suffix)] + suffix
        taken.add(candidate.lower())
        chosen[name] = candidate
    return chosen


def _number(value: str) -> float | int | None:
    try:
        number = float(value)
    except ValueError:
        return None
    return int(number) if number.is_integer() else number


def write(store: Store, dataset: dict[str, Any], fmt: Format) -> tuple[Path, list[dict[str, Any]]]:
    """Writes the dataset under <data>/exports; answers the path and the notices."""
    # loads pandas and the statistics-file writer when such an export is first made
    import pandas as pd
    import pyreadstat

    cells = int(dataset["row_count"]) * int(dataset["col_count"])
    if cells > MAX_CELLS:
        raise Conflict(f"{dataset['display_name']} is too large to write as {fmt.title} here "
                       f"({cells:,} cells; at most {MAX_CELLS:,}). Export it as CSV instead.",
                       code="export_too_large")
    metas = columns.list_columns(store, dataset["id"])
    names = [m["column_name"] for m in metas]
    renamed = variable_names(names, fmt)
    frame = tables.relation(store, dataset).df()
    notices: list[dict[str, Any]] = []
    column_labels: list[str | None] = []
    for m in metas:
        name = m["column_name"]
        label = m["description"] or (m["display_name"] if m["display_name"] != name else None)
        if label is None and renamed[name] != name:
            label = name
        if label is not None and shorten(label, fmt.variable_label_bytes) != label:
            notices.append({"column": m["display_name"] or name, "kind": "variable_label",
                            "limit_bytes": fmt.variable_label_bytes})
            label = shorten(label, fmt.variable_label_bytes)
        column_labels.append(label)
        series = frame[name]
        if pd.api.types.is_bool_dtype(series):
            frame[name] = series.astype("Int8")
    value_labels: dict[str, dict[Any, str]] = {}
    shown = {m["column_name"]: m["display_name"] for m in metas}
    for row in store.rows("SELECT column_name, value, label FROM value_labels WHERE dataset_id = ? "
                          "ORDER BY column_name, value", [dataset["id"]]):
        name = row["column_name"]
        if name not in renamed:
            continue
        numeric = pd.api.types.is_numeric_dtype(frame[name])
        key: Any = _number(row["value"]) if numeric else row["value"]
        if key is None or (not numeric and not fmt.string_value_labels) \
                or (fmt is DTA and not isinstance(key, int)):
            continue
        label = row["label"]
        if shorten(label, fmt.value_label_bytes) != label:
            notices.append({"column": shown.get(name) or name, "kind": "value_label",
                            "value": row["value"], "limit_bytes": fmt.value_label_bytes})
            label = shorten(label, fmt.value_label_bytes)
        value_labels.setdefault(renamed[name], {})[key] = label
    frame = frame.rename(columns=renamed)
    path = exports.export_path(store, f"{exports.download_stem(dataset['display_name'])}.{fmt.ext}")
    writer = pyreadstat.write_sav if fmt is SAV else pyreadstat.write_dta
    try:
        writer(frame, str(path), column_labels=column_labels,
               variable_value_labels=value_labels or None)
    except BaseException:
        shutil.rmtree(path.parent, ignore_errors=True)
        raise
    return path, _by_column(notices)


def _by_column(notices: list[dict[str, Any]]) -> list[dict[str, Any]]:
    """One notice per column, listing every label of it that was shortened."""
    grouped: dict[str, dict[str, Any]] = {}
    for n in notices:
        entry = grouped.setdefault(n["column"], {"column": n["column"], "kind": "label_shortened",
                                                 "labels": []})
        entry["labels"].append({k: v for k, v in n.items() if k != "column"})
    return list(grouped.values())

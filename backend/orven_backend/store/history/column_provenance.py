"""Where a column came from: the steps of the operation log that touched it, under
any name it had, and for a calculated column the formula it was made by; and which
columns the log made from which (directly or through another made column)."""

from __future__ import annotations

import re
from typing import Any, Mapping

from ...analysis.column_formula import columns_read
from ...core.errors import Invalid
from .. import Store, columns, history


def _mentions(value: Any, names: set[str]) -> bool:
    """Whether a step's parameters name one of `names` (as a value or a key)."""
    if isinstance(value, str):
        return value in names
    if isinstance(value, dict):
        return any(k in names or _mentions(v, names) for k, v in value.items())
    if isinstance(value, (list, tuple)):
        return any(_mentions(v, names) for v in value)
    return False


def _reads(params: Mapping[str, Any], names: set[str]) -> bool:
    """Whether a step's formula reads one of `names`."""
    text = params.get("expression")
    if not isinstance(text, str):
        return False
    folded = {n.casefold() for n in names}
    return any(c.casefold() in folded for c in columns_read(text))


def derived_from(store: Store, dataset_id: str, target: str) -> tuple[set[str], bool]:
    """Columns the operation log made from the target (directly or through another
    such column), and whether the log could be read."""
    try:
        steps = [e for e in history.timeline(store, dataset_id)
                 if not e["undone"] and not e["is_base"]]
    except Exception:      # a dataset without a readable log: lineage is unchecked
        return set(), False
    sources, made_from = {target}, set()
    for e in steps:
        params = dict(e.get("params") or {})
        made = params.pop("new_column", None) or params.pop("new_col_name", None)
        if not isinstance(made, str) or made == target:
            continue
        if _mentions(params, sources) or _reads(params, sources):
            made_from.add(made)
            sources.add(made)
    return made_from, True


def made_from(store: Store, dataset_id: str, names: set[str]) -> dict[str, set[str]]:
    """For each column the operation log made, the columns of `names` it was made from,
    directly or through another made column. An unreadable log answers nothing."""
    try:
        steps = [e for e in history.timeline(store, dataset_id)
                 if not e["undone"] and not e["is_base"]]
    except Exception:      # a dataset without a readable log: lineage is unchecked
        return {}
    out: dict[str, set[str]] = {}
    for e in steps:
        params = dict(e.get("params") or {})
        made = params.pop("new_column", None) or params.pop("new_col_name", None)
        if not isinstance(made, str):
            continue
        expression = params.get("expression")
        read = ({c.casefold() for c in columns_read(expression)}
                if isinstance(expression, str) else set())
        direct = {n for n in names | set(out)
                  if n != made and (n.casefold() in read or _mentions(params, {n}))}
        found = set(direct)
        for n in direct:
            found |= out.get(n, set())
        out[made] = out.get(made, set()) | found
    return out


_WORDS = (("**", " to the power of "), ("*", " times "), ("/", " divided by "),
          ("+", " plus "), ("-", " minus "), (">=", " at least "), ("<=", " at most "),
          ("!=", " not equal to "), ("<>", " not equal to "), ("=", " equals "),
          (">", " greater than "), ("<", " less than "))


def formula_words(expression: str) -> str:
    """An expression read out: operators as words, quotes around names dropped."""
    tokens = re.findall(r'"(?:[^"]|"")*"|\*\*|>=|<=|!=|<>|[-+*/=<>()]|[^\s\-+*/=<>()"]+',
                        expression)
    words = dict(_WORDS)
    out = []
    for t in tokens:
        if t in words:
            out.append(words[t].strip())
        elif t.startswith('"'):
            out.append(t[1:-1].replace('""', '"'))
        else:
            out.append(t)
    return re.sub(r"\(\s+", "(", re.sub(r"\s+\)", ")", " ".join(out)))


def provenance(store: Store, dataset_id: str, column: str) -> dict[str, Any]:
    meta = {c["column_name"]: c for c in columns.list_columns(store, dataset_id)}
    if column not in meta:
        raise Invalid(f"This dataset has no column named '{column}'.", code="column_not_found",
                      detail={"column": column})
    live = [e for e in history.timeline(store, dataset_id)
            if not e["undone"] and not e["is_base"]]
    # Walk back from the newest step, so a rename adds the name the column had before.
    names = {column}
    touching: list[dict[str, Any]] = []
    expression: str | None = None
    for e in reversed(live):
        params = e["params"] or {}
        if not _mentions(params, names):
            continue
        touching.append(e)
        if params.get("old_name") and params.get("new_name") in names:
            names.add(params["old_name"])
        made = params.get("new_column") or params.get("column")
        if expression is None and isinstance(params.get("expression"), str) and made in names:
            expression = params["expression"]
    touching.reverse()
    return {
        "column": column,
        "entries": [{"sentence": e["sentence"], "op": e["op"], "op_id": e["op_id"],
                     "applied_at": e["applied_at"], "actor_label": e["actor_label"]}
                    for e in touching],
        "classification": meta[column]["classification"],
        "expression": expression,
        "formula_words": formula_words(expression) if expression else None,
    }

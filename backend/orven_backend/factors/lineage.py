"""Which columns would give a model of an outcome the answer: the columns the operation
log made from the outcome, the ones the outcome was made from, the outcome's own
number-coded copy, any number column that moves in step with the outcome, and any
number column whose ranges settle the outcome's values on their own."""

from __future__ import annotations

from typing import Any, Mapping

from ..core.conditions import kind_of
from ..core.errors import Invalid
from ..ops.encoded import SUFFIX
from ..store import Store, history
from ..store.history.column_provenance import derived_from, made_from
from ..store.models import model_inputs
from ..store.tables import table_columns

# A correlation this close to 1 in size means the column restates the outcome.
IN_STEP_R = 0.9999


def _log_readable(store: Store, dataset_id: str) -> bool:
    """Whether the dataset has an operation log to read at all."""
    try:
        return bool(history.timeline(store, dataset_id))
    except Exception:      # an unreadable log: nothing can be said about lineage
        return False


def lineage(store: Store, dataset: Mapping[str, Any], target: str) -> dict[str, Any]:
    """The columns to leave out of a model of `target`, each with its reason
    (`twin_of_outcome`, `built_from_outcome` or `source_of_outcome`), and whether the
    operation log could not be checked."""
    every = table_columns(store, dataset["table_name"])
    if target not in every:
        raise Invalid(f"This dataset has no column named '{target}'.", code="column_not_found")
    reasons: dict[str, str] = {}
    twin = f"{target}{SUFFIX}"
    if twin in every:
        reasons[twin] = "twin_of_outcome"
    built, readable = derived_from(store, dataset["id"], target)
    readable = readable and _log_readable(store, dataset["id"])
    for name in sorted(built):
        if name in every:
            reasons.setdefault(name, "built_from_outcome")
    sources = made_from(store, dataset["id"], set(every)).get(target, set())
    for name in sorted(sources):
        if name in every and name != target:
            reasons.setdefault(name, "source_of_outcome")
    # A text outcome is compared through its number-coded copy, when there is one.
    if kind_of(every[target]) in ("number", "boolean"):
        basis, why = target, "built_from_outcome"
    elif twin in every and kind_of(every[twin]) in ("number", "boolean"):
        basis, why = twin, "twin_of_outcome"
    else:
        basis, why = None, ""
    if basis is not None:
        numbers = [c for c, t in every.items()
                   if c not in (target, basis) and c not in reasons and kind_of(t) == "number"]
        for name in model_inputs.in_step_with(store, dict(dataset), basis, numbers, IN_STEP_R):
            reasons[name] = why
    # A column that splits the rows into the outcome's values with no exception gives
    # the model the answer whatever its history: affairs > 0 is had_affair.
    numbers = [c for c, t in every.items()
               if c != target and c not in reasons and kind_of(t) == "number"]
    settled = model_inputs.settling(store, dict(dataset), target, numbers)
    for name in settled:
        reasons[name] = "settles_outcome"
    return {"target_column": target,
            "left_out_derived": [{"name": n, "reason": r, **({"ranges": _ranges(settled[n])}
                                                             if n in settled else {})}
                                 for n, r in reasons.items()],
            "lineage_unchecked": not readable}


def _ranges(found: list[tuple[Any, float, float]]) -> list[dict[str, Any]]:
    """Each outcome value with the range of the column that goes with it."""
    return [{"outcome": v if isinstance(v, (str, int, float, bool)) or v is None else str(v),
             "low": lo, "high": hi} for v, lo, hi in found]

"""A dataset's data agreement: the terms its data came with (which later hide small
groups) and the column holding each row's survey weight. Kept as one small JSON
record per dataset among the key-value settings."""

from __future__ import annotations

import math
import re
from datetime import date
from typing import Any, Mapping

from ...core.conditions import kind_of
from ...core.errors import Invalid
from .. import Store
from ..settings import kv
from ..tables import table_columns

AGREEMENT_TYPES = ("dua", "irb", "sponsor", "internal_policy", "none")
_FLAGS = ("no_third_party_processing", "no_cloud_storage", "approved_personnel_only",
          "require_aggregation")
_TEXTS = ("identifier", "notes")
_DATES = ("destruction_date", "expiry_date")
_ISO_DATE = re.compile(r"\d{4}-\d{2}-\d{2}")
FIELDS = ("agreement_type", *_TEXTS, *_FLAGS, "small_cell_threshold", "weight_column", *_DATES)


def _key(dataset_id: str) -> str:
    return f"agreement:{dataset_id}"


def _blank() -> dict[str, Any]:
    record: dict[str, Any] = {name: None for name in FIELDS}
    record.update({flag: False for flag in _FLAGS})
    return record


def get(store: Store, dataset_id: str) -> dict[str, Any] | None:
    """The stored agreement, or None when none was ever recorded."""
    stored = kv.get(store, _key(dataset_id))
    if stored is None:
        return None
    return {**_blank(), **stored}


def shown(store: Store, dataset_id: str) -> dict[str, Any] | None:
    """The agreement as the page shows it: `carried_from_refresh` when it was last saved
    before the dataset's rows were last replaced by reading its file again, so it has
    not been looked at against the new rows."""
    found = get(store, dataset_id)
    if found is None:
        return None
    # the operation log loads when first used, not at start
    from ..stats.stats_log import last_refresh

    refreshed = last_refresh(store, dataset_id)
    saved = kv.updated_at(store, _key(dataset_id))
    found["carried_from_refresh"] = bool(refreshed and saved and saved < refreshed)
    return found


def _checked(store: Store, dataset: Mapping[str, Any], name: str, value: Any) -> Any:
    if value is None:
        if name in _FLAGS:
            raise Invalid(f"{name} must be true or false.", code="invalid_agreement")
        return None
    if name == "agreement_type":
        if value not in AGREEMENT_TYPES:
            raise Invalid(f"agreement_type must be one of {', '.join(AGREEMENT_TYPES)}.",
                          code="invalid_agreement")
        return value
    if name in _FLAGS:
        if not isinstance(value, bool):
            raise Invalid(f"{name} must be true or false.", code="invalid_agreement")
        return value
    if name in _TEXTS:
        if not isinstance(value, str):
            raise Invalid(f"{name} must be text.", code="invalid_agreement")
        return value
    if name == "small_cell_threshold":
        if (isinstance(value, bool) or not isinstance(value, (int, float))
                or not math.isfinite(value) or value < 1 or value != int(value)):
            raise Invalid("small_cell_threshold must be a whole number of 1 or more.",
                          code="invalid_agreement")
        return int(value)
    if name in _DATES:
        if isinstance(value, str) and _ISO_DATE.fullmatch(value):
            try:
                return date.fromisoformat(value).isoformat()
            except ValueError:
                pass
        raise Invalid(f"{name} must be a real date written YYYY-MM-DD.", code="invalid_agreement")
    # The weight column: one of the dataset's own columns, holding numbers.
    dtype = table_columns(store, dataset["table_name"]).get(value) if isinstance(value, str) else None
    if dtype is None:
        raise Invalid(f"This dataset has no column named {value!r} to weight by.",
                      code="unknown_column")
    if kind_of(dtype) != "number":
        raise Invalid(f"The column {value!r} does not hold numbers, so it cannot be a "
                      "survey weight.", code="invalid_weight")
    return value


def update(store: Store, dataset: Mapping[str, Any], changes: Any) -> dict[str, Any]:
    """Applies the changed fields to the dataset's agreement (making one when there is
    none). Every field is checked before anything is stored, so a refused change
    leaves the agreement as it was."""
    if not isinstance(changes, dict):
        raise Invalid("Send the changed agreement fields as an object.", code="invalid_agreement")
    unknown = sorted(set(changes) - set(FIELDS))
    if unknown:
        raise Invalid(f"An agreement has no field {', '.join(unknown)}; the fields are "
                      f"{', '.join(FIELDS)}.", code="invalid_agreement")
    checked = {name: _checked(store, dataset, name, value) for name, value in changes.items()}
    current = get(store, dataset["id"]) or _blank()
    record = {name: current[name] for name in FIELDS}
    record.update(checked)
    kv.put(store, _key(dataset["id"]), record)
    result = get(store, dataset["id"])
    assert result is not None
    return result


DEFAULT_THRESHOLD = 10


def delete(store: Store, dataset_id: str) -> None:
    kv.delete(store, _key(dataset_id))


def effective_threshold(store: Store, dataset_id: str) -> dict[str, Any]:
    """Whether small groups are hidden for the dataset and below which size."""
    found = get(store, dataset_id)
    active = bool(found and found["require_aggregation"])
    threshold = (found or {}).get("small_cell_threshold") or DEFAULT_THRESHOLD
    return {"suppression_active": active, "threshold": threshold if active else None,
            "default_threshold": DEFAULT_THRESHOLD}


def _prompt_key(dataset_id: str) -> str:
    return f"agreement_prompt_dismissed:{dataset_id}"


def prompt_status(store: Store, dataset_id: str, flagged: int | None) -> dict[str, Any]:
    """The prompt shows once columns that could identify a person were found, no
    agreement is recorded and the user has not dismissed it. `flagged` is None while
    the dataset has not been scanned for such columns."""
    dismissed = bool(kv.get(store, _prompt_key(dataset_id), False))
    show = bool(flagged) and get(store, dataset_id) is None and not dismissed
    return {"show": show, "columns_flagged": flagged or 0, "scanned": flagged is not None,
            "dismissed": dismissed}


def dismiss_prompt(store: Store, dataset_id: str) -> None:
    kv.put(store, _prompt_key(dataset_id), True)

ROWS_REFUSED_TEXT = ("Downloading rows is turned off for this dataset, because its data agreement "
                     "requires aggregated results.")


def rows_refusal(store: Store, dataset_id: str) -> str | None:
    """Why rows of the dataset may not leave ORVEN, or None: its agreement requires
    aggregated results."""
    return refusal_of(get(store, dataset_id))


def refusal_of(agreement: Mapping[str, Any] | None) -> str | None:
    """`rows_refusal` of an agreement already read (None: none was recorded)."""
    return ROWS_REFUSED_TEXT if agreement and agreement.get("require_aggregation") else None


def small_cell_threshold(store: Store, dataset_id: str) -> int | None:
    """Groups with fewer rows than this are withheld from what leaves ORVEN; None when the
    dataset's agreement sets no threshold."""
    return threshold_of(get(store, dataset_id))


def threshold_of(agreement: Mapping[str, Any] | None) -> int | None:
    """`small_cell_threshold` of an agreement already read (None: none was recorded)."""
    value = agreement.get("small_cell_threshold") if agreement else None
    return int(value) if value else None


def raise_to_parent(store: Store, dataset: Mapping[str, Any]) -> bool:
    """A saved copy is bound by at least the terms of the dataset it was made from:
    each constraint the parent sets is set on the copy too, and the copy's minimum
    group size is no smaller than the parent's. Answers whether anything was raised."""
    parent_id = dataset.get("derived_from")
    parent = get(store, parent_id) if parent_id else None
    mine = get(store, dataset["id"])
    if parent is None or mine is None:
        return False
    raised: dict[str, Any] = {flag: True for flag in _FLAGS if parent[flag] and not mine[flag]}
    floor = parent["small_cell_threshold"]
    if floor and (mine["small_cell_threshold"] or 0) < floor and \
            (parent["require_aggregation"] or mine["require_aggregation"]):
        raised["small_cell_threshold"] = floor
    if not raised:
        return False
    record = {name: mine[name] for name in FIELDS}
    record.update(raised)
    kv.put(store, _key(dataset["id"]), record)
    return True

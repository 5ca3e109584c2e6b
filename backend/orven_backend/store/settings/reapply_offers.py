"""The user's answer to the offer, made after a refresh from the file, to re-apply the
cleaning steps recorded before it: one per dataset, for its latest refresh."""

from __future__ import annotations

from datetime import datetime, timezone
from typing import Any

from .. import Store
from . import kv

_PREFIX = "recipe.reapply."


def answer(store: Store, dataset_id: str, refresh_op_id: str) -> dict[str, Any] | None:
    """How the offer for that refresh was answered ({how, steps_offered, at}), or None."""
    found = kv.get(store, _PREFIX + dataset_id)
    if isinstance(found, dict) and found.get("refresh_op_id") == refresh_op_id:
        return found
    return None


def mark(store: Store, dataset_id: str, refresh_op_id: str, how: str, steps_offered: int) -> None:
    """`how`: "applied" or "declined"."""
    kv.put(store, _PREFIX + dataset_id, {"refresh_op_id": refresh_op_id, "how": how,
                                         "steps_offered": steps_offered,
                                         "at": datetime.now(timezone.utc).isoformat()})

"""A dataset's cleaning steps as a recipe that other data (or its own rows read again
from the file) can be given: the steps in effect, each with its parameters, and those
that cannot be carried over with why. Read from the operation log alone."""

from __future__ import annotations

from typing import Any

from ... import ops
from ...core.errors import Invalid
from .. import Store
from . import timeline

# Steps that put a file's rows in place of the dataset's: the steps recorded before one
# acted on rows that are gone.
ROW_REPLACING = ("refresh_from_file", "sheet_reimport")


def last_refresh(store: Store, dataset_id: str) -> dict[str, Any] | None:
    """The latest refresh from the file still in effect (not undone), or None."""
    live = [e for e in timeline(store, dataset_id)
            if e["op"] == "refresh_from_file" and not e["undone"]]
    return live[-1] if live else None


def recipe(store: Store, dataset_id: str, *, before_op_id: str | None = None) -> dict[str, Any]:
    """The steps in effect since the import, as {op, params, sentence}, oldest first;
    steps that cannot be carried to other data are listed in `data_omitted` with why.

    With `before_op_id` (a step that replaced the rows from the file), only the steps
    that acted on the rows it replaced: those recorded before it and after the rows
    were last replaced before that."""
    steps = [e for e in timeline(store, dataset_id) if not e["undone"] and not e["is_base"]]
    if before_op_id is not None:
        at = next((i for i, e in enumerate(steps) if e["op_id"] == before_op_id), None)
        if at is None:
            raise Invalid("That step is not in effect on this dataset.", code="unknown_step")
        steps = steps[:at]
        start = max((i + 1 for i, e in enumerate(steps) if e["op"] in ROW_REPLACING), default=0)
        steps = steps[start:]
    kept: list[dict[str, Any]] = []
    omitted: list[dict[str, Any]] = []
    for e in steps:
        if e["op"] in ("restore", "reset"):
            omitted.append({"label": e["sentence"] or e["label"],
                            "reason": "It went back to an earlier point of this dataset."})
            continue
        kind = ops.get(e["op"])
        if not kind.replayable:
            omitted.append({"label": e["sentence"] or e["label"],
                            "reason": kind.why_not_replayable or "It cannot be replayed."})
            continue
        if kind.name in ops.ROWS_FROM_ELSEWHERE:
            omitted.append({"label": e["sentence"] or e["label"],
                            "reason": "It brought in rows from outside this data, which other "
                                      "data does not hold."})
            continue
        kept.append({"op": e["op"], "params": e["params"], "sentence": e["sentence"]})
    return {"steps": kept, "data_omitted": omitted}

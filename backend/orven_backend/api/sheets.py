"""/sheets: changes made from the Sheets grid, sent as a list of ops.

Each op kind the grid may send turns into one step of the operation log; the list is
applied all or none as one change. A kind is one function under `@sheet_op(name)`
that receives the dataset and the op as sent and returns the log step ({op,
params}); `stale_code` names the error a refusal for an old `data_version` carries.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Callable

from pydantic import Field, StrictBool

from ..core.errors import Conflict, Invalid
from ..ops.cell_values import DoesNotFit, convert, convert_or_keep
from ..ops.sheet_edits import find_options, recode_options
from ..runtime.replies import Envelope, ok
from ..store import Store, datasets, history
from ..store.datasets import sheets as sheet_store
from ..store.health import flags
from ._models import ApiModel, JsonValue
from ._routing import family_router
from .deps import StoreDep, TermsAccepted
from .replies import sheets as reply

router = family_router(prefix="/sheets", tags=["sheets"])
work = family_router(prefix="/sheets", tags=["sheets"], dependencies=[TermsAccepted])

# A kind's step may carry `dropped` (helper-column cells left out); None means the op
# found nothing to change.
ToStep = Callable[[Store, dict[str, Any], dict[str, Any]], dict[str, Any] | None]


@dataclass(frozen=True)
class SheetOp:
    name: str
    to_step: ToStep
    stale_code: str


SHEET_OPS: dict[str, SheetOp] = {}


def sheet_op(name: str, *, stale_code: str = "stale_version") -> Callable[[ToStep], ToStep]:
    def add(fn: ToStep) -> ToStep:
        SHEET_OPS[name] = SheetOp(name, fn, stale_code)
        return fn
    return add


@sheet_op("dismiss_flag", stale_code="flag_dismiss_stale")
def _dismiss_flag(store: Store, dataset: dict[str, Any], op: dict[str, Any]) -> dict[str, Any]:
    return flags.dismiss_step(store, dataset, op)


# Ops that place values by row position: sent with the data version the page read,
# and refused when the table changed since.
POSITIONAL = {"add_computed_column", "paste_block", "fill_down"}
STALE_TEXT = ("This dataset changed since it was loaded, so Sheets is refusing to overwrite it. "
              "Reload the sheet and try again.")
HELPER_TEXT = ("ORVEN writes this column from another one, so edits to it are not kept; change "
               "the column it comes from instead.")


def _cell_refusal(column: str, row_key: Any, exc: DoesNotFit) -> Invalid:
    row = f"row {row_key + 1}" if isinstance(row_key, int) else "a row"
    return Invalid(f"'{column}' {exc}, so the cell in {row} was not saved.", code="invalid_value",
                   detail={"column": column, "row_key": row_key, "reason": str(exc)})


def _table(store: Store, dataset: dict[str, Any]):
    return sheet_store.table_info(store, dataset)


def _helpers(store: Store, dataset: dict[str, Any]) -> list[str]:
    return sheet_store.helper_columns(store, dataset["id"])


@sheet_op("edit_cells")
def _edit_cells(store: Store, dataset: dict[str, Any], op: dict[str, Any]) -> dict[str, Any] | None:
    cells = op.get("cells")
    if not isinstance(cells, list) or not cells:
        raise Invalid("Give the cells to change.", code="cells_required")
    table, helpers = _table(store, dataset), _helpers(store, dataset)
    kept, dropped = [], []
    for cell in cells:
        if not isinstance(cell, dict):
            raise Invalid("Each cell needs row_key, col, old and new.", code="invalid_cell")
        column = table.require(cell.get("col"))
        if column in helpers:
            dropped.append({"row_key": cell.get("row_key"), "col": column})
            continue
        dtype = table.dtype(column)
        try:
            new = convert(cell.get("new"), dtype)
        except DoesNotFit as exc:
            raise _cell_refusal(column, cell.get("row_key"), exc) from exc
        kept.append({"row_key": cell.get("row_key"), "col": column,
                     "old": convert_or_keep(cell.get("old"), dtype), "new": new})
    step = {"op": "edit_cells", "params": {"cells": kept}} if kept else None
    return {"step": step, "dropped": dropped}


@sheet_op("add_computed_column")
def _add_computed_column(store: Store, dataset: dict[str, Any], op: dict[str, Any]) -> dict[str, Any]:
    params = {k: op.get(k) for k in ("name", "formula", "columns", "values")}
    return {"op": "add_computed_column", "params": params}


def _key(value: Any, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise Invalid(f"{what} must be a whole number from 0.", code="invalid_operation")
    return value


@sheet_op("paste_block")
def _paste_block(store: Store, dataset: dict[str, Any], op: dict[str, Any]) -> dict[str, Any] | None:
    anchor = op.get("anchor")
    if not isinstance(anchor, dict):
        raise Invalid("Say where the paste starts.", code="invalid_operation")
    start = _key(anchor.get("row_key"), "The anchor's row_key")
    table, helpers = _table(store, dataset), _helpers(store, dataset)
    columns, rows = op.get("columns"), op.get("rows")
    if not isinstance(columns, list) or not isinstance(rows, list) or not rows \
            or not all(isinstance(r, list) for r in rows) or not any(rows):
        raise Invalid("Nothing to paste.", code="nothing_to_paste")
    if not columns:
        columns = [table.require(anchor.get("col"))]
    targets = [table.require(c) for c in columns]
    width = max(len(r) for r in rows)
    if width > len(targets):
        raise Invalid("The pasted block runs past the last column.", code="paste_too_wide")
    block: list[list[str | None]] = []
    for i, row in enumerate(rows):
        out: list[str | None] = []
        for j, value in enumerate(row):
            try:
                out.append(convert(value, table.dtype(targets[j])))
            except DoesNotFit as exc:
                raise _cell_refusal(targets[j], start + i, exc) from exc
        block.append(out)
    dropped = [{"row_key": start + i, "col": targets[j]}
               for i, row in enumerate(rows) for j in range(len(row)) if targets[j] in helpers]
    if dropped:
        keep = [j for j, t in enumerate(targets) if t not in helpers]
        if not keep:
            return {"step": None, "dropped": dropped}
        # Helper columns leave a gap: the block is split into the columns kept, in order.
        targets = [targets[j] for j in keep]
        block = [[row[j] if j < len(row) else None for j in keep] for row in block]
    return {"step": {"op": "paste_block", "params": {"anchor_key": start, "columns": targets,
                                                     "rows": block}},
            "dropped": dropped}


@sheet_op("fill_down")
def _fill_down(store: Store, dataset: dict[str, Any], op: dict[str, Any]) -> dict[str, Any] | None:
    table = _table(store, dataset)
    column = table.require(op.get("col"))
    if column in _helpers(store, dataset):
        return {"step": None, "dropped": [{"row_key": op.get("from_row"), "col": column}]}
    params = {k: op.get(k) for k in ("from_row", "to_row", "mode", "source_from_row")}
    return {"op": "fill_down", "params": {"col": column, **params}}


@sheet_op("find_replace")
def _find_replace(store: Store, dataset: dict[str, Any], op: dict[str, Any]) -> dict[str, Any] | None:
    find, replace, match_case, whole = find_options(op)
    names = _find_columns(store, dataset, op.get("col"))
    counts = sheet_store.find_counts(store, dataset, names, find, replace, match_case, whole)
    if not counts:
        return None
    return {"op": "find_replace", "params": {"columns": sorted(counts), "find": find,
                                             "replace": replace, "match_case": match_case,
                                             "whole_cell": whole}}


def _find_columns(store: Store, dataset: dict[str, Any], col: Any) -> list[str]:
    table, helpers = _table(store, dataset), _helpers(store, dataset)
    if col is None:
        return sheet_store.text_columns(table, helpers)
    column = table.require(col)
    if column not in sheet_store.text_columns(table, helpers):
        raise Invalid(f"'{column}' does not hold text, so there is nothing to find and replace "
                      "in it.", code="not_a_text_column")
    return [column]


@sheet_op("recode")
def _recode(store: Store, dataset: dict[str, Any], op: dict[str, Any]) -> dict[str, Any] | None:
    table = _table(store, dataset)
    column = table.require(op.get("col"))
    mapping = op.get("mapping")
    if not isinstance(mapping, dict):
        raise Invalid("Give the mapping as value: new value.", code="invalid_operation")
    dtype = table.dtype(column)
    pairs: list[list[Any]] = []
    for old, new in mapping.items():
        try:
            before = convert(old, dtype)
            after = convert(new, dtype)
        except DoesNotFit as exc:
            raise Invalid(f"'{column}' {exc}, so the recode was not saved.", code="invalid_value",
                          detail={"column": column}) from exc
        if before is not None:
            pairs.append([before, after])
    unmatched = op.get("unmatched", "keep")
    params = {"col": column, "mapping": pairs, "unmatched": unmatched}
    column, pairs, unmatched = recode_options(table, params)
    if column in _helpers(store, dataset):
        return {"step": None, "dropped": [{"row_key": None, "col": column}]}
    if not sheet_store.recode_count(store, dataset, table, column, pairs, unmatched):
        return None
    return {"op": "recode", "params": params}


class OpsBody(ApiModel):
    # Each op's kind reads its own fields and refuses, in words, what it cannot apply.
    ops: list[dict[str, JsonValue]]
    data_version: int | None = None
    batch_id: str | None = Field(default=None, max_length=200)


def _version(body: OpsBody) -> int | None:
    """The data version the page saw: the body's, else the ops' (which must agree)."""
    seen = {op["data_version"] for op in body.ops if op.get("data_version") is not None}
    if body.data_version is not None:
        seen.add(body.data_version)
    if len(seen) > 1:
        raise Invalid("The ops were read at different data versions.", code="invalid_operation")
    version = seen.pop() if seen else None
    if version is not None and (isinstance(version, bool) or not isinstance(version, int)):
        raise Invalid("data_version must be a whole number.", code="invalid_operation")
    return version


def _positional_stale(current: int) -> Conflict:
    return Conflict(STALE_TEXT, code="stale_version",
                    detail={"error": "stale_version", "reason": STALE_TEXT, "data_version": current})


@work.post("/{dataset_id}/ops", response_model=Envelope[reply.ApplyOps])
def apply_ops(dataset_id: str, body: OpsBody, store: StoreDep):
    if not body.ops:
        raise Invalid("No operations to apply.", code="invalid_operation")
    dataset = datasets.get(store, dataset_id)
    if body.batch_id:
        earlier = sheet_store.batch_reply(store, dataset_id, body.batch_id)
        if earlier is not None:
            return ok(earlier)
    kinds = []
    for op in body.ops:
        kind = SHEET_OPS.get(str(op.get("op")))
        if kind is None:
            raise Invalid(f"Unknown operation '{op.get('op')}'.", code="unknown_operation")
        kinds.append(kind)
    version = _version(body)
    current = int(dataset["data_version"])
    positional = any(k.name in POSITIONAL for k in kinds)
    if positional and version != current:
        raise _positional_stale(current)
    stale = next((k.stale_code for k in kinds if k.stale_code != "stale_version"), None)
    if version is not None and version != current and stale:
        raise _stale(stale, current)
    steps: list[dict[str, Any]] = []
    dropped: list[dict[str, Any]] = []
    for k, op in zip(kinds, body.ops, strict=True):
        made = k.to_step(store, dataset, op)
        if made is not None and "step" in made:
            dropped += made.get("dropped") or []
            made = made["step"]
        if made is not None:
            steps.append(made)
    reply: dict[str, Any]
    if not steps:
        reply = {"op_id": None, "op_ids": [], "no_change": True, "nothing_to_do": True,
                 "data_version": current,
                 "message": "Nothing matched, so nothing was changed."}
    else:
        try:
            reply = history.apply_batch(store, dataset_id, steps, batch_id=body.batch_id,
                                        expected_version=version)
        except Conflict as exc:
            if exc.code == "stale_version" and positional:
                raise _positional_stale(int(datasets.get(store, dataset_id)["data_version"])) from exc
            if exc.code == "stale_version" and stale:
                raise _stale(stale, int(datasets.get(store, dataset_id)["data_version"])) from exc
            raise
        reply["nothing_to_do"] = bool(reply.get("no_change"))
    reply["dropped_helper_cells"] = ({"cells": dropped, "message": HELPER_TEXT}
                                     if dropped else None)
    if body.batch_id:
        sheet_store.keep_batch_reply(store, dataset_id, body.batch_id, reply)
    return ok(reply)


def _stale(code: str, current: int) -> Conflict:
    reason = "This dataset changed since it was loaded; reload it and try again."
    return Conflict(reason, code=code,
                    detail={"error": code, "reason": reason, "data_version": current})


@router.get("/{dataset_id}/data_version", response_model=Envelope[reply.DataVersion])
def data_version(dataset_id: str, store: StoreDep):
    return ok({"dataset_id": dataset_id, "data_version": history.data_version(store, dataset_id)})


class FindBody(ApiModel):
    col: str | None = None
    find: str | None = None
    replace: str | None = ""
    match_case: StrictBool = True
    whole_cell: StrictBool = True


@router.post("/{dataset_id}/find-replace-preview", response_model=Envelope[reply.FindReplacePreview])
def find_replace_preview(dataset_id: str, body: FindBody, store: StoreDep):
    dataset = datasets.get(store, dataset_id)
    find, replace, match_case, whole = find_options(body.model_dump())
    names = _find_columns(store, dataset, body.col)
    counts = sheet_store.find_counts(store, dataset, names, find, replace, match_case, whole)
    return ok({"count": sum(counts.values()), "columns": sorted(counts), "per_column": counts})

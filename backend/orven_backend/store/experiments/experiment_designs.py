"""Planned designs and their run sheets: the runs are written once when the design is
made (in the order its seed gave them) and only their outcomes change afterwards."""

from __future__ import annotations

import json
import re
import uuid
from datetime import datetime, timezone
from typing import Any

from ...core.conditions import kind_of
from ...core.errors import Invalid, NotFound
from .. import Store, projects, quote_ident
from ..tables import table_columns
from . import NAME_LIMIT, clean_factors

_COLUMNS = ("id, project_id, dataset_id, name, design_type, factors, n_replicates, n_blocks, "
            "seed, details, outcome_column, direction, created_at, updated_at")
_IDENTIFIER = re.compile(r"(^|_)(id|row|index|idx|no|number|serial|record|key|seq)($|_)", re.I)


def _iso(value: Any) -> Any:
    return value.isoformat() if isinstance(value, datetime) else value


def identifier_columns(store: Store, dataset: dict[str, Any], columns: list[str]) -> list[str]:
    """Factors that look like a row counter or an id rather than a treatment: named so,
    or holding a different value on every filled row."""
    table = quote_ident(dataset["table_name"])
    out = []
    for column in columns:
        q = quote_ident(column)
        filled, distinct = store.cursor().execute(
            f"SELECT count({q}), count(DISTINCT {q}) FROM {table}").fetchall()[0]
        if _IDENTIFIER.search(column) or (filled > 20 and distinct == filled):
            out.append(column)
    return out


def check_outcome(store: Store, dataset: dict[str, Any], outcome_column: Any,
                  direction: Any) -> tuple[str | None, str | None]:
    if outcome_column is None:
        return None, None
    have = table_columns(store, dataset["table_name"])
    if outcome_column not in have or kind_of(have[outcome_column]) != "number":
        raise Invalid("The outcome of a design is a numeric column of the dataset.",
                      code="invalid_outcome")
    if direction not in ("maximize", "minimize"):
        raise Invalid("direction must be maximize or minimize.", code="invalid_direction")
    return outcome_column, direction


def design_factors(store: Store, dataset: dict[str, Any], factors: Any) -> list[dict[str, Any]]:
    cleaned = clean_factors(store, dataset, factors)
    for f in cleaned:
        if f.get("hold_constant") and (f.get("value") is None or f.get("value") == ""):
            raise Invalid(f"Fix {f['column']} at a value.", code="invalid_factor")
    return cleaned


def create(store: Store, dataset: dict[str, Any], project_id: str | None, *, name: Any,
           design_type: str, factors: list[dict[str, Any]], built: dict[str, Any],
           n_replicates: int, n_blocks: int, seed: int, details: dict[str, Any],
           outcome_column: str | None, direction: str | None) -> str:
    if project_id:
        projects.require(store, project_id)
    if not isinstance(name, str) or not name.strip():
        raise Invalid("Give the design a name.", code="name_required")
    if len(name.strip()) > NAME_LIMIT:
        raise Invalid(f"A name has at most {NAME_LIMIT} characters.", code="name_too_long")
    design_id, now = uuid.uuid4().hex, datetime.now(timezone.utc)
    with store.transaction() as cur:
        cur.execute(f"INSERT INTO experiment_designs ({_COLUMNS}) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    [design_id, project_id, dataset["id"], name.strip(), design_type,
                     json.dumps(factors), n_replicates, n_blocks, seed, json.dumps(details),
                     outcome_column, direction, now, now])
        cur.executemany("INSERT INTO experiment_design_runs VALUES (?, ?, ?, ?, ?, ?, NULL)",
                        [[uuid.uuid4().hex, design_id, r["run_order"], r["block"], r["replicate"],
                          json.dumps(r["params"])] for r in built["runs"]])
    return design_id


def _shape(row: dict[str, Any]) -> dict[str, Any]:
    out = dict(row)
    out["factors"] = json.loads(out["factors"])
    details = json.loads(out.pop("details"))
    out.update(details)
    for key in ("created_at", "updated_at"):
        out[key] = _iso(out[key])
    return out


def record(store: Store, design_id: str) -> dict[str, Any]:
    row = store.row(f"SELECT {_COLUMNS} FROM experiment_designs WHERE id = ?", [design_id])
    if row is None:
        raise NotFound(f"No design with id {design_id}.", code="design_not_found")
    return _shape(row)


def runs(store: Store, design_id: str) -> list[dict[str, Any]]:
    rows = store.rows("SELECT id, run_order, block, replicate, params, outcome "
                      "FROM experiment_design_runs WHERE design_id = ? ORDER BY run_order",
                      [design_id])
    for r in rows:
        r["params"] = json.loads(r["params"])
    return rows


def listed(store: Store, dataset: dict[str, Any]) -> list[dict[str, Any]]:
    rows = store.rows(
        f"SELECT {_COLUMNS}, (SELECT count(*) FROM experiment_design_runs r "
        "WHERE r.design_id = d.id) AS n_runs, (SELECT count(outcome) FROM experiment_design_runs r "
        "WHERE r.design_id = d.id) AS n_recorded FROM experiment_designs d WHERE dataset_id = ? "
        "ORDER BY updated_at DESC", [dataset["id"]])
    return [{**_shape(r), "n_runs": int(r["n_runs"]), "n_recorded": int(r["n_recorded"])}
            for r in rows]


def delete(store: Store, design_id: str) -> None:
    record(store, design_id)
    with store.transaction() as cur:
        cur.execute("DELETE FROM experiment_design_runs WHERE design_id = ?", [design_id])
        cur.execute("DELETE FROM experiment_designs WHERE id = ?", [design_id])


def set_outcome(store: Store, design_id: str, run_id: str, outcome: float | None) -> None:
    record(store, design_id)
    if not store.scalar("SELECT count(*) FROM experiment_design_runs WHERE id = ? "
                        "AND design_id = ?", [run_id, design_id]):
        raise NotFound(f"No run with id {run_id} in this design.", code="run_not_found")
    with store.transaction() as cur:
        cur.execute("UPDATE experiment_design_runs SET outcome = ? WHERE id = ?", [outcome, run_id])
        cur.execute("UPDATE experiment_designs SET updated_at = ? WHERE id = ?",
                    [datetime.now(timezone.utc), design_id])

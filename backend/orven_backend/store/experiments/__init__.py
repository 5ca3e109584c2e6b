"""Adaptive experiments: their definition, recorded runs, constraints and held-constant
conditions, the rows of their dataset that warm-start them, and the check of whether a
dataset's rows look like experiment runs at all."""

from __future__ import annotations

import json
import math
import re
import uuid
from datetime import datetime, timezone
from typing import Any

from ...core.conditions import kind_of
from ...core.errors import Invalid, NotFound
from .. import ROW_KEY, Store, projects, quote_ident
from ..projects import journal
from ..settings import kv
from ..tables import table_columns

NAME_LIMIT = 200
MAX_LEVELS = 200
# Rows of the dataset an experiment learns from, at most, drawn by a seeded hash.
WARM_START_ROWS = 2000
# Rows from the dataset listed with the runs, newest last.
LISTED_EXISTING = 200
OWN_SOURCES = ("suggested", "manual", "design")
EXISTING = "existing_data"
_UNIT = re.compile(r"(^|_)(respondent|participant|person|people|patient|subject|student|"
                   r"customer|client|employee|member|user|household|record|case|resident|"
                   r"pupil|voter|applicant)(s)?(_?id|_?no|_?number|_?code)?($|_)", re.I)
_COLUMNS = ("id, project_id, dataset_id, name, outcome_column, direction, outcome_levels, "
            "factors, constants, seed, created_at, updated_at")


def _now() -> datetime:
    return datetime.now(timezone.utc)


def _iso(value: Any) -> Any:
    return value.isoformat() if isinstance(value, datetime) else value


def _table(dataset: dict[str, Any]) -> str:
    return quote_ident(dataset["table_name"])


# The gate -------------------------------------------------------------------------

def _rating_scale(store: Store, dataset: dict[str, Any], column: str) -> bool:
    q = quote_ident(column)
    lo, hi, distinct, fractional = store.cursor().execute(
        f"SELECT min({q}), max({q}), count(DISTINCT {q}), "
        f"count(*) FILTER (WHERE {q} <> round({q})) FROM {_table(dataset)}").fetchall()[0]
    return (lo is not None and fractional == 0 and lo in (0, 1) and 4 <= hi <= 10
            and 3 <= distinct <= 11)


def gate(store: Store, dataset: dict[str, Any]) -> dict[str, Any]:
    """Observational when a column identifies people or records (named so, and nearly
    one value per row), or when most columns are rating scales."""
    columns = table_columns(store, dataset["table_name"])
    rows = int(store.scalar(f"SELECT count(*) FROM {_table(dataset)}"))
    for name in columns:
        if not _UNIT.search(name) or not rows:
            continue
        distinct = int(store.scalar(f"SELECT count(DISTINCT {quote_ident(name)}) "
                                    f"FROM {_table(dataset)}"))
        if distinct >= 0.5 * rows:
            return {"observational": True, "unit_column": name}
    numbers = [c for c, t in columns.items() if kind_of(t) == "number"]
    scales = sum(1 for c in numbers if _rating_scale(store, dataset, c)) if rows else 0
    return {"observational": bool(columns) and scales > len(columns) / 2, "unit_column": None}


def _designed_key(dataset: dict[str, Any], project_id: str | None) -> str:
    return f"experiments.designed:{project_id or dataset.get('project_id') or ''}:{dataset['id']}"


def designed(store: Store, dataset: dict[str, Any], project_id: str | None) -> bool:
    return bool(kv.get(store, _designed_key(dataset, project_id), False))


def set_designed(store: Store, dataset: dict[str, Any], project_id: str | None,
                 value: bool) -> bool:
    kv.put(store, _designed_key(dataset, project_id), bool(value))
    return bool(value)


# Factors --------------------------------------------------------------------------

def factor_defaults(store: Store, dataset: dict[str, Any], columns: list[str]) -> dict[str, Any]:
    """Per column its kind, range or levels, the domain the values come from, and its
    counts of distinct and missing values."""
    have = table_columns(store, dataset["table_name"])
    out: dict[str, Any] = {}
    for column in columns:
        if column not in have:
            raise Invalid(f"This dataset has no column named '{column}'.", code="column_not_found")
        q = quote_ident(column)
        numeric = kind_of(have[column]) == "number"
        n_unique, n_missing = store.cursor().execute(
            f"SELECT count(DISTINCT {q}), count(*) - count({q}) FROM {_table(dataset)}").fetchall()[0]
        entry: dict[str, Any] = {"kind": "numeric" if numeric else "categorical",
                                 "n_unique": int(n_unique), "n_missing": int(n_missing),
                                 "low": None, "high": None, "levels": None}
        if numeric:
            lo, hi, typical, whole = store.cursor().execute(
                f"SELECT min({q}), max({q}), median({q}), "
                f"count(*) FILTER (WHERE {q} <> round({q})) = 0 FROM {_table(dataset)}").fetchall()[0]
            step = 1 if whole and lo is not None else None
            entry.update(low=_number(lo), high=_number(hi), typical=_number(typical))
            if n_unique <= 10:
                values = [_number(r[0]) for r in store.cursor().execute(
                    f"SELECT DISTINCT {q} FROM {_table(dataset)} WHERE {q} IS NOT NULL "
                    f"ORDER BY 1").fetchall()]
                entry["levels"] = values
                entry["domain"] = {"kind": "levels", "levels": values, "step": step}
            else:
                entry["domain"] = {"kind": "range", "levels": None, "step": step}
        else:
            found = store.cursor().execute(
                f"SELECT CAST({q} AS VARCHAR) AS v, count(*) AS n FROM {_table(dataset)} "
                f"WHERE {q} IS NOT NULL GROUP BY 1 ORDER BY 2 DESC, 1 LIMIT ?",
                [MAX_LEVELS]).fetchall()
            values = [r[0] for r in found]
            entry.update(levels=values, typical=values[0] if values else None)
            entry["domain"] = {"kind": "levels", "levels": values, "step": None}
        out[column] = entry
    return out


def _finite(value: Any) -> bool:
    return (isinstance(value, (int, float)) and not isinstance(value, bool)
            and math.isfinite(value))


def _number(value: Any) -> Any:
    if value is None:
        return None
    value = float(value)
    return int(value) if value.is_integer() else value


FACTOR_FIELDS = frozenset(("column", "kind", "low", "high", "step", "levels", "domain",
                           "n_levels", "hold_constant", "value", "label"))


def clean_factors(store: Store, dataset: dict[str, Any], factors: Any,
                  *, ranges_required: bool = True) -> list[dict[str, Any]]:
    """Checks the factors sent for an experiment or a design against the dataset."""
    if not isinstance(factors, list) or not factors:
        raise Invalid("Pick at least one factor to vary.", code="factors_required")
    have = table_columns(store, dataset["table_name"])
    seen: set[str] = set()
    out = []
    for raw in factors:
        if not isinstance(raw, dict) or not isinstance(raw.get("column"), str):
            raise Invalid("Each factor names a column.", code="invalid_factor")
        column = raw["column"]
        if column not in have:
            raise Invalid(f"This dataset has no column named '{column}'.", code="column_not_found")
        if column in seen:
            raise Invalid(f"{column} is a factor twice.", code="invalid_factor")
        seen.add(column)
        # Only what describes the factor is kept: the reply declares these fields.
        f = {k: v for k, v in raw.items() if k in FACTOR_FIELDS}
        if isinstance(f.get("domain"), dict):
            f["domain"] = {k: v for k, v in f["domain"].items() if k in ("kind", "levels", "step")}
        kind = f.get("kind")
        if kind not in ("numeric", "categorical"):
            raise Invalid(f"{column}: kind must be numeric or categorical.", code="invalid_factor")
        if kind == "numeric" and kind_of(have[column]) != "number":
            raise Invalid(f"{column} holds text, so it can only be a categorical factor.",
                          code="invalid_factor")
        if f.get("hold_constant"):
            out.append(f)
            continue
        fixed = f.get("levels") or ((f.get("domain") or {}).get("levels")
                                    if isinstance(f.get("domain"), dict) else None)
        if kind == "categorical" or (fixed and ranges_required and f.get("low") is None):
            if not isinstance(fixed, list) or len(fixed) < (2 if kind == "categorical" else 1):
                raise Invalid(f"{column} needs at least two values to try.", code="invalid_factor")
            if len(fixed) > MAX_LEVELS:
                raise Invalid(f"{column} can have at most {MAX_LEVELS} values.", code="invalid_factor")
            f["levels"] = list(dict.fromkeys(fixed))
        elif ranges_required or f.get("low") is not None:
            low, high = f.get("low"), f.get("high")
            if low is None or high is None or not _finite(low) or not _finite(high) or low >= high:
                raise Invalid(f"{column} needs a lowest value below its highest.",
                              code="invalid_factor")
        out.append(f)
    return out


def clean_constants(store: Store, dataset: dict[str, Any], constants: Any) -> list[dict[str, Any]]:
    if constants is None:
        return []
    if not isinstance(constants, list):
        raise Invalid("constants must be a list.", code="invalid_constants")
    have = table_columns(store, dataset["table_name"])
    out = []
    for c in constants:
        if not isinstance(c, dict) or c.get("column") not in have:
            raise Invalid("Each held-constant condition names a column of the dataset.",
                          code="invalid_constants")
        if c.get("value") is None or (isinstance(c["value"], str) and not c["value"].strip()):
            raise Invalid(f"Enter a value for {c['column']}.", code="invalid_constants")
        out.append({"column": c["column"], "kind": c.get("kind") or "categorical",
                    "value": c["value"], "label": c.get("label")})
    return out


# Experiments ----------------------------------------------------------------------

def _name(name: Any) -> str:
    if not isinstance(name, str) or not name.strip():
        raise Invalid("Give the experiment a name.", code="name_required")
    if len(name.strip()) > NAME_LIMIT:
        raise Invalid(f"A name has at most {NAME_LIMIT} characters.", code="name_too_long")
    return name.strip()


def _shape(row: dict[str, Any]) -> dict[str, Any]:
    out = dict(row)
    for key in ("outcome_levels", "factors", "constants"):
        out[key] = json.loads(out[key]) if out[key] is not None else None
    for key in ("created_at", "updated_at"):
        out[key] = _iso(out[key])
    return out


def record(store: Store, experiment_id: str) -> dict[str, Any]:
    row = store.row(f"SELECT {_COLUMNS} FROM experiments WHERE id = ?", [experiment_id])
    if row is None:
        raise NotFound(f"No experiment with id {experiment_id}.", code="experiment_not_found")
    return _shape(row)


def create(store: Store, dataset: dict[str, Any], project_id: str | None, *, name: Any,
           outcome_column: Any, direction: Any, outcome_levels: Any, factors: Any,
           constants: Any, trials: list[dict[str, Any]] | None = None) -> str:
    if project_id:
        projects.require(store, project_id)
    name = _name(name)
    have = table_columns(store, dataset["table_name"])
    if outcome_column not in have:
        raise Invalid("Pick the outcome column from the dataset.", code="outcome_required")
    if direction not in ("maximize", "minimize"):
        raise Invalid("direction must be maximize or minimize.", code="invalid_direction")
    if kind_of(have[outcome_column]) == "number":
        outcome_levels = None
    elif kind_of(have[outcome_column]) == "boolean":
        outcome_levels = None
    else:
        if not isinstance(outcome_levels, list) or not all(isinstance(v, str) for v in outcome_levels):
            raise Invalid(f"Put the levels of {outcome_column} in order, lowest first.",
                          code="outcome_levels_required")
        if len(set(outcome_levels)) < 2:
            raise Invalid(f"{outcome_column} needs at least two different values to be ordered.",
                          code="outcome_levels")
        if len(outcome_levels) > MAX_LEVELS:
            raise Invalid(f"{outcome_column} has {len(outcome_levels)} different values, and an "
                          f"ordered outcome can have at most {MAX_LEVELS}.", code="outcome_levels")
    cleaned = clean_factors(store, dataset, factors)
    if any(f.get("hold_constant") for f in cleaned):
        raise Invalid("Send held-constant columns as constants, not factors.",
                      code="invalid_factor")
    if outcome_column in {f["column"] for f in cleaned}:
        raise Invalid("The outcome cannot also be a factor.", code="invalid_factor")
    held = clean_constants(store, dataset, constants)
    experiment_id, now = uuid.uuid4().hex, _now()
    seed = int(uuid.uuid4().int % 2**31)
    with store.transaction() as cur:
        cur.execute(f"INSERT INTO experiments ({_COLUMNS}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    [experiment_id, project_id, dataset["id"], name, outcome_column, direction,
                     json.dumps(outcome_levels) if outcome_levels is not None else None,
                     json.dumps(cleaned), json.dumps(held), seed, now, now])
        for t in trials or []:
            cur.execute("INSERT INTO experiment_trials VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        [uuid.uuid4().hex, experiment_id, json.dumps(t["params"]),
                         float(t["outcome"]), t.get("outcome_label"), t["source"],
                         json.dumps(held), now])
    return experiment_id


def listed(store: Store, dataset: dict[str, Any]) -> list[dict[str, Any]]:
    rows = store.rows(
        f"SELECT {_COLUMNS}, (SELECT count(*) FROM experiment_trials t WHERE t.experiment_id = e.id) "
        "AS n_trials FROM experiments e WHERE dataset_id = ? ORDER BY updated_at DESC",
        [dataset["id"]])
    return [{**_shape(r), "n_trials": int(r["n_trials"])} for r in rows]


def delete(store: Store, experiment_id: str) -> None:
    record(store, experiment_id)
    with store.transaction() as cur:
        for table in ("experiment_trials", "experiment_constraints", "experiment_suggestions"):
            cur.execute(f"DELETE FROM {table} WHERE experiment_id = ?", [experiment_id])
        cur.execute("DELETE FROM experiments WHERE id = ?", [experiment_id])


def _touch(cur: Any, experiment_id: str) -> None:
    cur.execute("UPDATE experiments SET updated_at = ? WHERE id = ?", [_now(), experiment_id])


def trials(store: Store, experiment_id: str) -> list[dict[str, Any]]:
    rows = store.rows("SELECT id AS trial_id, params, outcome, outcome_label, source, constants, "
                      "created_at FROM experiment_trials WHERE experiment_id = ? "
                      "ORDER BY created_at, id", [experiment_id])
    for r in rows:
        r["params"] = json.loads(r["params"])
        r["constants"] = json.loads(r["constants"])
        r["created_at"] = _iso(r["created_at"])
    return rows


def outcome_value(exp: dict[str, Any], outcome: Any) -> tuple[float, str | None]:
    """The outcome as the number the optimizer works on (an ordered outcome's rank,
    lowest level 0), and its label."""
    levels = exp.get("outcome_levels")
    if levels:
        if isinstance(outcome, str) and outcome in levels:
            return float(levels.index(outcome)), outcome
        raise Invalid(f"Pick the {exp['outcome_column']} you observed.", code="invalid_outcome")
    if isinstance(outcome, bool):
        return float(outcome), None
    if not isinstance(outcome, (int, float)) or not math.isfinite(outcome):
        raise Invalid(f"Enter the {exp['outcome_column']} you observed.", code="invalid_outcome")
    return float(outcome), None


def check_params(exp: dict[str, Any], params: Any) -> dict[str, Any]:
    """A recorded run's factor values, each in its factor's range."""
    if not isinstance(params, dict):
        raise Invalid("params must map each factor to its value.", code="invalid_params")
    out: dict[str, Any] = {}
    for f in exp["factors"]:
        column, value = f["column"], params.get(f["column"])
        if f["kind"] == "numeric":
            if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
                raise Invalid(f"Enter a number for {column}.", code="invalid_params")
            if f.get("low") is not None and value < f["low"]:
                raise Invalid(f"{column} is below the range you set ({f['low']}).",
                              code="out_of_range")
            if f.get("high") is not None and value > f["high"]:
                raise Invalid(f"{column} is above the range you set ({f['high']}).",
                              code="out_of_range")
        elif value is None or (isinstance(value, str) and not value.strip()):
            raise Invalid(f"Enter a value for {column}.", code="invalid_params")
        out[column] = value.strip() if isinstance(value, str) else value
    return out


def add_trial(store: Store, exp: dict[str, Any], params: Any, outcome: Any, source: Any,
              suggestion_id: str | None) -> str:
    if source not in ("suggested", "manual"):
        raise Invalid("source must be suggested or manual.", code="invalid_source")
    checked = check_params(exp, params)
    value, label = outcome_value(exp, outcome)
    trial_id = uuid.uuid4().hex
    with store.transaction() as cur:
        cur.execute("INSERT INTO experiment_trials VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    [trial_id, exp["id"], json.dumps(checked), value, label, source,
                     json.dumps(exp["constants"]), _now()])
        if suggestion_id:
            cur.execute("DELETE FROM experiment_suggestions WHERE id = ? AND experiment_id = ?",
                        [suggestion_id, exp["id"]])
        _touch(cur, exp["id"])
        if exp.get("project_id"):
            journal.record(cur, exp["project_id"], "trial",
                           f"Recorded a trial in the experiment {exp['name']}.",
                           link="/experiments")
    return trial_id


def delete_trial(store: Store, experiment_id: str, trial_id: str) -> None:
    if not store.scalar("SELECT count(*) FROM experiment_trials WHERE id = ? AND experiment_id = ?",
                        [trial_id, experiment_id]):
        raise NotFound(f"No run with id {trial_id} in this experiment.", code="trial_not_found")
    with store.transaction() as cur:
        cur.execute("DELETE FROM experiment_trials WHERE id = ?", [trial_id])
        _touch(cur, experiment_id)


def set_constants(store: Store, exp: dict[str, Any], dataset: dict[str, Any],
                  constants: Any) -> list[dict[str, Any]]:
    held = clean_constants(store, dataset, constants)
    with store.transaction() as cur:
        cur.execute("UPDATE experiments SET constants = ? WHERE id = ?",
                    [json.dumps(held), exp["id"]])
        _touch(cur, exp["id"])
    return held


def constraints(store: Store, experiment_id: str) -> list[dict[str, Any]]:
    rows = store.rows("SELECT id, conditions, note, created_at FROM experiment_constraints "
                      "WHERE experiment_id = ? ORDER BY created_at, id", [experiment_id])
    for r in rows:
        r["conditions"] = json.loads(r["conditions"])
        r["created_at"] = _iso(r["created_at"])
    return rows


def add_constraint(store: Store, exp: dict[str, Any], conditions: Any, note: Any) -> dict[str, Any]:
    kinds = {f["column"]: f["kind"] for f in exp["factors"]}
    if not isinstance(conditions, list) or not conditions:
        raise Invalid("Could not add that constraint: it needs at least one condition.",
                      code="invalid_constraint")
    cleaned = []
    for c in conditions:
        if not isinstance(c, dict) or c.get("column") not in kinds:
            raise Invalid("Could not add that constraint: each condition names a factor.",
                          code="invalid_constraint")
        numeric = kinds[c["column"]] == "numeric"
        ops = ("gt", "gte", "lt", "lte", "eq", "neq") if numeric else ("eq", "neq")
        value = c.get("value")
        if c.get("op") not in ops:
            raise Invalid(f"Could not add that constraint: {c['column']} takes {', '.join(ops)}.",
                          code="invalid_constraint")
        if numeric and (isinstance(value, bool) or not isinstance(value, (int, float))):
            raise Invalid(f"Could not add that constraint: {c['column']} needs a number.",
                          code="invalid_constraint")
        if value is None or value == "":
            raise Invalid("Fill in every condition before saving.", code="invalid_constraint")
        cleaned.append({"column": c["column"], "op": c["op"], "value": value})
    if note is not None and not isinstance(note, str):
        raise Invalid("note must be text.", code="invalid_constraint")
    constraint_id = uuid.uuid4().hex
    with store.transaction() as cur:
        cur.execute("INSERT INTO experiment_constraints VALUES (?, ?, ?, ?, ?)",
                    [constraint_id, exp["id"], json.dumps(cleaned), (note or "").strip() or None,
                     _now()])
        _touch(cur, exp["id"])
    return {"id": constraint_id, "conditions": cleaned, "note": (note or "").strip() or None}


def delete_constraint(store: Store, experiment_id: str, constraint_id: str) -> None:
    if not store.scalar("SELECT count(*) FROM experiment_constraints WHERE id = ? "
                        "AND experiment_id = ?", [constraint_id, experiment_id]):
        raise NotFound(f"No constraint with id {constraint_id}.", code="constraint_not_found")
    with store.transaction() as cur:
        cur.execute("DELETE FROM experiment_constraints WHERE id = ?", [constraint_id])
        _touch(cur, experiment_id)


def save_suggestions(store: Store, experiment_id: str, params: list[dict[str, Any]]) -> list[str]:
    ids = [uuid.uuid4().hex for _ in params]
    with store.transaction() as cur:
        cur.execute("DELETE FROM experiment_suggestions WHERE experiment_id = ?", [experiment_id])
        for sid, p in zip(ids, params, strict=True):
            cur.execute("INSERT INTO experiment_suggestions VALUES (?, ?, ?, ?)",
                        [sid, experiment_id, json.dumps(p), _now()])
    return ids


# Rows of the dataset --------------------------------------------------------------

def existing_rows(store: Store, exp: dict[str, Any], dataset: dict[str, Any]) -> dict[str, Any]:
    """The dataset's rows with an outcome, as runs the experiment learns from: at most
    WARM_START_ROWS, drawn by a hash of the row key and the experiment's seed. Rows
    missing a factor's value are counted as skipped."""
    have = table_columns(store, dataset["table_name"])
    columns = [f["column"] for f in exp["factors"]]
    if exp["outcome_column"] not in have or any(c not in have for c in columns):
        return {"rows": [], "total": 0, "skipped": 0}
    out_q = quote_ident(exp["outcome_column"])
    picked = ", ".join(quote_ident(c) for c in columns)
    complete = " AND ".join(f"{quote_ident(c)} IS NOT NULL" for c in columns)
    table = _table(dataset)
    total, skipped = store.cursor().execute(
        f"SELECT count(*), count(*) FILTER (WHERE NOT ({complete})) FROM {table} "
        f"WHERE {out_q} IS NOT NULL").fetchall()[0]
    found = store.cursor().execute(
        f"SELECT {picked}, {out_q} FROM {table} WHERE {out_q} IS NOT NULL AND {complete} "
        f"ORDER BY hash({quote_ident(ROW_KEY)}, CAST(? AS BIGINT)) LIMIT ?",
        [exp["seed"], WARM_START_ROWS]).fetchall()
    levels = exp.get("outcome_levels")
    rows = []
    for r in found:
        raw = r[-1]
        if levels:
            text = str(raw)
            if text not in levels:
                continue
            value, label = float(levels.index(text)), text
        else:
            value, label = float(raw), None
        params = {c: (_number(v) if isinstance(v, (int, float)) and not isinstance(v, bool)
                      else (v if isinstance(v, (str, bool)) else str(v)))
                  for c, v in zip(columns, r[:-1], strict=True)}
        rows.append({"params": params, "outcome": value, "outcome_label": label})
    return {"rows": rows, "total": int(total), "skipped": int(skipped)}

"""Trained models, their held-out rows, and the long model searches with every finished
trial. A model file is only ever reached through a row here: a path that is not
recorded is never opened."""

from __future__ import annotations

import json
import uuid
from datetime import datetime, timezone
from typing import TYPE_CHECKING, Any

from ...core.errors import NotFound
from .. import Store
from ..projects import journal
from ..results import first_row

if TYPE_CHECKING:
    import pyarrow as pa

NO_MODEL = "No saved model with that name."

_JSON_MODEL = ("feature_columns", "result")
_JSON_RUN = ("feature_columns", "config", "stages", "leaderboard", "champion", "decision")


def _now() -> datetime:
    return datetime.now(timezone.utc)


def _iso(value: Any) -> Any:
    return value.isoformat() if isinstance(value, datetime) else value


def _model(row: dict[str, Any]) -> dict[str, Any]:
    out = {k: (json.loads(v) if k in _JSON_MODEL and v is not None else _iso(v))
           for k, v in row.items()}
    return out


def _run(row: dict[str, Any]) -> dict[str, Any]:
    return {k: (json.loads(v) if k in _JSON_RUN and v is not None else _iso(v))
            for k, v in row.items()}


# -- models -------------------------------------------------------------------------

def save_model(store: Store, *, dataset_id: str, project_id: str | None, target_column: str,
               feature_columns: list[str], task_type: str, model_path: str | None, kind: str,
               run_id: str | None, triggered_by: str, data_version: int,
               result: dict[str, Any], holdout: pa.Table | None = None) -> dict[str, Any]:
    """Records a trained model and its held-out rows (row_number, fold, actual,
    predicted) in one transaction."""
    model_id = uuid.uuid4().hex
    with store.transaction() as cur:
        cur.execute(
            "INSERT INTO automl_models VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            [model_id, dataset_id, project_id, target_column, json.dumps(feature_columns),
             task_type, model_path, kind, run_id, triggered_by, int(data_version),
             json.dumps(result), _now()])
        if project_id is not None:
            _journal_model(cur, project_id, dataset_id, target_column, kind, triggered_by)
        if holdout is not None and holdout.num_rows:
            cur.register("_orven_holdout", holdout)
            try:
                cur.execute("INSERT INTO automl_holdout SELECT ?, row_number, fold, "
                            "CAST(actual AS VARCHAR), CAST(predicted AS VARCHAR) "
                            "FROM _orven_holdout", [model_id])
            finally:
                cur.unregister("_orven_holdout")
    return get_model(store, model_id)


def _journal_model(cur: Any, project_id: str, dataset_id: str, target: str, kind: str,
                   triggered_by: str) -> None:
    """The project's History tells of every model trained, in the model's own write."""
    found = first_row(cur.execute("SELECT display_name FROM datasets WHERE id = ?", [dataset_id]))
    name = found[0] if found else None
    if triggered_by == "pretrain_baseline":
        entry, sentence = "model_baseline", f"ORVEN trained a baseline model predicting {target}."
    elif kind == "deep":
        entry, sentence = "model", f"Deep Analysis trained a model predicting {target}."
    else:
        entry, sentence = "model", f"Trained a model predicting {target}."
    journal.record(cur, project_id, entry, sentence, dataset_name=name, link="/predict")


def get_model(store: Store, model_id: str) -> dict[str, Any]:
    row = store.row("SELECT * FROM automl_models WHERE id = ?", [model_id])
    if row is None:
        raise NotFound(NO_MODEL, code="model_not_found")
    return _model(row)


def model_by_path(store: Store, model_path: str, dataset_id: str | None = None) -> dict[str, Any]:
    """The model recorded under exactly this path (for this dataset when given); any
    other path is refused without being opened."""
    sql = "SELECT * FROM automl_models WHERE model_path = ?"
    params: list[Any] = [model_path]
    if dataset_id is not None:
        sql += " AND dataset_id = ?"
        params.append(dataset_id)
    row = store.row(sql + " ORDER BY trained_at DESC LIMIT 1", params)
    if row is None:
        raise NotFound(NO_MODEL, code="model_not_found")
    return _model(row)


def models(store: Store, dataset_id: str, target_column: str | None = None,
           kind: str | None = None) -> list[dict[str, Any]]:
    """The dataset's models, newest first."""
    sql = "SELECT * FROM automl_models WHERE dataset_id = ?"
    params: list[Any] = [dataset_id]
    if target_column is not None:
        sql += " AND target_column = ?"
        params.append(target_column)
    if kind is not None:
        sql += " AND kind = ?"
        params.append(kind)
    return [_model(r) for r in store.rows(sql + " ORDER BY trained_at DESC", params)]


def models_in_projects(store: Store, dataset_ids: list[str]) -> list[dict[str, Any]]:
    if not dataset_ids:
        return []
    marks = ", ".join("?" for _ in dataset_ids)
    return [_model(r) for r in store.rows(
        f"SELECT * FROM automl_models WHERE dataset_id IN ({marks}) ORDER BY trained_at DESC",
        dataset_ids)]


def holdout_rows(store: Store, model_id: str) -> list[tuple[Any, ...]]:
    return store.cursor().execute(
        "SELECT row_number, fold, actual, predicted FROM automl_holdout WHERE model_id = ? "
        "ORDER BY row_number", [model_id]).fetchall()


# -- deep searches --------------------------------------------------------------------

def create_run(store: Store, *, dataset_id: str, project_id: str | None, target_column: str,
               feature_columns: list[str], config: dict[str, Any], stages: list[dict[str, Any]],
               data_version: int) -> dict[str, Any]:
    run_id = uuid.uuid4().hex
    now = _now()
    with store.transaction() as cur:
        cur.execute(
            "INSERT INTO deep_runs (id, dataset_id, project_id, target_column, feature_columns, "
            "status, config, stages, current_stage, progress, leaderboard, data_version, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'running', ?, ?, NULL, 0, '[]', ?, ?, ?)",
            [run_id, dataset_id, project_id, target_column, json.dumps(feature_columns),
             json.dumps(config), json.dumps(stages), int(data_version), now, now])
    return get_run(store, run_id)


_RUN_FIELDS = {"status", "config", "stages", "current_stage", "progress", "leaderboard",
               "champion", "champion_model_id", "last_error", "error_hint", "resumable",
               "decision", "notice"}


def update_run(store: Store, run_id: str, **fields: Any) -> None:
    unknown = set(fields) - _RUN_FIELDS
    if unknown:
        raise ValueError(f"unknown run fields {sorted(unknown)}")
    if not fields:
        return
    names = sorted(fields)
    values = [json.dumps(fields[n]) if n in _JSON_RUN else fields[n] for n in names]
    sets = ", ".join(f"{n} = ?" for n in names)
    with store.transaction() as cur:
        cur.execute(f"UPDATE deep_runs SET {sets}, updated_at = ? WHERE id = ?",
                    [*values, _now(), run_id])


def get_run(store: Store, run_id: str) -> dict[str, Any]:
    row = store.row("SELECT * FROM deep_runs WHERE id = ?", [run_id])
    if row is None:
        raise NotFound("No Deep Analysis run with that id.", code="run_not_found")
    return _run(row)


def runs(store: Store, dataset_id: str | None = None,
         target_column: str | None = None) -> list[dict[str, Any]]:
    sql = "SELECT * FROM deep_runs WHERE true"
    params: list[Any] = []
    if dataset_id is not None:
        sql += " AND dataset_id = ?"
        params.append(dataset_id)
    if target_column is not None:
        sql += " AND target_column = ?"
        params.append(target_column)
    return [_run(r) for r in store.rows(sql + " ORDER BY created_at DESC", params)]


def add_trial(store: Store, run_id: str, family: str, number: int, params: dict[str, Any],
              fold_scores: list[float], score: float | None) -> None:
    """A finished trial, written once: the same trial number is never counted twice."""
    with store.transaction() as cur:
        cur.execute("INSERT INTO deep_trials VALUES (?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT DO NOTHING",
                    [run_id, family, int(number), json.dumps(params), json.dumps(fold_scores),
                     score, _now()])


def trials(store: Store, run_id: str) -> list[dict[str, Any]]:
    rows = store.rows("SELECT family, number, params, fold_scores, score FROM deep_trials "
                      "WHERE run_id = ? ORDER BY family, number", [run_id])
    return [{**r, "params": json.loads(r["params"]), "fold_scores": json.loads(r["fold_scores"])}
            for r in rows]


def trial_count(store: Store, run_id: str) -> int:
    return int(store.scalar("SELECT count(*) FROM deep_trials WHERE run_id = ?", [run_id]) or 0)

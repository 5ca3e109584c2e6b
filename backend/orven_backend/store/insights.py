"""Verified insights about data sets, as the factor and pattern finders record them."""

from __future__ import annotations

import json
from datetime import datetime, timezone
from typing import Any

from . import Store, agreements

_FIELDS = ("id, project_id, dataset_id, dataset_name, kind, title, detail, support_n, "
           "verified_at, created_at, evidence, effect, effect_measure")


def _shape(row: dict[str, Any]) -> dict[str, Any]:
    for key in ("verified_at", "created_at"):
        row[key] = row[key].isoformat()
    return row


def list_insights(store: Store, *, dataset_name: str | None = None,
                  project_id: str | None = None) -> list[dict[str, Any]]:
    clauses, params = [], []
    if dataset_name:
        clauses.append("dataset_name = ?")
        params.append(dataset_name)
    if project_id:
        clauses.append("project_id = ?")
        params.append(project_id)
    where = f"WHERE {' AND '.join(clauses)}" if clauses else ""
    return [_shape(r) for r in store.rows(
        f"SELECT {_FIELDS} FROM insights {where} ORDER BY verified_at DESC", params)]


def since(store: Store, after: datetime) -> list[dict[str, Any]]:
    return store.rows(f"SELECT {_FIELDS} FROM insights WHERE verified_at > ? "
                      "ORDER BY verified_at DESC", [after])


def withheld(store: Store, insight: dict[str, Any]) -> bool:
    """An insight resting on fewer individuals than its data set's agreement allows is
    not shown."""
    agreement = agreements.get(store, insight["dataset_id"]) or {}
    threshold = agreement.get("small_cell_threshold")
    support = insight.get("support_n")
    return bool(threshold) and support is not None and support < threshold


def delete_project(cur: Any, project_id: str) -> None:
    cur.execute("DELETE FROM insights WHERE project_id = ?", [project_id])


# -- the pair scan behind the Patterns page's Pairs and Map tabs -----------------------

def save_scan(store: Store, dataset_id: str, data_version: Any, result: dict[str, Any]) -> None:
    now = datetime.now(timezone.utc)
    with store.transaction() as cur:
        cur.execute("INSERT INTO pair_scans (dataset_id, data_version, result, generated_at) "
                    "VALUES (?, ?, ?, ?) ON CONFLICT (dataset_id) DO UPDATE SET "
                    "data_version = excluded.data_version, result = excluded.result, "
                    "generated_at = excluded.generated_at",
                    [dataset_id, data_version, json.dumps(result, allow_nan=False), now])


def describe_pair(pair: dict[str, Any]) -> str:
    a, b = pair["col_a"], pair["col_b"]
    if pair["insight_type"] == "pearson":
        return f"{a} and {b} rise and fall together" if pair["effect"] > 0 else \
            f"{a} tends to fall as {b} rises"
    if pair["insight_type"] == "anova":
        return f"The typical {a} differs between the groups of {b}"
    return f"Some values of {a} tend to go with some values of {b}"


def pair_withheld(threshold: Any, pair: dict[str, Any]) -> bool:
    """A pair resting on fewer rows (or a smaller cell) than the data agreement allows."""
    if not threshold:
        return False
    return bool(pair["n"] < threshold or pair.get("smallest_cell", threshold) < threshold)


def scan(store: Store, dataset_id: str) -> dict[str, Any] | None:
    row = store.row("SELECT data_version, result, generated_at FROM pair_scans "
                    "WHERE dataset_id = ?", [dataset_id])
    if row is None:
        return None
    return {"data_version": row["data_version"], "result": json.loads(row["result"]),
            "generated_at": row["generated_at"].isoformat()}


def _note_id(dataset_name: str, project_id: str | None, insight_type: str, col_a: str,
             col_b: str | None) -> str:
    return json.dumps([dataset_name, project_id, insight_type, col_a, col_b])


def notes(store: Store, dataset_name: str, project_id: str | None) -> dict[tuple[str, str, str | None], str]:
    rows = store.rows("SELECT insight_type, col_a, col_b, note FROM pair_notes "
                      "WHERE dataset_name = ? AND project_id IS NOT DISTINCT FROM ?",
                      [dataset_name, project_id])
    return {(r["insight_type"], r["col_a"], r["col_b"]): r["note"] for r in rows}


def set_note(store: Store, dataset_name: str, project_id: str | None, insight_type: str,
             col_a: str, col_b: str | None, note: str) -> str | None:
    """Stores the note on a pair, or removes it when the note is empty; answers the
    note kept (None when removed)."""
    key = _note_id(dataset_name, project_id, insight_type, col_a, col_b)
    text = note.strip()
    with store.transaction() as cur:
        cur.execute("DELETE FROM pair_notes WHERE id = ?", [key])
        if text:
            cur.execute("INSERT INTO pair_notes (id, dataset_name, project_id, insight_type, col_a, "
                        "col_b, note, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        [key, dataset_name, project_id, insight_type, col_a, col_b, text,
                         datetime.now(timezone.utc)])
    return text or None

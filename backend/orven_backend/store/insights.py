"""Verified insights about data sets, as the factor and pattern finders record them."""

from __future__ import annotations

import json
from datetime import datetime, timezone
from typing import Any

from .. import dtypes
from . import Store, datasets, history
from .columns import column_facts
from .datasets import agreements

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
        # The verdicts on the scan it replaces do not apply to the new one.
        cur.execute("DELETE FROM pair_screening WHERE dataset_id = ?", [dataset_id])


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
    result = json.loads(row["result"])
    nodes = result.get("nodes") or []
    if any("tested_as" not in n for n in nodes):
        # Kept before each column sent its kind: its "kind" was how the scan tested it.
        # The kind is read from the table's types (a scan is shown only while the data
        # version it was made on is current).
        types = column_facts.column_types(store, datasets.get(store, dataset_id))
        for n in nodes:
            if "tested_as" not in n:
                n["tested_as"] = n.get("kind")
                n["kind"] = dtypes.kind(types.get(n["column"]))
    return {"data_version": row["data_version"], "result": result,
            "generated_at": row["generated_at"].isoformat()}


def screening(store: Store, dataset_id: str, scanned_at: str) -> dict[str, bool]:
    """The local model's verdicts on the pairs of one scan, by pair id: True when the
    pair only restates what its columns mean."""
    rows = store.rows("SELECT pair_id, restates FROM pair_screening "
                      "WHERE dataset_id = ? AND scanned_at = ?", [dataset_id, scanned_at])
    return {r["pair_id"]: bool(r["restates"]) for r in rows}


def save_screening(store: Store, dataset_id: str, scanned_at: str,
                   verdicts: dict[str, bool]) -> None:
    if not verdicts:
        return
    with store.transaction() as cur:
        for pair_id, restates in verdicts.items():
            cur.execute("INSERT INTO pair_screening (dataset_id, scanned_at, pair_id, restates) "
                        "VALUES (?, ?, ?, ?) ON CONFLICT DO UPDATE SET "
                        "restates = excluded.restates",
                        [dataset_id, scanned_at, pair_id, restates])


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


def column_sources(store: Store, dataset: dict[str, Any],
                   names: list[str]) -> tuple[dict[str, str], list[dict[str, Any]]]:
    """Which file each column came from, for a dataset merged from several files: each
    column goes to the first file (in merge order) that has a column of that name, and
    a column none of them has (a renamed copy from a later file) to the last file. A
    dataset made from one file, or whose source files are gone, answers itself."""
    own = ({n: dataset["id"] for n in names},
           [{"source": dataset["id"], "display_name": dataset["display_name"]}])
    try:
        base = next((e for e in history.timeline(store, dataset["id"]) if e["is_base"]), None)
    except Exception:      # a dataset without a readable log is treated as one file
        return own
    made_from = ((base or {}).get("params") or {}).get("from")
    if not isinstance(made_from, list) or len(made_from) < 2:
        return own
    files = []
    for source_id in made_from:
        try:
            found = datasets.get(store, str(source_id))
        except Exception:  # a source file deleted since: the columns cannot be told apart
            return own
        files.append((found, set(column_facts.column_types(store, found))))
    where = {n: next((f["id"] for f, have in files if n in have), files[-1][0]["id"])
             for n in names}
    used = [f for f, _ in files if f["id"] in set(where.values())]
    return where, [{"source": f["id"], "display_name": f["display_name"]} for f in used]

"""What a data dictionary lists for a dataset: its columns' metadata and value labels."""

from __future__ import annotations

from typing import Any

from . import Store


def entries(store: Store, dataset_id: str, include_unreviewed: bool) -> list[dict[str, Any]]:
    """One entry per visible column in order. A description that no longer matches its
    column (stale) has not been confirmed since, so it is left out unless asked for."""
    cols = store.rows("SELECT column_name, display_name, dtype, classification, description, "
                      "description_stale, unit, notes, measurement_level FROM column_meta "
                      "WHERE dataset_id = ? AND NOT hidden ORDER BY position", [dataset_id])
    labels: dict[str, list[tuple[str, str]]] = {}
    for r in store.rows("SELECT column_name, value, label FROM value_labels WHERE dataset_id = ? "
                        "ORDER BY column_name, value", [dataset_id]):
        labels.setdefault(r["column_name"], []).append((r["value"], r["label"]))
    out = []
    for c in cols:
        description = c["description"] or ""
        unreviewed = bool(description) and bool(c["description_stale"])
        if unreviewed and not include_unreviewed:
            description = ""
        out.append({"column": c["column_name"], "label": c["display_name"] or "",
                    "type": c["dtype"] or "", "role": c["classification"] or "",
                    "level": c["measurement_level"] or "", "unit": c["unit"] or "",
                    "description": description, "unreviewed": unreviewed and bool(description),
                    "notes": c["notes"] or "",
                    "values": labels.get(c["column_name"], [])})
    return out

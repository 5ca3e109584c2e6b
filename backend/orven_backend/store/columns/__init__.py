"""What is known about each column of a data set: type, role, labels, codes."""

from __future__ import annotations

import json
import re
import unicodedata
from collections.abc import Mapping
from typing import Any

from ... import dtypes
from ...core.errors import Invalid
from .. import Store, id_equals, quote_ident
from ..results import first_row


def list_columns(store: Store, dataset_id: str) -> list[dict[str, Any]]:
    where, params = id_equals("dataset_id", dataset_id)
    rows = store.rows(
        "SELECT column_name, display_name, dtype, classification, description, "
        "description_stale, coalesce(description_unreviewed, false) AS description_unreviewed, "
        "hidden, unit, notes, orven_written, indicator_family, position "
        f"FROM column_meta WHERE {where} ORDER BY position", params)
    return rows


def schema(store: Store, dataset_id: str) -> dict[str, str]:
    return {r["column_name"]: r["dtype"] for r in list_columns(store, dataset_id)}


def measurement_levels(store: Store, dataset_id: str) -> dict[str, dict[str, Any]]:
    rows = store.rows("SELECT column_name, measurement_level, level_source FROM column_meta "
                      "WHERE dataset_id = ? ORDER BY position", [dataset_id])
    # Levels inferred before the vocabulary was settled were stored as "scale".
    return {r["column_name"]: {"level": "interval_ratio" if r["measurement_level"] == "scale"
                               else r["measurement_level"], "source": r["level_source"]}
            for r in rows}


def set_measurement_level(store: Store, dataset_id: str, column: str, level: str,
                          source: str) -> None:
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET measurement_level = ?, level_source = ? "
                    "WHERE dataset_id = ? AND column_name = ?", [level, source, dataset_id, column])


# The levels at which a column of numbers holds codes for categories.
CATEGORY_LEVELS = ("nominal", "ordinal")
_is_number_type = dtypes.is_number


def _codes(labels: dict[str, str]) -> list[float]:
    found = []
    for value in labels:
        try:
            found.append(float(value))
        except ValueError:
            continue
    return found


def labelled_levels(store: Store, dataset: dict[str, Any],
                    declared: Mapping[str, str | None] | None = None) -> dict[str, str]:
    """The level of each column of numbers whose every value carries a value label: the
    numbers are codes for categories. A level the file declares for the column decides
    (a labelled "scale" is a rating scale, so ordinal); without one the codes are
    nominal. Columns with a value that has no label are left alone: their labels name a
    few special values of a real measurement."""
    declared = declared or {}
    labels = value_labels(store, dataset["id"])
    types = schema(store, dataset["id"])
    wanted = {c: _codes(lv) for c, lv in labels.items()
              if c in types and _is_number_type(types[c]) and _codes(lv)}
    if not wanted:
        return {}
    parts = [f"count(*) FILTER (WHERE {quote_ident(c)} IS NOT NULL AND NOT "
             f"list_contains(CAST(? AS DOUBLE[]), CAST({quote_ident(c)} AS DOUBLE)))"
             for c in wanted]
    row = first_row(store.cursor().execute(
        f"SELECT {', '.join(parts)} FROM {quote_ident(dataset['table_name'])}",
        list(wanted.values())))
    out: dict[str, str] = {}
    for (column, _codes_of), unlabelled in zip(wanted.items(), row or (), strict=True):
        if unlabelled:
            continue
        level = declared.get(column)
        out[column] = level if level in CATEGORY_LEVELS else (
            "ordinal" if level == "scale" else "nominal")
    return out


# Where a stored level came from: worked out from the values, read from the file's
# value labels (every value labelled), or chosen by the user.
LEVEL_FROM_VALUES = "inferred"
LEVEL_FROM_LABELS = "labels"


def category_codes(store: Store, dataset_id: str) -> dict[str, str]:
    """The columns of numbers that hold codes for categories: a nominal or ordinal level
    read from value labels or chosen by the user. Their numbers are not measurements,
    so nothing about their size (an unusual value, an average) is worked out."""
    out: dict[str, str] = {}
    for column, found in measurement_levels(store, dataset_id).items():
        if found["level"] in CATEGORY_LEVELS and found["source"] in ("user", LEVEL_FROM_LABELS):
            out[column] = found["level"]
    types = schema(store, dataset_id)
    return {c: v for c, v in out.items() if c in types and _is_number_type(types[c])}


# The roles a column can have; "unclassified" is stored as no role.
ROLES = ("identifier", "outcome", "collected", "calculated", "missing_indicator",
         "unclassified")


def normalised_name(name: str) -> str:
    """A column name as imports store it: NFKC, lower case, every run of other than
    letters and digits made one "_", trimmed of "_"."""
    text = unicodedata.normalize("NFKC", name).lower()
    return re.sub(r"[\W_]+", "_", text).strip("_")


def set_roles(store: Store, dataset_id: str, classifications: Any) -> dict[str, Any]:
    """Sets the role of each named column. A name matches its column exactly, or else
    the one column whose stored name is its normalised form; names matching no column
    are reported as skipped. An unknown role refuses the whole request unchanged."""
    if not isinstance(classifications, dict) or not classifications:
        raise Invalid("classifications must map column names to roles.", code="invalid_role")
    for column, role in classifications.items():
        if role not in ROLES:
            raise Invalid(f"The role for {column!r} must be one of {', '.join(ROLES)}.",
                          code="invalid_role")
    stored = list(measurement_levels(store, dataset_id))
    updates: dict[str, str | None] = {}
    skipped: list[str] = []
    for column, role in classifications.items():
        target = column if column in stored else next(
            (c for c in stored if c == normalised_name(column)), None)
        if target is None:
            skipped.append(column)
        else:
            updates[target] = None if role == "unclassified" else role
    with store.transaction() as cur:
        for column, role in updates.items():
            cur.execute("UPDATE column_meta SET classification = ? "
                        "WHERE dataset_id = ? AND column_name = ?", [role, dataset_id, column])
    return {"updated": len(updates), "skipped": skipped}


# The levels a user can choose for a column.
USER_LEVELS = ("nominal", "ordinal", "interval_ratio", "identifier")


def set_user_levels(store: Store, dataset_id: str, column_names: Any, level: Any) -> int:
    """Sets one level, chosen by the user, for many columns at once. Every name must be
    a column of the dataset; otherwise nothing changes. Answers how many columns were set;
    for `not_set`, how many had a level the user set, which is cleared."""
    if level not in USER_LEVELS and level != "not_set":
        raise Invalid(f"level must be one of {', '.join(USER_LEVELS)} or not_set.",
                      code="invalid_level")
    if (not isinstance(column_names, list) or not column_names
            or not all(isinstance(c, str) for c in column_names)):
        raise Invalid("column_names must be a non-empty list of column names.",
                      code="invalid_level")
    known = set(measurement_levels(store, dataset_id))
    unknown = [c for c in dict.fromkeys(column_names) if c not in known]
    if unknown:
        raise Invalid(f"This dataset has no column named {', '.join(map(repr, unknown))}.",
                      code="unknown_column")
    wanted = list(dict.fromkeys(column_names))
    if level == "not_set":
        with store.transaction() as cur:
            cleared = cur.execute(
                "UPDATE column_meta SET measurement_level = NULL, level_source = NULL "
                "WHERE dataset_id = ? AND level_source = 'user' "
                "AND list_contains(CAST(? AS VARCHAR[]), column_name) RETURNING 1",
                [dataset_id, wanted]).fetchall()
        return len(cleared)
    with store.transaction() as cur:
        cur.execute("UPDATE column_meta SET measurement_level = ?, level_source = 'user' "
                    "WHERE dataset_id = ? AND list_contains(CAST(? AS VARCHAR[]), column_name)",
                    [level, dataset_id, wanted])
    return len(wanted)


def value_labels(store: Store, dataset_id: str) -> dict[str, dict[str, str]]:
    labels: dict[str, dict[str, str]] = {}
    for r in store.rows("SELECT column_name, value, label FROM value_labels "
                        "WHERE dataset_id = ? ORDER BY column_name, value", [dataset_id]):
        labels.setdefault(r["column_name"], {})[r["value"]] = r["label"]
    return labels


def set_value_labels(store: Store, dataset_id: str, column: str, labels: dict[str, str]) -> None:
    with store.transaction() as cur:
        cur.execute("DELETE FROM value_labels WHERE dataset_id = ? AND column_name = ?",
                    [dataset_id, column])
        for value, label in labels.items():
            cur.execute("INSERT INTO value_labels VALUES (?, ?, ?, ?)",
                        [dataset_id, column, str(value), str(label)])


def encodings(store: Store, dataset_id: str) -> list[dict[str, Any]]:
    where, params = id_equals("dataset_id", dataset_id)
    rows = store.rows("SELECT column_name, mapping, is_stale, approved, created_at "
                      f"FROM encodings WHERE {where} ORDER BY column_name", params)
    for r in rows:
        r["mapping"] = json.loads(r["mapping"])
    return rows


def set_descriptions(store: Store, dataset_id: str, meanings: dict[str, str]) -> list[str]:
    """Writes the user's words as the columns' descriptions (no longer stale). Names
    that are not columns of the data set are refused before anything changes."""
    known = {r["column_name"] for r in list_columns(store, dataset_id)}
    unknown = sorted(set(meanings) - known)
    if unknown:
        raise Invalid(f"Not a column of this dataset: {', '.join(unknown)}.",
                      code="unknown_column", detail={"columns": unknown})
    with store.transaction() as cur:
        for column, meaning in meanings.items():
            cur.execute("UPDATE column_meta SET description = ?, description_stale = false, "
                        "description_unreviewed = false "
                        "WHERE dataset_id = ? AND column_name = ?", [meaning, dataset_id, column])
    return sorted(meanings)


def write_enriched_descriptions(store: Store, dataset_id: str,
                                texts: dict[str, str]) -> list[str]:
    """Descriptions that background enrichment wrote (a model's guess): marked
    unreviewed until the user confirms or rewrites them. A description the user wrote
    is never replaced; one enrichment wrote before is. Columns that are gone are
    skipped. Answers the columns written."""
    written = []
    with store.transaction() as cur:
        for column, text in texts.items():
            text = (text or "").strip()
            if not text:
                continue
            done = cur.execute(
                "UPDATE column_meta SET description = ?, description_stale = false, "
                "description_unreviewed = true WHERE dataset_id = ? AND column_name = ? "
                "AND (coalesce(trim(description), '') = '' "
                "OR coalesce(description_unreviewed, false)) RETURNING column_name",
                [text, dataset_id, column]).fetchall()
            written += [r[0] for r in done]
    return sorted(written)

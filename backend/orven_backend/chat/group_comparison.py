"""POST /compare/groups: one outcome compared across the groups of a column, worded
as chat words a group comparison."""

from __future__ import annotations

from typing import Any, Mapping, Sequence

from ..core.conditions import kind_of
from ..core.errors import Invalid
from ..sql import ROW_KEY
from ..store import Store, columns
from ..store.datasets import agreements, scopes
from ..store.tables import described
from .analysis import wording
from .analysis.pipeline import assumption_caveats, test_sentence


def compare_groups(store: Store, dataset: Mapping[str, Any], group: str, outcome: str,
                   only: Sequence[Any] | None, *, apply_scope: bool = True
                   ) -> dict[str, Any] | None:
    # loads scipy when first used, not at start
    from ..analysis import group_compare

    have = dict(described(store.cursor(), dataset["table_name"]))
    for name in (group, outcome):
        if name not in have:
            raise Invalid(f"This dataset has no column named '{name}'.", code="column_not_found")
    if kind_of(have[outcome]) != "number":
        raise Invalid(f"'{outcome}' does not hold numbers, so its groups cannot be averaged.",
                      code="not_numeric")
    min_cell = agreements.small_cell_threshold(store, dataset["id"])
    rel = scopes.scoped_relation(store, dataset, apply_scope=apply_scope, include_row_key=True,
                                 lazy=True)
    found = group_compare.compare(rel, group, outcome, min_cell=min_cell, key=ROW_KEY,
                                  only=list(only) if only else None)
    if found["test"] is None:
        return None
    meta = {c["column_name"]: c for c in columns.list_columns(store, str(dataset["id"]))}
    labels = {k: (v.get("display_name") or k) for k, v in meta.items()}
    value_labels = columns.value_labels(store, str(dataset["id"])).get(group, {})
    items = []
    rows = []
    for g in found["groups"]:
        shown = value_labels.get(str(g["group"]), g["group"])
        n_label = f"fewer than {min_cell}" if g["suppressed"] else str(g["n"])
        items.append((shown, g["mean"], n_label))
        rows.append([shown, g["mean"], g["n"] if not g["suppressed"] else None])
    answer = wording.grouped_sentence("avg", outcome, group, items, labels) + \
        test_sentence(found["test"]) + _interval_sentence(found["test"], value_labels)
    scope = scopes.result_scope(store, dataset) if apply_scope else None
    return {
        "answer": answer,
        "table_data": {"columns": [group, f"avg_{outcome}", "n"], "rows": rows,
                       "truncated": False, "row_count": len(rows),
                       "n_label": [i[2] for i in items]},
        "facts": {"method_line": None, "rows_used": found["rows_used"],
                  "rows_in_table": int(dataset.get("row_count") or 0),
                  "filtered": scope is not None or bool(only), "nulls_ignored": 0,
                  "caveats": assumption_caveats(found["assumption_checks"]), "op": "avg",
                  "assumption_checks": found["assumption_checks"],
                  "assumption_test": found["test"]["test"]},
        "suppression": found["suppression"] if found["suppression"]["applied"] else None,
        "test": found["test"], "groups": found["groups"], "scope": scope,
    }


def _interval_sentence(test: dict[str, Any], value_labels: Mapping[str, str]) -> str:
    """The 95% interval of the difference between two groups' means, when there is one."""
    if test.get("ci_low") is None or len(test.get("groups") or []) != 2:
        return ""
    first, second = (value_labels.get(str(g), str(g)) for g in test["groups"])
    return (f" The difference in means ({first} minus {second}) is "
            f"{test['mean_difference']:.3g}, 95% CI {test['ci_low']:.3g} to {test['ci_high']:.3g}.")

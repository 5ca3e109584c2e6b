"""The pair scan the queue runs after every import and change: every pair of a
dataset's analysable columns tested once (analysis/pair_scan.py), with the pairs that
merely restate each other marked, kept for the Patterns page's Pairs and Map tabs."""

from __future__ import annotations

from typing import Any

from .. import dtypes
from ..analysis import factor_rank, pair_scan
from ..analysis.quality import column_kind
from ..jobs import JobContext
from ..ops.encoded import SUFFIX
from ..store import Store, columns, datasets, insights, signals
from ..store.columns import column_facts
from ..store.datasets import agreements
from ..store.history.column_provenance import made_from
from .registry import register_kind

KIND = "insight_discovery"
SAMPLE_ROWS = 200_000
# Columns the user calculated are scanned and drawn too: a link to a column they were
# made from is marked as the same thing measured twice, a link to any other is a finding.
MAP_ROLES = ("collected", "outcome", "calculated")
LEFT_OUT_ROLES = ("identifier", "missing_indicator")


def _parent(name: str) -> str | None:
    head, sep, _ = name.rpartition("_")
    return head if sep and len(head) >= 2 else None


def structural(a: dict[str, Any], b: dict[str, Any], pair: dict[str, Any],
               made: dict[str, set[str]] | None = None) -> str | None:
    """Why a pair is the same thing measured twice, or None. `made` maps a column the
    operation log made to the columns it was made from."""
    na, nb = a["column_name"], b["column_name"]
    if na + SUFFIX == nb or nb + SUFFIX == na:
        return "encoded_sibling"
    made = made or {}
    if na in made.get(nb, set()) or nb in made.get(na, set()):
        return "calculated_from_other"
    if a.get("indicator_family") and a.get("indicator_family") == b.get("indicator_family"):
        return "one_hot_family"
    if pair.get("determines"):
        return "categorical_determines"
    return None


def compute(store: Store, dataset: dict[str, Any], *, check: Any = lambda: None,
            progress: Any = lambda _p, _m: None) -> dict[str, Any]:
    types = column_facts.column_types(store, dataset)
    counts = signals.column_counts(store, dataset, list(types))
    meta = {c["column_name"]: c for c in columns.list_columns(store, dataset["id"])}
    roles = {name: m["classification"] for name, m in meta.items()}
    kept, withheld = factor_rank.triage("", counts, roles)
    declared = (agreements.get(store, dataset["id"]) or {}).get("weight_column")
    weight = declared if declared in types and column_kind(types[declared]) == "numeric" else None
    chosen = [(name, how, types[name]) for name, how in kept.items()
              if roles.get(name) not in LEFT_OUT_ROLES and name != weight]
    total = dataset["row_count"]
    sampled = total > SAMPLE_ROWS
    with signals.working_rows(store, dataset, apply_scope=False,
                              sample_rows=SAMPLE_ROWS if sampled else None) as (rel, _):
        found = pair_scan.scan(rel, chosen, weight=(weight, types[weight]) if weight else None,
                               check=check, progress=progress)
    caveats = signals.missing_code_caveats(store, dataset["id"], [c[0] for c in chosen])
    made = made_from(store, dataset["id"], set(types))
    for pair in found["pairs"]:
        a, b = meta.get(pair["col_a"], {"column_name": pair["col_a"]}), \
            meta.get(pair["col_b"], {"column_name": pair["col_b"]})
        reason = structural(a, b, pair, made)
        pair["structural"] = reason is not None
        pair["structural_reason"] = reason
        pair["shared_parent"] = reason is None and _parent(pair["col_a"]) is not None and \
            _parent(pair["col_a"]) == _parent(pair["col_b"])
        pair.pop("determines", None)
        pair["missing_codes_caveats"] = [c for c in caveats
                                         if c.startswith((f"{pair['col_a']}: ", f"{pair['col_b']}: "))]
    nodes = [{"column": name, "kind": dtypes.kind(dtype),
              "tested_as": "number" if how == "number" else "category",
              "role": roles.get(name), "display_name": meta.get(name, {}).get("display_name") or name}
             for name, how, dtype in chosen]
    return {"pairs": found["pairs"], "untested": found["untested"], "nodes": nodes,
            "weight_column": weight if any(p.get("weighted") for p in found["pairs"]) else None,
            "identifiers_left_out": len({w["name"] for w in withheld if w["reason"] == "identifier"}
                                        | {c for c, r in roles.items() if r == "identifier"}),
            "sampled": {"sampled": sampled, "rows_used": min(total, SAMPLE_ROWS),
                        "rows_total": total}}


@register_kind(KIND, label="Looking for columns that move together", on_change=True,
               imports=("scipy.stats",))
def insight_discovery(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    dataset = datasets.get(store, dataset_id)
    result = compute(store, dataset, check=ctx.check, progress=ctx.progress)
    ctx.check()
    insights.save_scan(store, dataset_id, dataset.get("data_version"), result)
    return {"pairs": len(result["pairs"])}

"""Whether a factor ranking holds inside the groups of another column: which columns
can define groups, and per factor its correlation in each large-enough group, the
pooled and within-group figures, Cochran's Q and I² across the groups, reversals of
sign, each family of tests corrected by Benjamini-Hochberg."""

from __future__ import annotations

import math
from typing import Any, Mapping

import numpy as np
import pandas as pd

from ..analysis import factors as coef
from ..core.conditions import kind_of
from ..core.errors import Invalid
from ..store import Store
from ..store import columns as columns_store
from ..store.stats import factor_rows
from ..store.stats.analysis_rows import read
from ..store.stats.describe_stats import group_sizes
from ..store.tables import table_columns
from . import ranking as factor_ranking

MAX_GROUPS = 12
MIN_GROUP_N = 30
FLOOR_MESSAGE = (f"Groups with fewer than {MIN_GROUP_N} rows are not ranked: a correlation "
                 "from so few rows cannot tell no relationship apart from a strong one.")


def group_columns(store: Store, dataset: Mapping[str, Any], target: str | None,
                  max_groups: int = MAX_GROUPS) -> dict[str, Any]:
    """The columns that can split the rows into 2 to `max_groups` groups, each with
    its number of groups and of groups with at least MIN_GROUP_N rows, and the
    columns not offered with the reason."""
    every = table_columns(store, dataset["table_name"])
    meta = {m["column_name"]: m for m in columns_store.list_columns(store, dataset["id"])}
    names = [c for c in every if not (meta.get(c) or {}).get("hidden")]
    rows = read(store, dataset, names, weighted=False)
    prof = factor_rows.profiles(store, rows, names)
    eligible, rejected = [], []
    offered: set[str] = set()
    for name in names:
        m = meta.get(name) or {}
        role = m.get("classification")
        n = prof[name]["distinct"]
        reason = None
        if name == target:
            reason = "is_target"
        elif role in ("identifier",):
            reason = f"excluded_{role}"
        elif kind_of(every[name]) == "date":
            reason = "excluded_date"
        elif n <= 1:
            reason = "single_value"
        elif n > max_groups:
            reason = "too_many_values"
        elif name.endswith("_encoded") and name[: -len("_encoded")] in offered:
            reason = "encoded_duplicate"
        if reason:
            rejected.append({"name": name, "reason": reason})
            continue
        sizes = group_sizes(store, rows, name)
        offered.add(name)
        eligible.append({"name": name, "display_name": m.get("display_name") or name,
                         "n_groups": n, "n_groups_above_floor":
                             sum(1 for _, k in sizes if k >= MIN_GROUP_N)})
    return {"eligible": eligible, "rejected": rejected, "max_groups": max_groups,
            "min_group_n": MIN_GROUP_N}


def subgroups(store: Store, dataset: Mapping[str, Any], target: str, group: str, method: str,
              alpha: float) -> dict[str, Any]:
    if method not in ("pearson", "spearman", "kendall"):
        method = "pearson"
    every = table_columns(store, dataset["table_name"])
    if group not in every:
        raise Invalid(f"This dataset has no column named '{group}'.", code="column_not_found")
    if group == target:
        raise Invalid("The grouping variable cannot be the outcome.", code="group_is_target")
    pooled = factor_ranking.rank(store, dataset, target, method=method, alpha=alpha)
    if not pooled["target_encoding"]["direction_ok"]:
        raise Invalid(f"'{target}' is a category, so there is no correlation to split by group.",
                      code="unsupported_target")
    text_columns = [c["name"] for c in pooled["columns"]
                    if c["name"] != group and kind_of(every[c["name"]]) in ("text", "boolean")]
    factors = [c for c in pooled["columns"] if c["name"] != group and c["name"] not in text_columns]
    numbers = [c["name"] for c in factors if c["measure"] is None]
    measures = [c["name"] for c in factors if c["measure"] is not None]
    rows = read(store, dataset, [target, group, *numbers, *measures], weighted=False,
                with_key=True)
    sizes = group_sizes(store, rows, group)
    if len(sizes) > MAX_GROUPS:
        raise Invalid(f"'{group}' has more than {MAX_GROUPS} distinct values, so it cannot "
                      "define subgroups.", code="too_many_values")
    threshold = rows.threshold
    ranked_values = [v for v, n in sizes if n >= MIN_GROUP_N]
    groups = [{"value": v, "n": None if threshold is not None and n < threshold else n,
               "ranked": n >= MIN_GROUP_N} for v, n in sizes]
    per_group = factor_rows.grouped_correlations(store, rows, group, target, numbers) \
        if method == "pearson" else {}
    frame = factor_rows.sample(store, rows, factor_ranking.EXHAUSTIVE_ROWS, factor_ranking.SEED)
    codes = pd.Categorical(frame[group].astype("object"), categories=[v for v, _ in sizes])
    gcodes = np.asarray(codes.codes)
    t = frame[target].astype("float64").to_numpy()

    results: list[dict[str, Any]] = []
    corr_p: list[float | None] = []
    corr_at: list[tuple[int, int]] = []
    het_p: list[float | None] = []
    for c in factors:
        name = c["name"]
        entry: dict[str, Any] = {
            "name": name, "measure": c["measure"], "pooled_corr": c["pearson_corr"],
            "pooled_significant": c["p_adjusted"] is not None and c["p_adjusted"] < alpha,
            "pooled_leakage_note": c["leakage_note"], "leakage_restates": c["leakage_restates"],
            "int_code_note": c["int_code_note"], "measure_note": c["measure_note"],
            "level_note": c["level_note"], "per_group": [],
            "sign_reversal": {"reversed": False, "pooled_direction": None,
                              "n_groups_opposite": 0, "confirmed": False},
            "pooled_vs_within": {"within_corr": None, "diverges": False},
            "heterogeneity": {"significant": False, "i_squared": None, "q": None,
                              "p_adjusted": None}}
        rs, ns = [], []
        if c["measure"] is not None:
            nested = factor_rows.nested_moments(store, rows, group, name, target)
            for v in ranked_values:
                found = coef.eta_from_groups(nested.get(v, []))
                n = found["n"] if found else 0
                entry["per_group"].append(_group_entry(v, found["value"] if found else None, n,
                                                       threshold))
        else:
            x = frame[name].astype("float64").to_numpy()
            for gi, v in enumerate(v for v, _ in sizes):
                if v not in ranked_values:
                    continue
                if method == "pearson":
                    r, n = per_group.get(v, {}).get(name, (None, 0))
                    p = coef.correlation_p(r, n)
                else:
                    idx = gcodes == gi
                    r, p, n = coef.rank_correlation(method, t[idx], x[idx])
                entry["per_group"].append(_group_entry(v, r, n, threshold))
                if r is not None:
                    rs.append(r)
                    ns.append(n)
                    corr_p.append(p)
                    corr_at.append((len(results), len(entry["per_group"]) - 1))
            within, wn = coef.centred_correlation(t, x, gcodes, ranks=method != "pearson")
            entry["pooled_vs_within"]["within_corr"] = within
            pooled_r = c["pearson_corr"]
            if within is not None and pooled_r is not None:
                lo, hi = coef.fisher_ci(within, wn, len(ranked_values) - 1)
                entry["pooled_vs_within"]["diverges"] = (lo is not None and hi is not None
                                                         and not lo <= pooled_r <= hi)
            het = coef.heterogeneity(rs, ns)
            if het is not None:
                entry["heterogeneity"].update({"q": het["q"], "i_squared": het["i_squared"]})
                het_p.append(het["p"])
            else:
                het_p.append(None)
            if pooled_r and len(rs) >= 2:
                opposite = [r for r in rs if r * pooled_r < 0]
                if len(opposite) == len(rs):
                    entry["sign_reversal"].update({
                        "reversed": True,
                        "pooled_direction": "positive" if pooled_r > 0 else "negative",
                        "n_groups_opposite": len(opposite)})
        results.append(entry)

    adjusted = coef.bh_adjust(corr_p)
    for (fi, gi), q in zip(corr_at, adjusted, strict=True):
        results[fi]["per_group"][gi]["p_adjusted"] = q
        if q is not None and q < alpha and results[fi]["sign_reversal"]["reversed"]:
            results[fi]["sign_reversal"]["confirmed"] = True
    number_results = [r for r in results if r["measure"] is None]
    for item, q in zip(number_results, coef.bh_adjust(het_p), strict=True):
        item["heterogeneity"]["p_adjusted"] = q
        item["heterogeneity"]["significant"] = q is not None and q < alpha

    meta = columns_store.list_columns(store, dataset["id"])
    families: dict[str, list[str]] = {}
    for m in meta:
        if m.get("indicator_family") and m["column_name"] in {f["name"] for f in results}:
            families.setdefault(m["indicator_family"], []).append(m["column_name"])
    n_refused = len(sizes) - len(ranked_values)
    n_ungrouped = factor_rows.blank_count(store, rows, group)
    reversed_n = sum(1 for r in results if r["sign_reversal"]["reversed"])
    if len(ranked_values) < 2:
        interpretation = (f"Fewer than two groups of {group} are large enough to rank, so "
                          "nothing can be compared.")
    elif reversed_n:
        interpretation = (f"{reversed_n} factor(s) point the other way inside every group of "
                          f"{group}: the whole-dataset figure mixes differences between groups "
                          "with the relationship itself.")
    else:
        interpretation = (f"The ranking was repeated inside each large-enough group of {group}; "
                          "differences flagged above go beyond what sampling noise explains.")
    return {
        "group_column": group, "target_column": target, "groups": groups, "factors": results,
        "floor": {"min_group_n": MIN_GROUP_N, "message": FLOOR_MESSAGE,
                  "suppression": None if threshold is None else {
                      "message": "Some group sizes are not shown.", "threshold": threshold}},
        "note": "not_enough_rankable_groups" if len(ranked_values) < 2 else None,
        "search_space": {"n_group_values": len(sizes), "n_groups_ranked": len(ranked_values),
                         "n_groups_refused": n_refused, "n_factors": len(results),
                         "n_correlation_tests": len(corr_p),
                         "n_heterogeneity_tests": sum(1 for p in het_p if p is not None),
                         "alpha": alpha},
        "n_rows_ungrouped": n_ungrouped,
        "indicator_families": {k: v for k, v in families.items() if len(v) > 1},
        "interpretation": interpretation,
        "left_out_text_columns": text_columns,
        **{k: pooled[k] for k in ("left_out_derived", "left_out_too_few_rows",
                                  "left_out_near_constant", "hidden_calculated_columns",
                                  "left_out_many_levels", "lineage_unchecked")},
    }


def _group_entry(value: Any, r: float | None, n: int, threshold: int | None) -> dict[str, Any]:
    hidden = threshold is not None and n < threshold
    return {"value": value, "corr": None if hidden or r is None or not math.isfinite(r) else r,
            "n": None if hidden else n}

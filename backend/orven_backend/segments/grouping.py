"""Segments: which number columns can group rows, how many groups the data suggests,
the grouping itself (k-means on a seeded sample, every row then assigned in DuckDB),
keeping it as a column, and an outcome compared across the groups. A saved or
compared grouping is first found again and must match what the user saw."""

from __future__ import annotations

import json
import threading
from collections import OrderedDict
from typing import Any, Callable, Mapping, Sequence

from ..core.conditions import kind_of
from ..core.errors import Conflict, Invalid
from ..enrichment import register_kind
from ..jobs import JobContext
from ..ops.segments import MAX_NAME, nearest_distance_sql, nearest_group_sql
from ..store import Store, datasets, enrichment_queue, history
from ..store import columns as columns_store
from ..store.datasets import agreements, scopes
from ..store.health import health_details
from ..store.settings import kv
from ..store.stats import factor_rows, segment_rows
from ..store.stats.analysis_rows import read
from ..store.tables import table_columns

FIT_ROWS = 200_000
K_ROWS = 20_000
SILHOUETTE_ROWS = 10_000
POINT_ROWS = 1_500
MAX_K = 10
SPARSE = 0.3              # a column blank on more than this share of rows is mostly empty
CODE_LEVELS = 20
K_KIND = "segment_suggest_k_precompute"
EXHAUSTIVE_KIND = "segment_precompute_exhaustive"
# What finding groups imports when it first runs.
CLUSTERING = ("sklearn.cluster", "sklearn.decomposition", "sklearn.metrics")
LOW_COVERAGE = 80.0       # groups that describe fewer rows than this percentage say so
LLOYD_ROUNDS = 100        # the thorough pass's centre updates over every row, at most
STALE_TEXT = "These groups no longer match the data. Find the groups again."
_cache: OrderedDict[str, dict[str, Any]] = OrderedDict()
_lock = threading.Lock()


def _numbers(store: Store, dataset: Mapping[str, Any]) -> tuple[list[str], dict[str, Any]]:
    every = table_columns(store, dataset["table_name"])
    meta = {m["column_name"]: m for m in columns_store.list_columns(store, dataset["id"])}
    names = [c for c, t in every.items() if kind_of(t) == "number"
             and not (meta.get(c) or {}).get("hidden")
             and (meta.get(c) or {}).get("classification") != "identifier"]
    return names, meta


def suggest_features(store: Store, dataset: Mapping[str, Any], top_n: int = 20) -> dict[str, Any]:
    """Filled, varying number columns that are not category codes, one of each pair
    with |r| above 0.95 dropped; whole-number columns with few values whose level
    is unknown are asked about instead."""
    names, meta = _numbers(store, dataset)
    rows = read(store, dataset, names, weighted=False)
    usable, needs_level, sparse, codes = _sort_columns(store, dataset, rows, names)
    kept: list[str] = []
    for name in usable:
        pairs = factor_rows.correlations(store, rows, name, kept) if kept else {}
        if any(r is not None and abs(r) > 0.95 for r, _ in pairs.values()):
            continue
        kept.append(name)
    kept = kept[:top_n]
    reason = None
    if len(kept) < 2:
        reason = ("Segments needs at least 2 numeric columns to group rows into."
                  if not needs_level else
                  "The number columns here may be rating scales or category codes; say which "
                  "are ordered scales to use them.")
    return {"columns": kept, "no_usable_reason": reason, "needs_level_columns": needs_level,
            "excluded_sparse": sparse, "nominal_codes": codes, "candidates": names}


def _sort_columns(store: Store, dataset: Mapping[str, Any], rows: Any, names: Sequence[str]
                  ) -> tuple[list[str], list[str], list[dict[str, Any]], list[str]]:
    """Number columns sorted by what they can do for a grouping, on the given rows:
    usable, level unknown (ask), mostly empty, and declared category codes. Constant
    columns and row numbers are in none of them."""
    levels = columns_store.measurement_levels(store, dataset["id"])
    total = factor_rows.row_count(store, rows)
    prof = factor_rows.profiles(store, rows, names) if names else {}
    usable: list[str] = []
    needs_level: list[str] = []
    sparse: list[dict[str, Any]] = []
    codes: list[str] = []
    for name in names:
        p = prof[name]
        level = (levels.get(name) or {}).get("level")
        if p["distinct"] <= 1:
            continue
        if total and (total - p["present"]) / total > SPARSE:
            sparse.append({"column": name, "missing_pct": round((total - p["present"]) / total * 100, 1),
                           "rows": total - p["present"]})
            continue
        if level in ("nominal", "identifier"):
            codes.append(name)
            continue
        if p["whole"] and p["distinct"] <= CODE_LEVELS and level not in ("ordinal", "interval_ratio"):
            needs_level.append(name)
            continue
        if p["distinct"] == total and p["whole"] and p["max"] is not None and \
                float(p["max"]) - float(p["min"]) + 1 == total:
            continue           # a row number
        usable.append(name)
    return usable, needs_level, sparse, codes


def _k_key(dataset_id: str) -> str:
    return f"segment_k:{dataset_id}"


def suggest_k(store: Store, dataset: Mapping[str, Any], max_k: int = 8,
              features: Sequence[str] | None = None) -> dict[str, Any]:
    import numpy as np

    # loads numpy when first used, not at start
    from ..analysis import segments as seg

    max_k = max(2, min(MAX_K, max_k))
    chosen = list(features) if features else suggest_features(store, dataset)["columns"]
    if len(chosen) < 2:
        raise Invalid("Segments needs at least 2 numeric columns to group rows into.",
                      code="too_few_columns")
    rows = read(store, dataset, chosen, weighted=False, with_key=True)
    cover = segment_rows.coverage(store, rows, chosen)
    matrix = segment_rows.complete_sample(store, rows, chosen, K_ROWS, seg.SEED)
    if len(matrix) < max_k + 1:
        raise Invalid("Too few complete rows to group.", code="too_few_rows")
    centre, spread = seg.scaling(matrix, "standard")
    scaled = (matrix - np.asarray(centre)) / np.asarray(spread)
    k_range = list(range(2, max_k + 1))
    inertia = [seg.fit(scaled, k)[1] for k in k_range]
    return {"suggested_k": seg.elbow(k_range, inertia), "k_range": k_range,
            "inertia_curve": inertia, "sampled": cover["complete"] > K_ROWS,
            "feature_columns": chosen, "max_k": max_k}


@register_kind(K_KIND, label="Preparing natural groups", on_change=True, imports=CLUSTERING)
def _precompute_k(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    dataset = datasets.get(store, dataset_id)
    ctx.progress(10, "Finding the suggested number of groups")
    try:
        found = suggest_k(store, dataset, 8)
    except Invalid as exc:
        found = {"error": exc.message}
    kv.put(store, _k_key(dataset_id), {"version": history.data_version(store, dataset_id),
                                       "result": found})
    return {"ready": "error" not in found}


def peek_k(store: Store, dataset: Mapping[str, Any], max_k: int = 8) -> dict[str, Any]:
    stored = kv.get(store, _k_key(dataset["id"])) or {}
    version = history.data_version(store, dataset["id"])
    if "suggested_k" in (stored.get("result") or {}):
        # A suggestion worked out before the latest change still guides the first run;
        # the grouping itself is always computed on the data as it is now.
        return {"ready": True, **stored["result"], "current": stored.get("version") == version}
    if stored.get("version") == version:
        return {"ready": False, "can_prepare": False,
                "reason": {"state": "failed", "message": stored["result"].get("error")}}

    queued = [i for i in enrichment_queue.items(store)
              if i.get("dataset_id") == dataset["id"] and i.get("job_type") == K_KIND
              and i.get("status") in ("pending", "running")]
    if queued:
        state = "running" if queued[0]["status"] == "running" else "queued"
        return {"ready": False, "can_prepare": False, "reason": {"state": state, "message": None}}
    return {"ready": False, "can_prepare": True, "reason": {"state": "not_started", "message": None}}


def _request(n_clusters: int, features: Sequence[str], scaling: str, max_features: int | None,
             conditions: Any, hand_picked: Sequence[str] | None = None) -> dict[str, Any]:
    # loads numpy when first used, not at start
    from ..analysis import segments as seg

    if scaling not in seg.SCALINGS:
        raise Invalid(f"Unknown scaling {scaling!r}.", code="invalid_scaling")
    if not 2 <= n_clusters <= MAX_K:
        raise Invalid(f"Choose between 2 and {MAX_K} groups.", code="invalid_k")
    chosen = list(dict.fromkeys(features))
    if max_features is not None:
        if max_features < 2:
            raise Invalid("Keep at least 2 columns.", code="invalid_max_features")
        chosen = chosen[:max_features]
    if len(chosen) < 2:
        raise Invalid("Select at least 2 columns.", code="too_few_columns")
    if conditions is not None and not isinstance(conditions, list):
        raise Invalid("Conditions must be a list.", code="invalid_condition")
    request: dict[str, Any] = {"n_clusters": n_clusters, "feature_columns": chosen,
                               "scaling": scaling, "conditions": conditions or None}
    if hand_picked is not None:
        # Only the columns the user ticked are kept whatever their blanks; the rest came
        # from the suggestion and may be dropped to keep rows in the groups.
        request["hand_picked"] = sorted(set(hand_picked) & set(chosen))
    return request


def _cache_key(store: Store, dataset: Mapping[str, Any], request: dict[str, Any]) -> str:
    return json.dumps({"d": dataset["id"], "v": history.data_version(store, dataset["id"]),
                       "s": scopes.stored(store, dataset["id"]), "r": request,
                       "a": agreements.get(store, dataset["id"])}, sort_keys=True, default=str)


def _cached(key: str, want: str | None) -> dict[str, Any] | None:
    """The thorough grouping when there is one, else the quick one; `want` narrows it
    to one pass (a small table's only pass counts as thorough)."""
    keys = [key] if want == "fast" else [f"exhaustive:{key}", key]
    with _lock:
        for k in keys:
            found = _cache.get(k)
            if found is not None and (want != "exhaustive" or found["_cache"]["quality"] == want):
                _cache.move_to_end(k)
                return found
    return None


def _remember(key: str, found: dict[str, Any]) -> None:
    with _lock:
        _cache[key] = found
        while len(_cache) > 16:
            _cache.popitem(last=False)


def _pending_key(dataset_id: str) -> str:
    return f"segment_exhaustive:{dataset_id}"


def compute(store: Store, dataset: Mapping[str, Any], n_clusters: int, features: Sequence[str],
            scaling: str = "standard", max_features: int | None = None, conditions: Any = None,
            cache_only: bool = False, hand_picked: Sequence[str] | None = None,
            queue: Callable[[], None] | None = None, want: str | None = None) -> dict[str, Any]:
    """The grouping. Above FIT_ROWS complete rows the first reply is a quick estimate
    (centres fitted on a seeded sample) and `queue` starts the thorough pass, which
    later replies return. `want` "fast" or "exhaustive" asks for that pass only."""
    request = _request(n_clusters, features, scaling, max_features, conditions, hand_picked)
    key = _cache_key(store, dataset, request)
    hit = _cached(key, want)
    if hit is not None:
        return hit
    if cache_only:
        return {"ready": False}
    found = _compute(store, dataset, request, exhaustive=want == "exhaustive")
    if found["_cache"]["quality"] == "fast" and queue is not None:
        pending = kv.get(store, _pending_key(dataset["id"])) or []
        kv.put(store, _pending_key(dataset["id"]), [*pending, request][-8:])
        queue()
        found["_cache"]["exhaustive_pending"] = True
    prefix = "exhaustive:" if want == "exhaustive" else ""
    _remember(prefix + key, found)
    effective = found["scope_snapshot"]["request"]
    if effective != request:
        _remember(prefix + _cache_key(store, dataset, effective), found)
    return found


@register_kind(EXHAUSTIVE_KIND, label="Finding groups over every row", imports=CLUSTERING)
def _exhaustive(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    """The thorough groupings asked for since the last run: centres refined over every
    row; each is kept for the quick estimate's request, which then answers with it."""
    dataset = datasets.get(store, dataset_id)
    requests = kv.get(store, _pending_key(dataset_id)) or []
    kv.delete(store, _pending_key(dataset_id))
    done = 0
    for i, request in enumerate(requests):
        ctx.check()
        ctx.progress(100 * i / max(1, len(requests)), "Finding groups over every row")
        try:
            found = _compute(store, dataset, request, exhaustive=True, check=ctx.check)
        except Invalid:
            continue
        _remember(f"exhaustive:{_cache_key(store, dataset, request)}", found)
        _remember(f"exhaustive:{_cache_key(store, dataset, found['scope_snapshot']['request'])}",
                  found)
        done += 1
    return {"grouped": done}


def _drop_for_coverage(store: Store, rows: Any, chosen: list[str], hand_picked: set[str],
                       cover: dict[str, Any]) -> tuple[list[str], list[dict[str, Any]], dict[str, Any]]:
    """While the groups would describe too few rows, drops the mostly-empty suggested
    columns (most blanks first) that keep at least 2 columns and bring rows back."""
    dropped: list[dict[str, Any]] = []
    total = cover["rows"]
    if not total:
        return chosen, dropped, cover
    candidates = sorted((f for f in chosen if f not in hand_picked
                         and cover["blank"][f] / total > SPARSE),
                        key=lambda f: (-cover["blank"][f], chosen.index(f)))
    for name in candidates:
        if cover["complete"] / total * 100 >= LOW_COVERAGE or len(chosen) <= 2:
            break
        rest = [f for f in chosen if f != name]
        after = segment_rows.coverage(store, rows, rest)
        if after["complete"] <= cover["complete"]:
            continue
        dropped.append({"column": name, "missing_pct": round(cover["blank"][name] / total * 100, 1),
                        "rows": cover["blank"][name]})
        chosen, cover = rest, after
    return chosen, dropped, cover


def _refine(store: Store, rows: Any, chosen: Sequence[str], centre: Sequence[float],
            spread: Sequence[float], centroids: Any, check: Callable[[], None] | None) -> Any:
    """Lloyd's updates over every complete row, counted in DuckDB: each centre moves to
    the mean of the rows nearest to it, until none moves. An empty group keeps its
    centre. Centres are rounded to 10 decimals so that a repeat lands on the same ones."""
    import numpy as np

    current = np.round(np.asarray(centroids, dtype=float), 10)
    c, s = np.asarray(centre), np.asarray(spread)
    for _ in range(LLOYD_ROUNDS):
        if check is not None:
            check()
        summary = segment_rows.group_summary(store, rows, chosen,
                                             nearest_group_sql(chosen, centre, spread,
                                                               current.tolist()))
        moved = current.copy()
        for g, got in summary.items():
            moved[g] = (np.asarray([got["means"][f] for f in chosen]) - c) / s
        moved = np.round(moved, 10)
        if np.array_equal(moved, current):
            break
        current = moved
    return current


def _compute(store: Store, dataset: Mapping[str, Any], request: dict[str, Any],
             exhaustive: bool = False, check: Callable[[], None] | None = None) -> dict[str, Any]:
    import numpy as np

    # loads numpy when first used, not at start
    from ..analysis import segments as seg

    chosen, k = list(request["feature_columns"]), request["n_clusters"]
    every = table_columns(store, dataset["table_name"])
    for name in chosen:
        if name not in every:
            raise Invalid(f"This dataset has no column named '{name}'.", code="column_not_found")
        if kind_of(every[name]) != "number":
            raise Invalid(f"'{name}' does not hold numbers, so it cannot group rows.",
                          code="not_numeric")
    rows = segment_rows.filtered(read(store, dataset, chosen, weighted=False, with_key=True),
                                 request["conditions"])
    cover = segment_rows.coverage(store, rows, chosen)
    dropped: list[dict[str, Any]] = []
    if request.get("hand_picked") is not None:
        chosen, dropped, cover = _drop_for_coverage(store, rows, chosen,
                                                    set(request["hand_picked"]), cover)
    # The request that finds these groups again: the columns actually used.
    effective = {key: v for key, v in request.items() if key != "hand_picked"}
    effective["feature_columns"] = chosen
    matrix = segment_rows.complete_sample(store, rows, chosen, FIT_ROWS, seg.SEED)
    if len(matrix) < k * 2:
        raise Invalid("Too few rows have a value in every chosen column to form these groups.",
                      code="too_few_rows")
    thorough = exhaustive and cover["complete"] > FIT_ROWS
    if thorough:
        centre, spread = seg.scaling_from(segment_rows.spread_stats(store, rows, chosen), chosen,
                                          request["scaling"])
    else:
        centre, spread = seg.scaling(matrix, request["scaling"])
    scaled = (matrix - np.asarray(centre)) / np.asarray(spread)
    centroids, inertia = seg.fit(scaled, k)
    if thorough:
        centroids = _refine(store, rows, chosen, centre, spread, centroids, check)
        inertia = segment_rows.total_distance(
            store, rows, nearest_distance_sql(chosen, centre, spread, centroids.tolist()))
    group_sql = nearest_group_sql(chosen, centre, spread, centroids.tolist())
    summary = segment_rows.group_summary(store, rows, chosen, group_sql)
    # Labels by size, largest group first; centroids reordered to match.
    order = sorted(range(k), key=lambda i: (-summary.get(i, {"size": 0})["size"], i))
    centroids = centroids[order]
    group_sql = nearest_group_sql(chosen, centre, spread, centroids.tolist())
    summary = {new: summary[old] for new, old in enumerate(order) if old in summary}
    labels = list(range(k))
    membership = segment_rows.membership_hash(store, rows, group_sql, labels)
    sample_x, sample_g = segment_rows.grouped_sample(store, rows, chosen, group_sql,
                                                     SILHOUETTE_ROWS, seg.SEED)
    silhouette = None
    if len(set(sample_g.tolist())) > 1:
        from sklearn.metrics import silhouette_score

        silhouette = float(silhouette_score((sample_x - np.asarray(centre)) / np.asarray(spread),
                                            sample_g))
    pts = seg.projection((sample_x[:POINT_ROWS] - np.asarray(centre)) / np.asarray(spread))
    overall = segment_rows.overall(store, rows, chosen)
    threshold = rows.threshold
    used = sum(s["size"] for s in summary.values())
    clusters = []
    for label in labels:
        s = summary.get(label, {"size": 0, "means": {f: float("nan") for f in chosen}})
        withheld = threshold is not None and s["size"] < threshold
        clusters.append({
            "label": label, "name": f"Group {label + 1}",
            "size": None if withheld else s["size"],
            "pct": None if withheld else (s["size"] / used * 100 if used else 0.0),
            "withheld": withheld,
            "distinguishing": [] if withheld else seg.distinguishing(
                s["means"], {f: m for f, (m, _) in overall.items()},
                {f: sd for f, (_, sd) in overall.items()}),
            "means": {} if withheld else s["means"]})
    notices = []
    if any(c["withheld"] for c in clusters):
        notices.append({"severity": "warning", "text": "A group is too small to report under "
                        "this dataset's privacy settings."})
    # Columns declared as category codes group rows by their numbers all the same: said.
    levels = columns_store.measurement_levels(store, dataset["id"])
    codes_in_use = [f for f in chosen
                    if (levels.get(f) or {}).get("level") in ("nominal", "identifier")]
    excluded = cover["rows"] - cover["complete"]
    coverage_pct = cover["complete"] / cover["rows"] * 100 if cover["rows"] else 0.0
    blanked = _converted_to_blank(store, dataset["id"])
    sparse_in_use = [{"column": f, "missing_pct": round(n / cover["rows"] * 100, 1), "rows": n,
                      "set_missing": blanked.get(f)}
                     for f, n in cover["blank"].items()
                     if cover["rows"] and n / cover["rows"] > SPARSE]
    codes = health_details.declared_missing_codes(store, dataset["id"])
    caveats = [{"column": f, "codes": [c["code"] for c in codes[f]]} for f in chosen if codes.get(f)]
    # The number columns not chosen that the suggestion would leave out as mostly empty
    # or as category codes, judged on the same rows as the grouping.
    names, _ = _numbers(store, dataset)
    gone = {d["column"] for d in dropped}
    others = [n for n in names if n not in chosen and n not in gone]
    _, _, sparse_out, codes_out = _sort_columns(
        store, dataset, segment_rows.filtered(read(store, dataset, others, weighted=False),
                                              request["conditions"]), others)
    sparse_left_out = [{**c, "reason": reason, "coverage_pct": round(coverage_pct, 1),
                        "set_missing": blanked.get(c["column"])}
                       for reason, group in (("dropped_for_coverage", dropped),
                                             ("mostly_empty", sparse_out)) for c in group]
    coverage_if_dropped = None
    rest = [f for f in chosen if f not in {s["column"] for s in sparse_in_use}]
    if sparse_in_use and len(rest) >= 2:
        coverage_if_dropped = segment_rows.coverage(store, rows, rest)["complete"] / cover["rows"] * 100
    return {
        "ready": True, "n_clusters": k, "feature_columns": chosen, "scaling": request["scaling"],
        "separation": seg.separation(silhouette), "silhouette": silhouette, "inertia": inertia,
        "clusters": clusters,
        "points": [{"x": float(p[0]), "y": float(p[1]), "cluster": int(g)}
                   for p, g in zip(pts, sample_g[:POINT_ROWS], strict=True)],
        "membership_hash": membership,
        "expected_sizes": [summary.get(label, {"size": 0})["size"] for label in labels],
        "centroids": centroids.tolist(), "centre": centre, "spread": spread,
        "scope_snapshot": {"request": effective, "scope": scopes.stored(store, dataset["id"])},
        "_cache": {"quality": "fast" if cover["complete"] > FIT_ROWS and not thorough
                   else "exhaustive", "exhaustive_pending": False},
        "suppression": {"withheld_count": sum(1 for c in clusters if c["withheld"]),
                        "notices": notices},
        "missing_codes_caveats": caveats,
        "low_coverage": coverage_pct < LOW_COVERAGE, "rows_coverage_pct": round(coverage_pct, 1),
        "sparse_columns_in_use": sparse_in_use,
        "coverage_if_sparse_dropped_pct": None if coverage_if_dropped is None
        else round(coverage_if_dropped, 1),
        "rows_excluded": excluded,
        "rows_excluded_by_column": {f: n for f, n in cover["blank"].items() if n},
        "rows_excluded_note": None, "rows_in_scope": cover["rows"], "rows_used": cover["complete"],
        "nominal_codes_left_out": codes_out, "nominal_codes_in_use": codes_in_use,
        "only_codes_available": bool(codes_in_use) and len(codes_in_use) == len(chosen),
        "sparse_columns_left_out": sparse_left_out,
        "sampled_fit": cover["complete"] > FIT_ROWS and not thorough}


def _converted_to_blank(store: Store, dataset_id: str) -> dict[str, dict[str, list[str]]]:
    """Per column, the answers the user's placeholder fixes still in effect turned into
    blanks: part of why a column is mostly empty."""
    found: dict[str, list[str]] = {}
    for e in history.timeline(store, dataset_id):
        params = e["params"] or {}
        if e["undone"] or e["op"] != "standardize_nulls" or params.get("target", "null") != "null":
            continue
        for column in params.get("column_names") or []:
            values = found.setdefault(column, [])
            values += [v for v in params.get("source_values") or [] if v not in values]
    return {c: {"values": v} for c, v in found.items() if v}


def rederive(store: Store, dataset: Mapping[str, Any], identity: Mapping[str, Any]) -> dict[str, Any]:
    """The grouping found again from its request; refused (409) when its membership or
    sizes differ from what the page was shown."""
    snapshot = identity.get("scope_snapshot") or {}
    request = snapshot.get("request") or {}
    quality = identity.get("quality")
    found = compute(store, dataset, int(identity.get("n_clusters") or 0),
                    identity.get("feature_columns") or [], identity.get("scaling") or "standard",
                    None, request.get("conditions"),
                    want=quality if quality in ("fast", "exhaustive") else None)
    if (found["membership_hash"] != identity.get("membership_hash")
            or list(identity.get("expected_sizes") or []) != found["expected_sizes"]
            or ((snapshot.get("scope") or {}).get("conditions") or [])
            != ((scopes.stored(store, dataset["id"]) or {}).get("conditions") or [])):
        raise Conflict(STALE_TEXT, code="segments_stale")
    return found


def save_column(store: Store, dataset: Mapping[str, Any], identity: Mapping[str, Any],
                new_col_name: str) -> dict[str, Any]:
    name = (new_col_name or "").strip()
    if not 1 <= len(name) <= MAX_NAME:
        raise Invalid(f"Name the new column with 1 to {MAX_NAME} characters.",
                      code="invalid_column_name")
    if name in table_columns(store, dataset["table_name"]):
        raise Invalid(f"This dataset already has a column named '{name}'.", code="column_exists")
    found = rederive(store, dataset, identity)
    stored_scope = scopes.stored(store, dataset["id"]) or {}
    conditions = [*(stored_scope.get("conditions") or []),
                  *(found["scope_snapshot"]["request"].get("conditions") or [])]
    history.apply(store, dataset["id"], "segment_column", {
        "new_column": name, "features": found["feature_columns"], "centre": found["centre"],
        "spread": found["spread"], "centroids": found["centroids"],
        "labels": [c["name"] for c in found["clusters"]], "conditions": conditions})
    threshold = agreements.effective_threshold(store, dataset["id"])
    total = int(dataset.get("row_count") or 0)
    fresh = datasets.get(store, dataset["id"])
    total = int(fresh.get("row_count") or total)
    return {"column": name, "groups": [{"name": c["name"], "count": c["size"]}
                                       for c in found["clusters"]],
            "rows_outside_scope": total - found["rows_in_scope"],
            "rows_ungrouped": found["rows_excluded"],
            "suppression": found["suppression"],
            "suppression_active": threshold["suppression_active"]}


def outcome(store: Store, dataset: Mapping[str, Any], identity: Mapping[str, Any],
            outcome_column: str) -> dict[str, Any]:
    every = table_columns(store, dataset["table_name"])
    if outcome_column not in every:
        raise Invalid(f"This dataset has no column named '{outcome_column}'.",
                      code="column_not_found")
    found = rederive(store, dataset, identity)
    chosen = found["feature_columns"]
    rows = segment_rows.filtered(
        read(store, dataset, list(dict.fromkeys([*chosen, outcome_column])), weighted=False,
             with_key=True), found["scope_snapshot"]["request"].get("conditions"))
    group_sql = nearest_group_sql(chosen, found["centre"], found["spread"], found["centroids"])
    levels = columns_store.measurement_levels(store, dataset["id"])
    numeric = kind_of(every[outcome_column]) == "number" and \
        (levels.get(outcome_column) or {}).get("level") not in ("nominal", "identifier")
    threshold = rows.threshold
    got = segment_rows.outcome_by_group(store, rows, group_sql, outcome_column, numeric)
    table: list[dict[str, Any]] = []
    missing = 0
    if numeric:
        for g, n, filled, mean in got:
            hidden = threshold is not None and n < threshold
            missing += int(n) - int(filled)
            table.append({"group": found["clusters"][int(g)]["name"], "rows": None if hidden else int(n),
                          "withheld": hidden, "mean": None if hidden else mean})
        level_names: list[str] = []
    else:
        per: dict[int, dict[str | None, int]] = {}
        for g, level, n in got:
            per.setdefault(int(g), {})[level] = int(n)
        level_names = sorted({lv for d in per.values() for lv in d if lv is not None})
        for g, counts in sorted(per.items()):
            n = sum(counts.values())
            filled = n - counts.get(None, 0)
            missing += counts.get(None, 0)
            hidden = threshold is not None and n < threshold
            table.append({"group": found["clusters"][g]["name"], "rows": None if hidden else n,
                          "withheld": hidden,
                          "shares": None if hidden else {lv: (counts.get(lv, 0) / filled * 100
                                                              if filled else None)
                                                         for lv in level_names}})
    return {"outcome_column": outcome_column, "numeric": numeric, "levels": level_names,
            "rate_level": None, "table": table, "n_outcome_missing": missing,
            "n_unassigned": found["rows_excluded"],
            "n_out_of_scope": int(datasets.get(store, dataset["id"]).get("row_count") or 0)
            - found["rows_in_scope"],
            "circular": outcome_column in chosen, "suppression": found["suppression"],
            "post_hoc_caveat": "These groups were found from the data, then compared on it: "
                               "differences here are leads to test on new data, not findings."}

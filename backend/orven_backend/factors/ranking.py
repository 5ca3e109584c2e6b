"""The factor ranking of a dataset's columns against an outcome, over the rows in the
dataset's saved scope: which columns are compared at all (and why the others are
left out), one coefficient per column by the chosen method with its confidence
range, partial and weighted forms, mutual information, the multiple-testing
correction, and the notes that keep the wording careful."""

from __future__ import annotations

import json
import threading
from collections import OrderedDict
from concurrent.futures import Future, ThreadPoolExecutor
from dataclasses import dataclass
from typing import Any, Callable, Mapping

import numpy as np
import pandas as pd

from ..analysis import factor_rank
from ..analysis import factors as coef
from ..core.conditions import kind_of
from ..core.errors import Invalid
from ..jobs import JobContext
from ..ops.encoded import SUFFIX
from ..store import Store, datasets, history
from ..store import columns as columns_store
from ..store.datasets import agreements, scopes
from ..store.health import health_details
from ..store.history.column_provenance import derived_from, made_from
from ..store.settings import kv
from ..store.stats import factor_rows
from ..store.stats.analysis_rows import AnalysisRows, read
from ..store.tables import table_columns
from . import jobs as factor_jobs  # noqa: F401  (the background rankings, also when only this is loaded)

METHODS = ("pearson", "spearman", "kendall", "mutual_info")
# Rank coefficients, partial correlations and category codes are read from a seeded
# sample of at most this many rows; above it a reply is a quick estimate.
EXHAUSTIVE_ROWS = 200_000
MI_ROWS = 20_000
FULL_BATCH = 8                # inputs read together over every row by the thorough run
MI_THREADS = 4
SEED = 0
MIN_PAIR_ROWS = 10
LEAKAGE_R = 0.95
MAX_LEVELS = factor_rank.MAX_CATEGORIES
CODE_LEVELS = 20              # whole-number columns with at most this many values may be codes
_CACHE_SIZE = 32
# Reads the seeded sample while the column profiles are counted; a fixed pool so the
# store keeps one cursor per reader thread.
_SAMPLER = ThreadPoolExecutor(max_workers=2, thread_name_prefix="factor-sample")
# Mutual information and a quick estimate's rank coefficients on the sample in memory.
_WORKERS = ThreadPoolExecutor(max_workers=2 * MI_THREADS, thread_name_prefix="factor-work")
_cache: OrderedDict[str, dict[str, Any]] = OrderedDict()
_cache_lock = threading.Lock()


# Why a column that would restate the outcome is left out: a code the page words, and
# a plain text for any other reader.
LINEAGE_TEXTS: dict[str, str] = {
    "built_from_outcome": "it was made from {target}",
    "source_of_outcome": "{target} was made from it",
    "twin_of_outcome": "it is a coded copy of {target}",
}


def _lineage_entry(name: str, code: str, target: str) -> dict[str, str]:
    return {"name": name, "reason": code, "text": LINEAGE_TEXTS[code].format(target=target)}


def _lineage_codes(store: Store, dataset_id: str, target: str,
                   names: list[str]) -> tuple[dict[str, str], bool]:
    """For each column that restates the outcome by its history, why; and whether the
    operation log could be read."""
    codes: dict[str, str] = {}
    if f"{target}{SUFFIX}" in names:
        codes[f"{target}{SUFFIX}"] = "twin_of_outcome"
    built, readable = derived_from(store, dataset_id, target)
    for name in built:
        codes.setdefault(name, "built_from_outcome")
    if readable:
        for name in made_from(store, dataset_id, set(names)).get(target, set()):
            if name != target:
                codes.setdefault(name, "source_of_outcome")
    return codes, readable


def _kind(dtype: str) -> str:
    k = kind_of(dtype)
    return {"number": "numeric", "text": "categorical", "boolean": "boolean"}.get(k, k)


def _weighted_measure(store: Store, rows: Any, target: str, name: str, measure: str,
                      nominal_target: bool, n: int) -> float | None:
    if measure == "cramers_v":
        return coef.weighted_cramers_v(factor_rows.weighted_crosstab(store, rows, target, name), n)
    group, value = (target, name) if nominal_target else (name, target)
    moments = factor_rows.weighted_group_moments(store, rows, group, value)
    return coef.weighted_eta([(w, m, v) for _, w, m, v in moments], n)


def _col(name: str, **fields: Any) -> dict[str, Any]:
    base: dict[str, Any] = {
        "name": name, "pearson_corr": None, "partial_corr": None, "ci_low": None,
        "ci_high": None, "partial_ci_low": None, "partial_ci_high": None, "p_adjusted": None,
        "measure": None, "measure_unreliable": False, "mutual_info": None,
        "mutual_info_sampled": False, "mutual_info_rows": None, "weighted": False,
        "outcome_directionless": False, "coded": False, "level_question": False,
        "n_distinct": None, "leakage_note": None, "leakage_restates": False,
        "nonlinearity_note": None, "int_code_note": None, "measure_note": None,
        "level_note": None, "missing_level_note": None, "n": None}
    base.update(fields)
    return base


def _fmt(x: Any) -> str:
    if isinstance(x, float) and x.is_integer():
        return str(int(x))
    return str(x)


def _key(dataset: Mapping[str, Any], store: Store, request: dict[str, Any]) -> str:
    version = history.data_version(store, dataset["id"])
    return json.dumps({"d": dataset["id"], "v": version, "r": request,
                       "s": scopes.stored(store, dataset["id"]),
                       "a": agreements.get(store, dataset["id"]),
                       "m": columns_store.list_columns(store, dataset["id"]),
                       "l": columns_store.measurement_levels(store, dataset["id"])},
                      sort_keys=True, default=str)


def rank(store: Store, dataset: Mapping[str, Any], target: str, *, method: str = "pearson",
         control: str | None = None, include_missing_indicators: bool = False,
         include_categories: bool = True, include_calculated: bool = False,
         alpha: float = 0.05, queue: Callable[[], None] | None = None) -> dict[str, Any]:
    """The ranking; a large table's first reply is a quick estimate (rank
    coefficients and partial correlations from a sample) and `queue` is called to
    start the thorough one in the background, which later replies then return."""
    if method not in METHODS:
        raise Invalid(f"Unknown correlation method {method!r}.", code="invalid_method")
    if not (0 < alpha < 1):
        raise Invalid("The significance level must be between 0 and 1.", code="invalid_alpha")
    every = table_columns(store, dataset["table_name"])
    if target not in every:
        raise Invalid(f"This dataset has no column named '{target}'.", code="column_not_found")
    if control == target:
        control = None
    if control is not None and control not in every:
        raise Invalid(f"This dataset has no column named '{control}' to control for.",
                      code="unknown_control")
    if control is not None and kind_of(every[control]) != "number":
        raise Invalid(f"'{control}' does not hold numbers, so it cannot be controlled for.",
                      code="unknown_control")
    request = {"t": target, "m": method, "c": control, "mi": include_missing_indicators,
               "cat": include_categories, "calc": include_calculated}
    key = _key(dataset, store, request)
    with _cache_lock:
        for k in (f"exhaustive:{key}", key):
            if k in _cache:
                _cache.move_to_end(k)
                return _cache[k]
    found = _compute(store, dataset, every, target, method, control, include_missing_indicators,
                     include_categories, include_calculated)
    if found["_cache"]["quality"] == "fast" and queue is not None:
        pending = kv.get(store, _pending_key(dataset["id"])) or []
        kv.put(store, _pending_key(dataset["id"]), [*pending, request][-8:])
        queue()
        found["_cache"]["exhaustive_pending"] = True
    _remember(key, found)
    return found


def _remember(key: str, found: dict[str, Any]) -> None:
    with _cache_lock:
        _cache[key] = found
        while len(_cache) > _CACHE_SIZE:
            _cache.popitem(last=False)


def _pending_key(dataset_id: str) -> str:
    return f"factor_exhaustive:{dataset_id}"


def _is_sequence(p: dict[str, Any], rows: int) -> bool:
    return (p["kind"] == "number" and p["whole"] and rows > 2 and p["present"] == rows
            and p["distinct"] == rows and p["max"] is not None
            and float(p["max"]) - float(p["min"]) + 1 == rows)


def _compute(store: Store, dataset: Mapping[str, Any], every: dict[str, str], target: str,
             method: str, control: str | None, include_missing_indicators: bool,
             include_categories: bool, include_calculated: bool,
             exhaustive: bool = False) -> dict[str, Any]:
    meta = {m["column_name"]: m for m in columns_store.list_columns(store, dataset["id"])}
    levels = {c: (v.get("level") or None)
              for c, v in columns_store.measurement_levels(store, dataset["id"]).items()}
    labels = columns_store.value_labels(store, dataset["id"])
    names = [c for c in every if not (meta.get(c) or {}).get("hidden") or c == target]
    rows = read(store, dataset, names, weighted=True, with_key=True)
    total = factor_rows.row_count(store, rows)
    # The sample is read while DuckDB counts the profiles; it holds every column that
    # could be ranked, and each column's array is the same whichever others come along.
    size = _sample_size(method, control, exhaustive)
    readable = [c for c in names if _kind(every[c]) in ("numeric", "categorical", "boolean")]
    # Work on the sample starts as soon as it is read, for the columns that will most
    # likely be ranked and as they will most likely be measured; anything the profiles
    # then decide differently is done again.
    roles = {c: (meta.get(c) or {}).get("classification") for c in names}
    likely = {c: ("number" if _kind(every[c]) == "numeric" and levels.get(c) != "nominal"
                  else "category")
              for c in readable if c not in (target, control)
              and roles.get(c) != "identifier"
              and (include_missing_indicators or not (roles.get(c) == "missing_indicator"
                                                      or (meta.get(c) or {}).get("indicator_family")))
              and (include_calculated or not (roles.get(c) == "calculated"
                                              or (meta.get(c) or {}).get("orven_written")))}
    plan = _Plan(target=target, method=method, control=control, exhaustive=exhaustive,
                 nominal_target=(_kind(every[target]) != "numeric"
                                 or levels.get(target) == "nominal"), inputs=likely)
    early = _SAMPLER.submit(_sample_stage, store, rows, readable, size, total, plan)
    # Pearson r of each number column with the outcome is counted in the same scan.
    prof = factor_rows.profiles(store, rows, names, correlate_with=target)
    tp = prof[target]
    target_kind = _kind(every[target])
    if target_kind not in ("numeric", "categorical", "boolean"):
        raise Invalid(f"'{target}' holds neither numbers nor categories, so nothing can be "
                      "ranked against it.", code="unsupported_target")
    if tp["distinct"] < 2:
        raise Invalid(f"'{target}' holds fewer than two different values.", code="constant_target")
    nominal_target = target_kind != "numeric" or (levels.get(target) == "nominal" and tp["distinct"] > 2)
    target_encoding: dict[str, Any] = {"direction_ok": not nominal_target, "high_label": None,
                                       "reason": None}
    if nominal_target:
        target_encoding["reason"] = (f"{target} has no natural order, so its groups are compared "
                                     "without reading any direction into them.")
    elif tp["distinct"] == 2 and labels.get(target):
        high = labels[target].get(_fmt(tp["max"]))
        target_encoding["high_label"] = high

    derived, lineage_ok = _lineage_codes(store, dataset["id"], target, names)
    out: dict[str, Any] = {
        "target_column": target, "control_column": control, "control_ignored": False,
        "row_count": tp["present"], "rows_in_scope": total, "weight_column": rows.weight_column,
        "target_encoding": target_encoding, "hidden_missing_indicators": [],
        "hidden_sequential_index_columns": [], "missing_codes_caveats": [],
        "left_out_derived": [], "control_lineage": None,
        "lineage_unchecked": [] if lineage_ok else [c for c in names if c != target],
        "left_out_too_few_rows": [], "left_out_near_constant": [],
        "hidden_calculated_columns": [], "included_calculated_columns": [],
        "left_out_many_levels": [], "mostly_blank": [], "withheld_columns": [],
        "refreshing": False, "scope": rows.scope}
    if control is not None and control in derived:
        out["control_lineage"] = _lineage_entry(control, derived[control], target)
    if control is not None and nominal_target:
        out["control_ignored"] = True
        control = None

    counts = {c: {"rows": total, "present": p["present"], "distinct": p["distinct"],
                  "kind": _kind(every[c])} for c, p in prof.items()}
    kept, withheld = factor_rank.triage(target, counts, roles)
    out["withheld_columns"] = withheld
    for w in withheld:
        if w["reason"] == "mostly_empty":
            out["mostly_blank"].append(w["name"])
        elif w["reason"] == "constant":
            out["left_out_near_constant"].append(w["name"])
        elif w["reason"] == "too_many_categories":
            out["left_out_many_levels"].append({"name": w["name"],
                                                "n_levels": prof[w["name"]]["distinct"]})
    candidates: dict[str, str] = {}
    for name, how in kept.items():
        m = meta.get(name) or {}
        if name == control:
            continue
        if name in derived:
            out["left_out_derived"].append(_lineage_entry(name, derived[name], target))
            continue
        if roles.get(name) == "missing_indicator" or m.get("indicator_family"):
            if not include_missing_indicators:
                out["hidden_missing_indicators"].append(name)
                continue
        if roles.get(name) == "calculated" or m.get("orven_written"):
            if not include_calculated:
                out["hidden_calculated_columns"].append(name)
                continue
            out["included_calculated_columns"].append(name)
        if _is_sequence(prof[name], total):
            out["hidden_sequential_index_columns"].append(name)
            continue
        coded = how == "number" and levels.get(name) == "nominal"
        if how == "category" or coded:
            if not include_categories:
                continue
            if prof[name]["distinct"] > MAX_LEVELS:
                out["left_out_many_levels"].append({"name": name,
                                                    "n_levels": prof[name]["distinct"]})
                continue
            candidates[name] = "category"
        else:
            candidates[name] = "number"

    codes = health_details.declared_missing_codes(store, dataset["id"])
    for name in [target, *candidates]:
        if codes.get(name):
            listed = ", ".join(_fmt(c["code"]) for c in codes[name])
            out["missing_codes_caveats"].append({
                "column": name, "codes": [c["code"] for c in codes[name]],
                "text": f"{name}: the declared missing-value codes {listed} are read as blank."})

    if size != _sample_size(method, control, exhaustive):
        early = _SAMPLER.submit(_sample_stage, store, rows, readable,
                                _sample_size(method, control, exhaustive), total, None)
    ranked = _coefficients(store, rows, prof, target, nominal_target, candidates, method,
                           control, levels, total, out, early, exhaustive)
    threshold = rows.threshold
    notices: list[dict[str, str]] = []
    shown = []
    withheld_count = 0
    for c in ranked:
        if threshold is not None and c.get("_small"):
            withheld_count += 1
            continue
        c.pop("_small", None)
        shown.append(c)
    if withheld_count:
        notices.append({"severity": "warning",
                        "text": "Some variables are not shown because too few individuals back them."})
    out["suppression"] = {"withheld_count": withheld_count, "notices": notices}
    out["columns"] = shown
    if nominal_target:
        measures = {c["measure"] for c in shown}
        out["method"] = ("eta" if measures <= {"eta"} else "cramers_v" if measures <= {"cramers_v"}
                         else "cramers_v_eta")
    else:
        out["method"] = method
    # Pearson r and the category measures are counted over every row; rank coefficients
    # and partial correlations of a large table come from a sample until the thorough
    # run has read every row.
    sampled = (total > EXHAUSTIVE_ROWS and not exhaustive and not nominal_target
               and (control is not None or method in ("spearman", "kendall")))
    out["_cache"] = {"quality": "fast" if sampled else "exhaustive", "exhaustive_pending": False}
    out["sampled_spearman"] = sampled and method in ("spearman", "kendall")
    return out


@dataclass(frozen=True)
class _Plan:
    """How the columns will most likely be measured, guessed before the profiles."""
    target: str
    method: str
    control: str | None
    exhaustive: bool
    nominal_target: bool
    inputs: dict[str, str]          # column to "number" or "category"


@dataclass
class _Early:
    """The seeded sample, the rows of it mutual information reads, and the work
    already started on it with the plan it was started for."""
    arrays: dict[str, np.ndarray]
    n: int
    mi_pick: np.ndarray | None
    plan: _Plan | None
    mi: dict[str, Future[float | None]]
    measured: dict[str, Future[tuple[Any, Any]]]


def _mi_on(early: _Early, target: str, name: str, nominal_target: bool,
           category: bool) -> float | None:
    t_arr, x_arr = early.arrays[target], early.arrays[name]
    if early.mi_pick is not None:
        t_arr, x_arr = t_arr[early.mi_pick], x_arr[early.mi_pick]
    return coef.mutual_info(t_arr, x_arr, discrete_target=nominal_target,
                            discrete_input=category, seed=SEED)


def _measure_on(arrays: dict[str, np.ndarray], target: str, name: str, method: str,
                control: str | None, order: np.ndarray | None = None) -> tuple[Any, Any]:
    """A number column's rank coefficient and partial correlation, when asked for;
    with the outcome's sort order, Spearman's rho reads the outcome's ranks from it."""
    t_all, x_all = arrays[target], arrays[name]
    c_all = arrays[control] if control else None
    if method == "spearman" and order is not None:
        ranked: Any = coef.spearman_from_order(order, t_all, x_all)
    else:
        ranked = (coef.rank_correlation(method, t_all, x_all)
                  if method in ("spearman", "kendall") else None)
    partial = (coef.partial_correlation(t_all, x_all, c_all if c_all is not None else x_all)
               if control is not None else None)
    return ranked, partial


def _sample_stage(store: Store, rows: AnalysisRows, names: list[str], size: int, total: int,
                  plan: _Plan | None) -> _Early:
    arrays, n = _sample_arrays(store, rows, names, size, total)
    mi_n = min(n, MI_ROWS)
    pick = np.random.default_rng(SEED).permutation(n)[:mi_n] if n > MI_ROWS else None
    early = _Early(arrays, n, pick, plan, {}, {})
    if plan is None:
        return early
    # the coefficients are waited for first, mutual information only at the end
    if not plan.exhaustive and (plan.method in ("spearman", "kendall") or plan.control):
        order = coef.sort_order(arrays[plan.target]) if plan.method == "spearman" else None
        for name, how in plan.inputs.items():
            if how == "number" and not plan.nominal_target:
                early.measured[name] = _WORKERS.submit(_measure_on, arrays, plan.target, name,
                                                       plan.method, plan.control, order)
    for name, how in plan.inputs.items():
        early.mi[name] = _WORKERS.submit(_mi_on, early, plan.target, name, plan.nominal_target,
                                         how == "category")
    return early


def _sample_size(method: str, control: str | None, exhaustive: bool) -> int:
    """Rank coefficients and partial correlations of a quick estimate read the large
    sample; otherwise only mutual information does, from the small one."""
    whole = (control is not None or method in ("spearman", "kendall")) and not exhaustive
    return EXHAUSTIVE_ROWS if whole else MI_ROWS


def _sample_arrays(store: Store, rows: AnalysisRows, names: list[str],
                   size: int, total: int | None = None) -> tuple[dict[str, np.ndarray], int]:
    frame = factor_rows.sample(store, rows, size, SEED, total)
    arrays: dict[str, np.ndarray] = {}
    for n in names:
        s = frame[n]
        if pd.api.types.is_numeric_dtype(s) and not pd.api.types.is_bool_dtype(s):
            arrays[n] = s.astype("float64").to_numpy()
        else:
            codes, _ = pd.factorize(s.astype("object"), use_na_sentinel=True)
            arr = codes.astype("float64")
            arr[codes < 0] = np.nan
            arrays[n] = arr
    return arrays, len(frame)


def _coefficients(store: Store, rows: AnalysisRows, prof: dict[str, dict[str, Any]], target: str,
                  nominal_target: bool, candidates: dict[str, str], method: str,
                  control: str | None, levels: dict[str, Any], total: int,
                  out: dict[str, Any], started: Future[_Early],
                  exhaustive: bool = False) -> list[dict[str, Any]]:
    numbers = [c for c, how in candidates.items() if how == "number"]
    cols: list[dict[str, Any]] = []
    pvals: list[float | None] = []
    early = started.result()
    big, big_n = early.arrays, early.n
    plan = early.plan

    mi_n = min(big_n, MI_ROWS)
    exact = {} if nominal_target else {n: prof[n].get("corr", (None, 0)) for n in numbers}

    # Work started on the sample for the plan is taken where the plan guessed right.
    same = (plan is not None and plan.nominal_target == nominal_target
            and plan.method == method and plan.control == control)
    mi_jobs: dict[str, Future[float | None]] = {}
    for name, how in candidates.items():
        if same and plan is not None and plan.inputs.get(name) == how and name in early.mi:
            mi_jobs[name] = early.mi[name]
        else:
            mi_jobs[name] = _WORKERS.submit(_mi_on, early, target, name, nominal_target,
                                            how == "category")

    orders: list[np.ndarray] = []
    loaded: dict[str, Future[tuple[Any, Any]]] = {}

    def measured(name: str) -> tuple[Any, Any]:
        if method not in ("spearman", "kendall") and control is None:
            return None, None
        if same and name in early.measured:
            return early.measured[name].result()
        if not exhaustive:
            if method == "spearman" and not orders:
                orders.append(coef.sort_order(big[target]))
            return _measure_on(big, target, name, method, control, orders[0] if orders else None)
        # The thorough run reads the outcome and the control over every row with a few
        # inputs at a time, sorts the outcome once per read rather than per input, and
        # measures the inputs of a read side by side.
        if name not in loaded:
            at = numbers.index(name) if name in numbers else -1
            batch = numbers[at:at + FULL_BATCH] if at >= 0 else [name]
            arrays = factor_rows.columns_as_arrays(
                store, rows, [target, *batch, *([control] if control else [])])
            order = coef.sort_order(arrays[target]) if method == "spearman" else None
            loaded.clear()
            loaded.update({n: _WORKERS.submit(_measure_on, arrays, target, n, method, control,
                                              order) for n in batch})
        return loaded.pop(name).result()
    _each_coefficient(store, rows, prof, target, nominal_target, candidates, method,
                      control, levels, out, exact, measured, cols, pvals, total, mi_n)
    found_mi = {c["name"]: mi_jobs[c["name"]].result() for c in cols}
    for c, q in zip(cols, coef.bh_adjust(pvals), strict=True):
        c["p_adjusted"] = q

    for c in cols:
        c["mutual_info"] = found_mi.get(c["name"])
        r_now = c["pearson_corr"] or 0.0
        if (c["measure"] is None and c["mutual_info"] is not None and c["mutual_info"] >= 0.15
                and abs(r_now) < 0.1):
            c["nonlinearity_note"] = ("Little straight-line relationship, yet knowing this "
                                      "variable tells a good deal about the outcome: the link "
                                      "may be curved. Look at its scatter plot.")

    def strength(c: dict[str, Any]) -> float:
        if method == "mutual_info":
            return c["mutual_info"] or 0.0
        r = c["partial_corr"] if control and c["measure"] is None else c["pearson_corr"]
        return abs(r or 0.0)
    cols.sort(key=lambda c: (-strength(c), c["name"]))
    for i, c in enumerate(cols, start=1):
        c["rank"] = i
        c["value"] = c["pearson_corr"]
        c["strength"] = strength(c)
    return cols


# Blank answers are not a group of a category comparison: the note says so once they
# are at least this share of the rows with an outcome.
MISSING_LEVEL_SHARE = 0.05


def _missing_level_note(name: str, target: str, with_outcome: int, compared: int) -> str | None:
    """For a comparison between the groups of a column: how many rows that have an
    outcome were left out because the column is blank there."""
    blank = with_outcome - compared
    if blank <= 0 or blank < MISSING_LEVEL_SHARE * with_outcome:
        return None
    return (f"{blank:,} of the {with_outcome:,} rows with a value of {target} have no value "
            f"in {name}. They are left out of this comparison, not counted as a group of "
            "their own; if a blank answer means something here, it is not part of this figure.")


def _each_coefficient(store: Store, rows: AnalysisRows, prof: dict[str, dict[str, Any]],
                      target: str, nominal_target: bool, candidates: dict[str, str],
                      method: str, control: str | None, levels: dict[str, Any],
                      out: dict[str, Any], exact: dict[str, tuple[float | None, int]],
                      measured: Callable[[str], tuple[Any, Any]],
                      cols: list[dict[str, Any]], pvals: list[float | None], total: int,
                      mi_n: int) -> None:
    """Each candidate's coefficient, confidence range, partial and weighted forms and
    notes, appended to `cols` with its raw p in `pvals`; columns too thin to measure
    go to the reply's left-out lists."""
    threshold = rows.threshold
    for name, how in candidates.items():
        p = prof[name]
        c = _col(name, n_distinct=p["distinct"], outcome_directionless=nominal_target)
        pv: float | None = None
        small = False
        if nominal_target or how == "category":
            if nominal_target and how == "number":
                groups = factor_rows.group_moments(store, rows, target, name)
                found = coef.eta_from_groups([(n, m, v) for _, n, m, v in groups])
                c["measure"] = "eta"
            elif nominal_target:
                table = factor_rows.crosstab(store, rows, target, name)
                found = coef.cramers_v(table)
                c["measure"] = "cramers_v"
                groups = []
                if found:
                    c["measure_unreliable"] = found["unreliable"]
                if threshold is not None:
                    small = any(0 < v < threshold for row in table for v in row)
            else:
                groups = factor_rows.group_moments(store, rows, name, target)
                found = coef.eta_from_groups([(n, m, v) for _, n, m, v in groups])
                c["measure"] = "eta"
                c["coded"] = True
                if how == "category" and prof[name]["kind"] == "number":
                    c["measure_note"] = (f"{name} is marked as a category, so ORVEN compares "
                                         "the outcome between its groups instead of reading "
                                         "its codes as a scale.")
            if threshold is not None and groups:
                small = small or any(n < threshold for _, n, _, _ in groups)
            if found is None:
                continue
            c["pearson_corr"] = found["value"]
            c["n"] = found["n"]
            pv = found["p"]
            c["missing_level_note"] = _missing_level_note(name, target, prof[target]["present"],
                                                          found["n"])
            if rows.weight_applied and control is None:
                # the strength takes the survey weight; its p and the small-groups check do not
                wv = _weighted_measure(store, rows, target, name, c["measure"], nominal_target,
                                       found["n"])
                if wv is not None:
                    c["pearson_corr"], c["weighted"] = wv, True
        else:
            ranked, partial = measured(name)
            if ranked is not None:
                r, pv, n = ranked
            else:
                r, n = exact.get(name, (None, 0))
                pv = coef.correlation_p(r, n)
            if n < MIN_PAIR_ROWS:
                out["left_out_too_few_rows"].append(name)
                continue
            if r is None:
                out["left_out_near_constant"].append(name)
                continue
            c["pearson_corr"], c["n"] = r, n
            c["ci_low"], c["ci_high"] = coef.fisher_ci(r, n)
            if threshold is not None and n < threshold:
                small = True
            if partial is not None:
                pr, pn = partial
                c["partial_corr"] = pr
                c["partial_ci_low"], c["partial_ci_high"] = coef.fisher_ci(pr, pn, 1)
                pv = coef.correlation_p(pr, pn, 1)
            elif method == "pearson" and rows.weight_applied:
                wr = factor_rows.weighted_correlation(store, rows, target, name)
                if wr is not None:
                    c["pearson_corr"], c["weighted"] = wr, True
            if abs(r) >= LEAKAGE_R:
                c["leakage_restates"] = True
                c["leakage_note"] = (f"{name} moves almost in lockstep with {target} "
                                     f"(|r| = {abs(r):.2f}): it may restate the outcome rather "
                                     "than explain it.")
            level = levels.get(name)
            if (p["whole"] and 3 <= p["distinct"] <= CODE_LEVELS and level is None):
                c["level_question"] = True
                c["int_code_note"] = (f"{name} holds whole numbers from {_fmt(p['min'])} to "
                                      f"{_fmt(p['max'])}. If these are category codes, the sign "
                                      "of r is not a direction.")
            elif level == "ordinal":
                c["level_note"] = f"{name} is an ordered scale, so r reads its steps as equal."
        c["mutual_info_sampled"] = total > mi_n
        c["mutual_info_rows"] = mi_n
        c["_small"] = small
        cols.append(c)
        pvals.append(pv)


def _outcome_columns(store: Store, dataset_id: str) -> list[str]:
    return [m["column_name"] for m in columns_store.list_columns(store, dataset_id)
            if m.get("classification") == "outcome" and not m.get("hidden")]


def _exhaustive(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    """The thorough rankings asked for since the last run, over every row; each is
    kept for the quick estimate's request, which then answers with it."""
    dataset = datasets.get(store, dataset_id)
    requests = kv.get(store, _pending_key(dataset_id)) or []
    kv.delete(store, _pending_key(dataset_id))
    every = table_columns(store, dataset["table_name"])
    done = 0
    for i, r in enumerate(requests):
        ctx.check()
        ctx.progress(100 * i / max(1, len(requests)), f"Ranking factors for {r['t']}")
        try:
            found = _compute(store, dataset, every, r["t"], r["m"], r["c"], r["mi"], r["cat"],
                             r["calc"], exhaustive=True)
        except Invalid:
            continue
        _remember(f"exhaustive:{_key(dataset, store, r)}", found)
        done += 1
    return {"ranked": done}


def _precompute(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    """Ranks the columns against each column classified as an outcome, so the first
    visit to Factor Finder is answered from the cache."""
    dataset = datasets.get(store, dataset_id)
    done = []
    outcomes = _outcome_columns(store, dataset_id)
    for i, target in enumerate(outcomes):
        ctx.check()
        ctx.progress(100 * i / max(1, len(outcomes)), f"Ranking factors for {target}")
        try:
            rank(store, dataset, target)
        except Invalid:
            continue
        done.append(target)
    return {"ranked": done}

"""The suggest-next loop of an adaptive experiment: optuna's TPE sampler, seeded and
warm-started with the recorded runs, proposes combinations; a pool of its proposals and
of evenly random ones is then ranked between "near the best runs" and "far from every
run tried" by the exploration setting. A combination a constraint rules out or one
already recorded is never suggested. Factor importance is optuna's fANOVA."""

from __future__ import annotations

import itertools
import math
from collections.abc import Callable, Sequence
from typing import Any

import numpy as np
import optuna
from optuna.distributions import BaseDistribution, CategoricalDistribution, FloatDistribution

optuna.logging.set_verbosity(optuna.logging.WARNING)

POOL_TPE = 32
POOL_RANDOM = 32
GRID_LIMIT = 2000
MAX_RANKED = 200
NUMERIC_OPS = ("gt", "gte", "lt", "lte", "eq", "neq")
CATEGORICAL_OPS = ("eq", "neq")

Observed = tuple[dict[str, Any], float]


def levels(factor: dict[str, Any]) -> list[Any] | None:
    """The values a factor takes when it has a fixed list, else None (a range)."""
    if factor["kind"] == "categorical":
        return list(factor.get("levels") or [])
    domain: dict[str, Any] = factor["domain"] if isinstance(factor.get("domain"), dict) else {}
    fixed = factor.get("levels") or domain.get("levels")
    return list(fixed) if fixed else None


def distribution(factor: dict[str, Any]) -> BaseDistribution:
    fixed = levels(factor)
    if fixed is not None:
        return CategoricalDistribution(fixed)
    low, high = float(factor["low"]), float(factor["high"])
    step = factor.get("step")
    if isinstance(step, (int, float)) and step > 0 and math.isclose(
            round((high - low) / step) * step, high - low):
        return FloatDistribution(low, high, step=float(step))
    return FloatDistribution(low, high)


def fits(factor: dict[str, Any], value: Any) -> bool:
    """Whether a value lies inside the factor's space (so the sampler can learn from it)."""
    fixed = levels(factor)
    if fixed is not None:
        return value in fixed
    if isinstance(value, bool) or not isinstance(value, (int, float)) or math.isnan(value):
        return False
    return float(factor["low"]) <= float(value) <= float(factor["high"])


def _matches(value: Any, op: str, target: Any) -> bool:
    if op in ("eq", "neq"):
        same = value == target or (isinstance(value, (int, float)) and isinstance(target, (int, float))
                                   and math.isclose(float(value), float(target)))
        return same if op == "eq" else not same
    if not isinstance(value, (int, float)) or not isinstance(target, (int, float)):
        return False
    return {"gt": value > target, "gte": value >= target, "lt": value < target,
            "lte": value <= target}[op]


def violates(params: dict[str, Any], constraints: Sequence[dict[str, Any]]) -> bool:
    """A constraint rules a combination out when all of its conditions hold at once."""
    return any(all(_matches(params.get(c["column"]), c["op"], c["value"]) for c in k["conditions"])
               for k in constraints)


def combination_key(params: dict[str, Any], columns: Sequence[str]) -> tuple[Any, ...]:
    return tuple(round(float(v), 9) if isinstance(v, (int, float)) and not isinstance(v, bool)
                 else v for v in (params.get(c) for c in columns))


def _span(f: dict[str, Any]) -> tuple[float, float] | None:
    """A numeric factor's lowest and highest value (of its range or its listed levels)."""
    if f["kind"] != "numeric":
        return None
    fixed = levels(f)
    numbers = [float(v) for v in fixed or [] if isinstance(v, (int, float)) and not isinstance(v, bool)]
    if fixed is not None:
        return (min(numbers), max(numbers)) if numbers else None
    return float(f["low"]), float(f["high"])


def _coords(factors: Sequence[dict[str, Any]], params: dict[str, Any]) -> list[Any]:
    out: list[Any] = []
    for f in factors:
        value = params.get(f["column"])
        span = _span(f)
        if span is None or isinstance(value, bool) or not isinstance(value, (int, float)):
            out.append(value)
        else:
            low, high = span
            out.append((float(value) - low) / (high - low) if high > low else 0.0)
    return out


def distance(factors: Sequence[dict[str, Any]], a: dict[str, Any], b: dict[str, Any]) -> float:
    """Scaled distance between combinations, 0 to 1: numeric factors (ranges or listed
    numbers) scaled to 0..1, a categorical factor counting 1 when its values differ."""
    total = 0.0
    for x, y in zip(_coords(factors, a), _coords(factors, b), strict=True):
        if isinstance(x, float) and isinstance(y, float):
            total += (x - y) ** 2
        else:
            total += 0.0 if x == y else 1.0
    return math.sqrt(total / max(len(factors), 1))


def _grid(factors: Sequence[dict[str, Any]]) -> list[dict[str, Any]] | None:
    lists = [levels(f) for f in factors]
    if any(v is None for v in lists) or math.prod(len(v or []) for v in lists) > GRID_LIMIT:
        return None
    return [dict(zip([f["column"] for f in factors], combo, strict=True))
            for combo in itertools.product(*[v or [] for v in lists])]


def _random(factors: Sequence[dict[str, Any]], rng: np.random.Generator) -> dict[str, Any]:
    out: dict[str, Any] = {}
    for f in factors:
        fixed = levels(f)
        if fixed is not None:
            out[f["column"]] = fixed[int(rng.integers(len(fixed)))]
            continue
        low, high = float(f["low"]), float(f["high"])
        value = float(rng.uniform(low, high))
        step = f.get("step")
        if isinstance(step, (int, float)) and step > 0:
            value = min(high, low + round((value - low) / step) * step)
        out[f["column"]] = value
    return out


def _study(factors: Sequence[dict[str, Any]], observed: Sequence[Observed], direction: str,
           sampler: optuna.samplers.BaseSampler) -> tuple[optuna.Study, int]:
    study = optuna.create_study(direction="maximize" if direction == "maximize" else "minimize",
                                sampler=sampler)
    space = {f["column"]: distribution(f) for f in factors}
    used = 0
    trials = []
    for params, value in observed:
        if not all(fits(f, params.get(f["column"])) for f in factors):
            continue
        trials.append(optuna.trial.create_trial(
            params={f["column"]: params[f["column"]] for f in factors},
            distributions=space, value=float(value)))
        used += 1
    if trials:
        study.add_trials(trials)
    return study, used


def _rationale(factors: Sequence[dict[str, Any]], params: dict[str, Any],
               observed: Sequence[Observed], best: Sequence[Observed],
               label: Callable[[float], Any]) -> dict[str, Any]:
    nearest = sorted(observed, key=lambda o: distance(factors, params, o[0]))[:3]
    listed = [{"params": p, "outcome": v, "outcome_label": label(v)} for p, v in nearest]
    if not observed:
        text = "No results to learn from yet: this combination spreads the first runs across your ranges."
    else:
        to_best = min(distance(factors, params, p) for p, _ in best)
        to_any = distance(factors, params, nearest[0][0])
        if to_best <= 0.25:
            changed = [f["column"] for f in factors
                       if combination_key(params, [f["column"]])
                       != combination_key(best[0][0], [f["column"]])]
            text = ("Close to your best run so far, changing "
                    + (", ".join(changed) if changed else "nothing") + ".")
        elif to_any >= 0.35:
            text = "Far from every run tried so far: it explores an untried part of your ranges."
        else:
            text = "A combination not tried yet, near runs you have tried."
    return {"text": text, "nearest": listed}


def suggest(factors: Sequence[dict[str, Any]], observed: Sequence[Observed], *,
            direction: str, n: int, exploration: float, seed: int,
            constraints: Sequence[dict[str, Any]], label: Callable[[float], Any] = lambda v: None
            ) -> dict[str, Any]:
    """Up to `n` combinations none of which a constraint rules out or a run recorded.
    `observed` holds (params, outcome) pairs, outcomes as numbers (ranks for an ordered
    outcome)."""
    columns = [f["column"] for f in factors]
    study, used = _study(factors, observed, direction, optuna.samplers.TPESampler(seed=seed))
    space = {f["column"]: distribution(f) for f in factors}
    rng = np.random.default_rng(seed)
    pool: list[dict[str, Any]] = []
    grid = _grid(factors)
    if grid is not None:
        pool += grid
    else:
        for _ in range(POOL_TPE if used else 0):
            pool.append(dict(study.ask(space).params))
        pool += [_random(factors, rng) for _ in range(POOL_RANDOM)]
    tried = [o for o in observed if all(fits(f, o[0].get(f["column"])) for f in factors)]
    sign = -1.0 if direction == "maximize" else 1.0
    best = sorted(tried, key=lambda o: sign * o[1])[:3]
    taken = {combination_key(p, columns) for p, _ in observed}
    picked: list[dict[str, Any]] = []
    reference = [p for p, _ in tried]
    while len(picked) < n:
        scored = []
        for candidate in pool:
            key = combination_key(candidate, columns)
            if key in taken or violates(candidate, constraints):
                continue
            near_best = 1.0 - min((distance(factors, candidate, p) for p, _ in best), default=1.0)
            far = min((distance(factors, candidate, p) for p in reference), default=1.0)
            scored.append(((1 - exploration) * near_best + exploration * far, candidate, key))
        if not scored:
            break
        _, chosen, key = max(scored, key=lambda s: s[0])
        taken.add(key)
        reference.append(chosen)
        picked.append(chosen)
    suggestions = [{"params": p, "rationale": _rationale(factors, p, tried, best, label)}
                   for p in picked]
    message = None
    if len(picked) < n:
        message = ("Every other combination ORVEN found is either recorded already or ruled "
                   "out by a constraint." if picked else
                   "No combination is left to try: each one is recorded already or ruled out "
                   "by a constraint.")
    elif not tried:
        message = "No results recorded yet: these first combinations spread across your ranges."
    return {"suggestions": suggestions, "message": message, "used": used}


def importance(factors: Sequence[dict[str, Any]], observed: Sequence[Observed], *,
               direction: str, seed: int) -> dict[str, float]:
    """Each factor's share of the variation in the outcome by fANOVA, summing to 1.
    Factors that never varied get 0."""
    study, used = _study(factors, observed, direction, optuna.samplers.RandomSampler(seed=seed))
    varied = [f["column"] for f in factors
              if len({combination_key(t.params, [f["column"]]) for t in study.trials}) > 1]
    out = {f["column"]: 0.0 for f in factors}
    if used < 2 or not varied:
        return out
    found = optuna.importance.get_param_importances(
        study, evaluator=optuna.importance.FanovaImportanceEvaluator(seed=seed),
        params=varied, normalize=True)
    out.update({k: float(v) for k, v in found.items()})
    return out

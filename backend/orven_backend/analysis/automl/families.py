"""The model families a search can use: how each is built from its settings, its
default settings for a quick model, and the space its settings are tuned in."""

from __future__ import annotations

import importlib.util
import inspect
import os
from typing import Any

import numpy as np
from sklearn.ensemble import RandomForestClassifier, RandomForestRegressor
from sklearn.linear_model import LogisticRegression, Ridge
from sklearn.neural_network import MLPClassifier, MLPRegressor
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

LABELS = {"xgboost": "XGBoost", "lightgbm": "LightGBM", "random_forest": "Random Forest",
          "neural_net": "Neural Net", "linear": "Linear/Logistic Regression",
          "catboost": "CatBoost", "stack": "Stacked Ensemble"}
ALL = ("xgboost", "lightgbm", "random_forest", "neural_net", "linear", "catboost")
QUICK = ("linear", "lightgbm", "random_forest")


def available() -> list[str]:
    """Families this installation can train (CatBoost is not shipped)."""
    found = []
    for fam in ALL:
        module = {"xgboost": "xgboost", "lightgbm": "lightgbm", "catboost": "catboost"}.get(fam)
        if module is None or (fam != "catboost" and importlib.util.find_spec(module) is not None):
            found.append(fam)
    return found


def unavailable() -> list[str]:
    have = set(available())
    return [f for f in ALL if f not in have]


def unavailable_reasons() -> dict[str, str]:
    """Why each family this installation cannot train is missing."""
    reasons = {}
    for fam in unavailable():
        reasons[fam] = ("CatBoost is not shipped with ORVEN." if fam == "catboost"
                        else f"{LABELS[fam]} is not installed with this copy of ORVEN.")
    return reasons


def default_threads() -> int:
    """Up to four of the processors this process may use: training shares the machine.
    Where OMP_NUM_THREADS is set, it is the most, as it is for every OpenMP library that
    is not told a number of its own (the families here always are told one)."""
    try:
        usable = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        usable = os.cpu_count() or 1
    asked = os.environ.get("OMP_NUM_THREADS", "").strip()
    if asked.isdigit() and int(asked) > 0:
        usable = min(usable, int(asked))
    return max(1, min(4, usable))


def build(family: str, task: str, params: dict[str, Any] | None = None, seed: int = 42,
          threads: int | None = None) -> Any:
    p = dict(params or {})
    cls = task == "classification"
    threads = threads or default_threads()
    if family == "lightgbm":
        import lightgbm as lgb
        kind = lgb.LGBMClassifier if cls else lgb.LGBMRegressor
        defaults = {"n_estimators": 200, "learning_rate": 0.05, "num_leaves": 31,
                    "min_child_samples": 20}
        return kind(**{**defaults, **p}, random_state=seed, n_jobs=threads, verbose=-1)
    if family == "xgboost":
        import xgboost as xgb
        kind = xgb.XGBClassifier if cls else xgb.XGBRegressor
        defaults = {"n_estimators": 200, "learning_rate": 0.1, "max_depth": 6}
        return kind(**{**defaults, **p}, random_state=seed, n_jobs=threads, tree_method="hist",
                    verbosity=0)
    if family == "random_forest":
        kind = RandomForestClassifier if cls else RandomForestRegressor
        defaults = {"n_estimators": 200, "min_samples_leaf": 1}
        return kind(**{**defaults, **p}, random_state=seed, n_jobs=threads)
    if family == "linear":
        if cls:
            return make_pipeline(StandardScaler(), LogisticRegression(
                C=p.get("C", 1.0), max_iter=2000))
        return make_pipeline(StandardScaler(), Ridge(alpha=p.get("alpha", 1.0)))
    if family == "neural_net":
        kind = MLPClassifier if cls else MLPRegressor
        width = int(p.get("width", 64))
        layers = (width,) * int(p.get("layers", 1))
        return make_pipeline(StandardScaler(), kind(
            hidden_layer_sizes=layers, alpha=p.get("alpha", 1e-4),
            learning_rate_init=p.get("learning_rate_init", 1e-3), max_iter=400,
            early_stopping=True, random_state=seed))
    raise ValueError(f"unknown family {family}")


def suggest(trial: Any, family: str) -> dict[str, Any]:
    """Settings for one tuning trial."""
    if family == "lightgbm":
        return {"n_estimators": trial.suggest_int("n_estimators", 50, 600, log=True),
                "learning_rate": trial.suggest_float("learning_rate", 0.01, 0.3, log=True),
                "num_leaves": trial.suggest_int("num_leaves", 7, 127, log=True),
                "min_child_samples": trial.suggest_int("min_child_samples", 5, 100, log=True)}
    if family == "xgboost":
        return {"n_estimators": trial.suggest_int("n_estimators", 50, 600, log=True),
                "learning_rate": trial.suggest_float("learning_rate", 0.01, 0.3, log=True),
                "max_depth": trial.suggest_int("max_depth", 2, 10),
                "subsample": trial.suggest_float("subsample", 0.5, 1.0)}
    if family == "random_forest":
        return {"n_estimators": trial.suggest_int("n_estimators", 50, 400, log=True),
                "min_samples_leaf": trial.suggest_int("min_samples_leaf", 1, 20, log=True),
                "max_features": trial.suggest_float("max_features", 0.2, 1.0)}
    if family == "linear":
        return {"C": trial.suggest_float("C", 1e-3, 1e3, log=True),
                "alpha": trial.suggest_float("alpha", 1e-3, 1e3, log=True)}
    if family == "neural_net":
        return {"width": trial.suggest_int("width", 8, 128, log=True),
                "layers": trial.suggest_int("layers", 1, 3),
                "alpha": trial.suggest_float("alpha", 1e-6, 1e-1, log=True),
                "learning_rate_init": trial.suggest_float("learning_rate_init", 1e-4, 1e-2,
                                                          log=True)}
    raise ValueError(f"unknown family {family}")


def distributions(family: str) -> dict[str, Any]:
    """The tuning space as optuna distributions, to reload finished trials."""
    import optuna

    class _Recorder:
        def __init__(self) -> None:
            self.found: dict[str, Any] = {}

        def suggest_int(self, name: str, low: int, high: int, log: bool = False) -> int:
            self.found[name] = optuna.distributions.IntDistribution(low, high, log=log)
            return low

        def suggest_float(self, name: str, low: float, high: float, log: bool = False) -> float:
            self.found[name] = optuna.distributions.FloatDistribution(low, high, log=log)
            return low

    rec = _Recorder()
    suggest(rec, family)
    return rec.found


# A classification outcome is imbalanced when its rarest class has at most this share
# of the most common class's rows. Its models are then trained with balanced class
# weights (every class weighs the same in all), and still scored unweighted.
IMBALANCED_RATIO = 1 / 3


def imbalanced(y: np.ndarray, task: str) -> bool:
    if task != "classification" or len(y) == 0:
        return False
    counts = np.bincount(np.asarray(y, dtype=np.int64))
    counts = counts[counts > 0]
    return bool(len(counts) >= 2 and counts.min() <= IMBALANCED_RATIO * counts.max())


def _final(model: Any) -> Any:
    return model.steps[-1][1] if hasattr(model, "steps") else model


def takes_weights(family: str, task: str = "classification") -> bool:
    """Whether the family's estimator can be trained with a weight per row."""
    return "sample_weight" in inspect.signature(_final(build(family, task)).fit).parameters


def class_weight_record(y: np.ndarray, task: str, used: list[str]) -> dict[str, Any]:
    """What a result says about class weighting: whether the outcome was balanced, and
    which of the families it used could not take the weights."""
    applied = imbalanced(y, task)
    return {"applied": applied, "mode": "balanced" if applied else None,
            "ratio": IMBALANCED_RATIO,
            "unsupported_families": [f for f in used if applied and not takes_weights(f, task)]}


def fit(model: Any, X: np.ndarray, y: np.ndarray, task: str,
        balance: bool | None = None) -> Any:
    """Fits the model; an imbalanced classification outcome (`balance`, else judged from
    `y`) is fitted with balanced weights when the estimator takes them."""
    from sklearn.utils.class_weight import compute_sample_weight

    if balance is None:
        balance = imbalanced(y, task)
    final = _final(model)
    if not balance or "sample_weight" not in inspect.signature(final.fit).parameters:
        return model.fit(X, y)
    weights = compute_sample_weight("balanced", y)
    if hasattr(model, "steps"):
        return model.fit(X, y, **{f"{model.steps[-1][0]}__sample_weight": weights})
    return model.fit(X, y, sample_weight=weights)


def raw_importance(model: Any) -> Any:
    """The fitted model's weight per design column, or None."""
    inner = model.steps[-1][1] if hasattr(model, "steps") else model
    if hasattr(inner, "feature_importances_"):
        return inner.feature_importances_
    if hasattr(inner, "coef_"):
        import numpy as np
        coef = np.abs(np.atleast_2d(inner.coef_))
        return coef.sum(axis=0)   # the inputs are standardised first
    return None

"""What Factor Finder may say about a trained model: whether the newest saved model
can explain one row of the chosen outcome (and if not, why), and the held-out
importances stored with the newest Deep Analysis run."""

from __future__ import annotations

import os
from typing import Any, Mapping

from .store import Store, model_lookup

UNSCOREABLE = ("It is not set up for per-row attribution on this install. The ranking above "
               "is unaffected.")


def _quality(result: Mapping[str, Any]) -> dict[str, Any] | None:
    for key in ("holdout", "held_out", "quality", "metrics", "scores"):
        found = result.get(key)
        if isinstance(found, dict) and found:
            return found
    return None


def status(store: Store, dataset: Mapping[str, Any], target: str) -> dict[str, Any]:
    model = model_lookup.newest_model(store, dataset["id"])
    base: dict[str, Any] = {"ready": False, "reason": None, "model_target_column": None,
                            "message": None, "quality": None, "model": None,
                            "row_count": int(dataset.get("row_count") or 0)}
    if model is None:
        return {**base, "reason": "no_model"}
    base["model_target_column"] = model["target_column"]
    result: dict[str, Any] = model["result"] if isinstance(model.get("result"), dict) else {}
    base["model"] = {"family_label": result.get("family_label") or result.get("family"),
                     "trained_at": str(model.get("trained_at") or "") or None}
    if model["target_column"] != target:
        return {**base, "reason": "target_mismatch"}
    if str(model.get("kind")) == "stack" or result.get("family") in ("stack", "ensemble", "blend"):
        return {**base, "reason": "stack_champion"}
    base["quality"] = _quality(result)
    if base["quality"] is None:
        return {**base, "reason": "no_quality"}
    path = model.get("model_path")
    if not path or not os.path.exists(path):
        return {**base, "reason": "model_file_missing"}
    # Per-row attribution needs a SHAP explainer over the model's own preprocessing;
    # this install has none, so nothing is attributed rather than something guessed.
    return {**base, "reason": "champion_unscoreable", "message": UNSCOREABLE}


def deep_importance(store: Store, dataset: Mapping[str, Any], target: str) -> dict[str, Any]:
    run = model_lookup.newest_deep_run(store, dataset["id"], target)
    empty: dict[str, Any] = {"features": [], "sequential_index_features": [], "cv_score": None,
                             "cv_metric": None, "suppression": None, "leakage_notes": [],
                             "leakage_checked": False, "quality": None}
    if run is None:
        return empty
    champion: dict[str, Any] = run["champion"] if isinstance(run.get("champion"), dict) else {}
    stored = champion.get("permutation_importance") or champion.get("feature_importance")
    if not isinstance(stored, list):
        return empty
    pairs = [(str(f["name"]), float(f["importance"]))
             for f in stored if isinstance(f, dict) and "name" in f and "importance" in f]
    pairs.sort(key=lambda p: -abs(p[1]))
    features = [{"name": n, "importance": v} for n, v in pairs]
    return {**empty, "features": features, "cv_score": champion.get("cv_score"),
            "cv_metric": champion.get("cv_metric")}

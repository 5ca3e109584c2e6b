"""/sandbox: the saved models of a dataset, and how the newest compares with the one
before it."""

from __future__ import annotations

from typing import Any

from fastapi import APIRouter

from ..deps import ProjectScope, StoreDep
from ..errors import Conflict, ok
from ..store import Store, automl, datasets
from ._datasets import named_dataset

router = APIRouter(prefix="/sandbox", tags=["sandbox"])


def listed(store: Store, model: dict[str, Any], dataset_name: str) -> dict[str, Any]:
    """A saved model as the page lists it."""
    result = model["result"] or {}
    champion = result.get("champion") or {}
    return {"model_id": model["id"], "model_path": model["model_path"],
            "dataset_id": model["dataset_id"],
            "target_column": model["target_column"], "feature_columns": model["feature_columns"],
            "task_type": model["task_type"], "trained_at": model["trained_at"],
            "trained_on": dataset_name, "kind": model["kind"], "run_id": model["run_id"],
            "triggered_by": model["triggered_by"], "project_id": model["project_id"],
            "metrics": result.get("metrics") or {}, "quality": result.get("quality"),
            "provenance": result.get("provenance") or {},
            "feature_importance": result.get("feature_importance") or [],
            "class_labels": result.get("class_labels") or [],
            "class_display_labels": result.get("class_labels") or [],
            "champion": champion or None, "codes_stale": False, "nominal_regression": False}


@router.get("/model-meta")
def model_meta(store: StoreDep, scope: ProjectScope, dataset_name: str | None = None,
               dataset_id: str | None = None, project_id: str | None = None):
    try:
        dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                                project_id=project_id, scope=scope)
    except Conflict as exc:
        if exc.code != "dataset_ambiguous":
            raise
        return ok({"models": [], "ambiguous": True})
    return ok({"models": [listed(store, m, dataset["display_name"])
                          for m in automl.models(store, dataset["id"]) if m["model_path"]],
               "ambiguous": False})


def _validation(model: dict[str, Any]) -> dict[str, Any]:
    """How a model was scored: its validation kind, metric, score and noise."""
    result = model["result"] or {}
    if model["kind"] == "deep":
        ch = result.get("champion") or {}
        return {"kind": f"cv:{ch.get('n_folds')}", "metric": ch.get("cv_metric"),
                "score": ch.get("cv_score"), "noise": ch.get("cv_fold_std") or 0.0}
    q = result.get("quality") or {}
    ci = (result.get("metrics") or {}).get(f"{q.get('metric')}_ci")
    return {"kind": "held_out", "metric": q.get("metric"), "score": q.get("score"),
            "noise": (ci[1] - ci[0]) / 2 if ci else 0.0}


def _side(model: dict[str, Any]) -> dict[str, Any]:
    prov = (model["result"] or {}).get("provenance") or {}
    return {"trained_at": model["trained_at"], "triggered_by": model["triggered_by"],
            "scope": prov.get("scope"), "kind": model["kind"]}


@router.get("/champion-challenger")
def champion_challenger(store: StoreDep, scope: ProjectScope, target_column: str,
                        dataset_name: str | None = None, dataset_id: str | None = None,
                        project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=dataset_id,
                            project_id=project_id, scope=scope)
    found = [m for m in automl.models(store, dataset["id"], target_column) if m["model_path"]]
    if len(found) < 2:
        return ok({"status": "insufficient", "champion": None, "challenger": None,
                   "comparable": False, "within_noise": None, "metric": None,
                   "from_score": None, "to_score": None})
    challenger, champion = found[0], found[1]
    a, b = _validation(champion), _validation(challenger)
    comparable = a["kind"] == b["kind"] and a["metric"] == b["metric"] and \
        a["score"] is not None and b["score"] is not None
    within = None
    if comparable:
        within = abs(b["score"] - a["score"]) <= max(a["noise"], b["noise"])
    return ok({"status": "compared", "champion": _side(champion), "challenger": _side(challenger),
               "comparable": comparable, "within_noise": within,
               "metric": a["metric"] if comparable else None,
               "from_score": a["score"] if comparable else None,
               "to_score": b["score"] if comparable else None,
               "dataset_name": datasets.get(store, dataset["id"])["display_name"]})

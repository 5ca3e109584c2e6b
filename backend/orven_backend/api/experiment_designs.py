"""/experiment-designs: run sheets planned up front (full or fractional factorial,
Plackett-Burman, Latin hypercube), their outcomes, pure error, and promotion to an
adaptive experiment seeded with the recorded runs."""

from __future__ import annotations

import math
import secrets
from typing import Any

from fastapi.responses import Response

from ..analysis.experiment_report import Section
from ..core.errors import Invalid
from ..runtime.replies import Envelope, file_reply, ok
from ..store import Store, datasets
from ..store import experiments as store_exp
from ..store.experiments import experiment_designs as store_design
from ._datasets import named_dataset
from ._models import ApiModel, JsonValue
from ._routing import family_router
from .deps import ProjectScope, StoreDep, TermsAccepted
from .experiment_reports import export_reply
from .replies import experiment_designs as reply
from .replies.experiments import ExperimentsExport

router = family_router(prefix="/experiment-designs", tags=["experiments"])
work = family_router(prefix="/experiment-designs", tags=["experiments"], dependencies=[TermsAccepted])

TYPE_NAMES = {"full_factorial": "Full factorial", "fractional_factorial": "Fractional factorial",
              "plackett_burman": "Plackett-Burman", "lhs": "Latin hypercube"}


def _varied(design: dict[str, Any]) -> list[str]:
    return [f["column"] for f in design["factors"] if not f.get("hold_constant")]


def view(store: Store, design: dict[str, Any]) -> dict[str, Any]:
    # loads numpy when first used, not at start
    from ..analysis.experiment_design import pure_error

    found = store_design.runs(store, design["id"])
    dataset = datasets.get(store, design["dataset_id"])
    return {**design, "dataset_name": dataset["display_name"], "runs": found,
            "pure_error": pure_error(found, _varied(design))}


@router.get("", response_model=Envelope[reply.ExperimentDesignsListed])
def listed(store: StoreDep, scope: ProjectScope, dataset_name: str, project_id: str | None = None):
    dataset = named_dataset(store, name=dataset_name, dataset_id=None, project_id=project_id,
                            scope=scope)
    return ok({"designs": store_design.listed(store, dataset)})


class CreateBody(ApiModel):
    project_id: str | None = None
    dataset_name: str
    name: str
    design_type: str
    # Checked, and refused in words, by the experiment store, which keeps each factor's
    # domain as the page described it.
    factors: list[dict[str, JsonValue]]
    n_replicates: int = 1
    n_blocks: int = 1
    seed: int | None = None
    outcome_column: str | None = None
    direction: str | None = None
    generated_columns: list[str] | None = None
    n_samples: int | None = None


@work.post("", response_model=Envelope[reply.DesignWithRuns])
def create(body: CreateBody, store: StoreDep, scope: ProjectScope):
    # loads numpy when first used, not at start
    from ..analysis import experiment_design

    dataset = named_dataset(store, name=body.dataset_name, dataset_id=None,
                            project_id=body.project_id, scope=scope)
    if not body.name.strip():
        raise Invalid("Give the design a name.", code="name_required")
    if body.seed is not None and not 0 <= body.seed < 2**32:
        raise Invalid("The seed is a whole number from 0 to 4294967295.", code="invalid_seed")
    factors = store_design.design_factors(store, dataset, body.factors)
    outcome, direction = store_design.check_outcome(store, dataset, body.outcome_column,
                                                    body.direction or "maximize")
    if outcome in {f["column"] for f in factors}:
        raise Invalid("The outcome cannot also be a factor.", code="invalid_factor")
    seed = body.seed if body.seed is not None else secrets.randbelow(2**31)
    built = experiment_design.build(body.design_type, factors, n_replicates=body.n_replicates,
                                    n_blocks=body.n_blocks, seed=seed,
                                    derived=body.generated_columns or [],
                                    n_samples=body.n_samples)
    varied = [f["column"] for f in factors if not f.get("hold_constant")]
    details = {"resolution": built.get("resolution"),
               "defining_relation": built.get("defining_relation"),
               "generators": built.get("generators"),
               "hadamard_order": built.get("hadamard_order"),
               "generated_columns": body.generated_columns or [],
               "n_samples": body.n_samples, "n_points": built["n_points"],
               "identifier_factor_columns": store_design.identifier_columns(store, dataset, varied)}
    design_id = store_design.create(
        store, dataset, body.project_id or scope, name=body.name, design_type=body.design_type,
        factors=factors, built=built, n_replicates=body.n_replicates, n_blocks=body.n_blocks,
        seed=seed, details=details, outcome_column=outcome, direction=direction)
    return ok(view(store, store_design.record(store, design_id)))


@router.get("/{design_id}", response_model=Envelope[reply.DesignWithRuns])
def get_design(design_id: str, store: StoreDep):
    return ok(view(store, store_design.record(store, design_id)))


@work.delete("/{design_id}", response_model=Envelope[reply.Delete])
def delete(design_id: str, store: StoreDep):
    store_design.delete(store, design_id)
    return ok({"deleted": design_id})


class OutcomeBody(ApiModel):
    outcome: float | None


@work.patch("/{design_id}/runs/{run_id}", response_model=Envelope[reply.RecordOutcome])
def record_outcome(design_id: str, run_id: str, body: OutcomeBody, store: StoreDep):
    if body.outcome is not None and not math.isfinite(body.outcome):
        raise Invalid("Enter a number for the outcome.", code="invalid_outcome")
    store_design.set_outcome(store, design_id, run_id, body.outcome)
    design = view(store, store_design.record(store, design_id))
    return ok({"run_id": run_id, "outcome": body.outcome, "pure_error": design["pure_error"]})


class PromoteOutcome(ApiModel):
    column: str
    direction: str


class PromoteBody(ApiModel):
    outcome: PromoteOutcome | None = None


@work.post("/{design_id}/promote", response_model=Envelope[reply.Promote])
def promote(design_id: str, body: PromoteBody, store: StoreDep):
    design = view(store, store_design.record(store, design_id))
    dataset = datasets.get(store, design["dataset_id"])
    column = body.outcome.column if body.outcome else design.get("outcome_column")
    direction = body.outcome.direction if body.outcome else design.get("direction")
    if not column:
        raise Invalid("Choose the outcome this design measures before promoting it.",
                      code="outcome_required")
    store_design.check_outcome(store, dataset, column, direction)
    varied = [f for f in design["factors"] if not f.get("hold_constant")]
    factors = []
    for f in varied:
        values = [r["params"][f["column"]] for r in design["runs"]]
        if f["kind"] == "categorical":
            factors.append({"column": f["column"], "kind": "categorical",
                            "levels": list(dict.fromkeys(f.get("levels") or values))})
        else:
            factors.append({"column": f["column"], "kind": "numeric",
                            "low": min([f["low"], *values]), "high": max([f["high"], *values]),
                            "step": (f.get("domain") or {}).get("step")
                            if isinstance(f.get("domain"), dict) else None})
    constants = [{"column": f["column"], "kind": f["kind"], "value": f.get("value"),
                  "label": f.get("label")} for f in design["factors"] if f.get("hold_constant")]
    seeded = [{"params": {f["column"]: r["params"][f["column"]] for f in varied},
               "outcome": r["outcome"], "source": "design"}
              for r in design["runs"] if r["outcome"] is not None]
    experiment_id = store_exp.create(
        store, dataset, design.get("project_id"), name=design["name"], outcome_column=column,
        direction=direction, outcome_levels=None, factors=factors, constants=constants,
        trials=seeded)
    return ok({"experiment_id": experiment_id, "seeded_trials": len(seeded)})


class ExportBody(ApiModel):
    format: str


@work.post("/{design_id}/export", responses=file_reply("text/html", "application/pdf"),
           response_model=Envelope[ExperimentsExport])
def export(design_id: str, body: ExportBody, store: StoreDep) -> Response:
    design = view(store, store_design.record(store, design_id))
    varied = _varied(design)
    held = [f for f in design["factors"] if f.get("hold_constant")]
    summary = [f"Design: {TYPE_NAMES.get(design['design_type'], design['design_type'])}",
               f"Seed {design['seed']}", f"{design['n_replicates']} replicate(s), "
               f"{design['n_blocks']} block(s)"]
    if design.get("resolution"):
        relation = ", ".join("*".join(w) for w in design["defining_relation"] or [])
        summary.append(f"Resolution {design['resolution']} (I = {relation})")
    if design.get("hadamard_order"):
        summary.append(f"{design['hadamard_order']}-run screening design")
    summary += [f"{f['column']} fixed at {f.get('label') or f.get('value')}" for f in held]
    pe = design["pure_error"]
    pure = ([f"{pe['groups_with_replicates']} combination(s) replicated · {pe['pooled_df']} pooled "
             f"degrees of freedom", f"Pooled mean square: {pe['pooled_mean_square']:.6g}"]
            if pe["pooled_df"] else ["No replicated points have recorded outcomes yet."])
    sections: list[Section] = [
        {"heading": "Summary", "lines": summary},
        {"heading": f"Run sheet ({len(design['runs'])})",
         "columns": ["Run", "Block", "Rep", *varied, design.get("outcome_column") or "Outcome"],
         "rows": [[r["run_order"], r["block"] if r["block"] is not None else "-", r["replicate"],
                   *(r["params"].get(c) for c in varied), r["outcome"]] for r in design["runs"]]},
        {"heading": "Pure error", "lines": pure},
    ]
    return export_reply(store, body.format, design["name"], "run_sheet", design["name"], sections)

"""/factors: ranking a dataset's columns by how strongly each goes with an outcome,
so that factor pages offer the promising inputs first."""

from __future__ import annotations

from typing import Any

from fastapi import APIRouter
from pydantic import BaseModel, Field

from ..analysis import associations, factor_rank
from ..deps import ProjectScope, StoreDep, TermsAccepted
from ..errors import Invalid, ok
from ..store import column_facts, columns
from ._datasets import named_dataset

router = APIRouter(prefix="/factors", tags=["factors"])
# Analyses are new work: they wait for the Terms of Use.
work = APIRouter(prefix="/factors", tags=["factors"], dependencies=[TermsAccepted])

# Spearman's rho is computed on a seeded sample of at most this many rows.
RANK_SAMPLE_ROWS = 100_000


class RankBody(BaseModel):
    dataset_name: str | None = Field(default=None, max_length=500)
    dataset_id: str | None = Field(default=None, max_length=200)
    project_id: str | None = Field(default=None, max_length=200)
    target_column: str = Field(min_length=1, max_length=500)


@work.post("/rank")
def rank(body: RankBody, store: StoreDep, scope: ProjectScope):
    dataset = named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                            project_id=body.project_id, scope=scope)
    types = column_facts.column_types(store, dataset)
    target = body.target_column
    if target not in types:
        raise Invalid(f"This dataset has no column named '{target}'.", code="column_not_found")
    counts = column_facts.column_counts(store, dataset, list(types))
    target_kind = counts[target]["kind"]
    if target_kind not in ("numeric", "categorical", "boolean"):
        raise Invalid(f"'{target}' holds neither numbers nor categories, so nothing can be "
                      "ranked against it.", code="unsupported_target")
    if counts[target]["distinct"] < 2:
        raise Invalid(f"'{target}' holds fewer than two different values.",
                      code="constant_target")
    roles = {c["column_name"]: c["classification"]
             for c in columns.list_columns(store, dataset["id"])}
    kept, withheld = factor_rank.triage(target, counts, roles)
    target_is_number = target_kind == "numeric"
    numbers = [c for c, how in kept.items() if how == "number"]
    sample: dict[str, Any] = {"columns": {}}
    if target_is_number and numbers:
        sample = column_facts.numbers_sample(store, dataset, target, numbers, RANK_SAMPLE_ROWS)
    found = []
    for name, how in kept.items():
        if target_is_number and how == "number":
            measure = "spearman"
            value = associations.spearman(sample["target"], sample["columns"][name])
        elif target_is_number:
            measure = "eta_squared"
            value = associations.eta_squared(column_facts.grouped_sums(store, dataset, name, target))
        elif how == "number":
            measure = "eta_squared"
            value = associations.eta_squared(column_facts.grouped_sums(store, dataset, target, name))
        else:
            measure = "cramers_v"
            value = associations.cramers_v(column_facts.crosstab(store, dataset, target, name))
        s = factor_rank.strength(measure, value)
        if s is None:
            withheld.append({"name": name, "reason": "not_measurable"})
            continue
        found.append({"name": name, "measure": measure, "value": value, "strength": s})
    return ok({"target_column": target, "columns": factor_rank.ranked(found),
               "row_count": counts[target]["present"], "withheld_columns": withheld,
               "sampled_spearman": bool(sample["columns"]) and
               counts[target]["present"] > RANK_SAMPLE_ROWS})

"""The background kinds behind factor rankings, registered when the backend starts
(so that a ranking is prepared after every import and change) while the ranking
code itself, with its numeric libraries, loads only when one runs."""

from __future__ import annotations

from typing import Any

from ..enrichment import register_kind
from ..jobs import JobContext
from ..store import Store

PRECOMPUTE = "factor_precompute"
EXHAUSTIVE = "factor_precompute_exhaustive"
# What a ranking imports when it first runs: the ranking code and the libraries it uses.
RANKING = ("orven_backend.factors.ranking", "statsmodels.api", "sklearn.feature_selection")


@register_kind(EXHAUSTIVE, label="Ranking factors over every row", imports=RANKING)
def exhaustive(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    # loads scipy when first used, not at start
    from . import ranking as factor_ranking

    return factor_ranking._exhaustive(store, dataset_id, ctx)


@register_kind(PRECOMPUTE, label="Ranking factors for the outcome", on_change=True,
               imports=RANKING)
def precompute(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    # loads scipy when first used, not at start
    from . import ranking as factor_ranking

    return factor_ranking._precompute(store, dataset_id, ctx)

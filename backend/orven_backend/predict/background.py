"""The background kind behind Predict's quick baseline models: a baseline for each
outcome column that has none, so the Predict page can say how predictable an outcome
is before anyone trains one. Queued by the Predict page's status request, never on its
own. The kind registers when the backend starts (runtime/boot.py imports this module),
so an item queued before a restart runs again afterwards; the training code, with its
libraries, loads only when one runs."""

from __future__ import annotations

from typing import Any

from ..enrichment import register_kind
from ..jobs import JobContext
from ..store import Store

KIND = "predict_baseline"


@register_kind(KIND, label="Building quick baseline models",
               imports=("orven_backend.predict.training",))
def predict_baseline(store: Store, dataset_id: str, ctx: JobContext) -> dict[str, Any]:
    # the dataset records and the training with sklearn load when first used, not at start
    from ..store import datasets
    from . import training

    dataset = datasets.get(store, dataset_id)
    # the database sits in the data folder, beside the models folder
    return training.train_baselines(store, dataset, store.path.parent, ctx.check, ctx.progress)

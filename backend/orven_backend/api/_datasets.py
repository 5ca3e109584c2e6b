"""Finding the data set a request names."""

from __future__ import annotations

from typing import Any

from ..store import Store, datasets
from ._models import ApiModel


class DatasetBody(ApiModel):
    dataset_name: str | None = None
    dataset_id: str | None = None
    project_id: str | None = None


def named_dataset(store: Store, *, name: str | None, dataset_id: str | None,
                  project_id: str | None, scope: str | None) -> dict[str, Any]:
    """By id when given; else by display name in the named project, or in the page's
    active project."""
    return datasets.resolve(store, dataset_id=dataset_id, name=name,
                            project_id=project_id or scope)


def body_dataset(store: Store, scope: str | None, body: DatasetBody) -> dict[str, Any]:
    """The data set a request body names."""
    return named_dataset(store, name=body.dataset_name, dataset_id=body.dataset_id,
                         project_id=body.project_id, scope=scope)

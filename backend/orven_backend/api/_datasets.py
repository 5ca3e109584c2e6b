"""Finding the data set a request names."""

from __future__ import annotations

from typing import Any

from ..store import Store, datasets


def named_dataset(store: Store, *, name: str | None, dataset_id: str | None,
                  project_id: str | None, scope: str | None) -> dict[str, Any]:
    """By id when given; else by display name in the named project, or in the page's
    active project."""
    return datasets.resolve(store, dataset_id=dataset_id, name=name,
                            project_id=project_id or scope)

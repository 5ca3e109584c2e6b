"""The refusal of a column name that the internal-name rule (see `..sql`) keeps for our
own names: imports, renames, new columns and reshaped tables all refuse it alike."""

from __future__ import annotations

from collections.abc import Iterable

from ..sql import INTERNAL_PREFIX, reserved_names
from .errors import Invalid


def refuse_internal(names: Iterable[str]) -> None:
    """Refuses, as bad input, a column name the internal-name rule keeps for our own
    names."""
    for name in reserved_names(names):
        raise Invalid(f"A column may not be called '{name}': names that begin with "
                      f"{INTERNAL_PREFIX} are kept for ORVEN's own use.",
                      code="reserved_column", detail={"column": name})

"""The built-in kinds of background work; importing this module registers them. A
feature's own kinds register from the feature (factors/jobs.py, predict/background.py)."""

from . import (  # noqa: F401
    column_descriptions,
    dashboard_generation,
    data_health,
    deep_profile,
    link_discovery,
    pair_discovery,
    signal_discovery,
    smart_encode,
)

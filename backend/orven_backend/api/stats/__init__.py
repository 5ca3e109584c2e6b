"""/stats: the hypothesis tests and the statistics log.

Every test runs through one pipeline (`_run.run_test`): its body names the dataset, its
rows come from the analysis-rows reader (row filter, declared weight, small-cell
threshold), the figures from `analysis/stats`, and the run is logged before the reply
carries `_orven_stats_run_ref`. A refusal is a 422 and logs nothing."""

from . import (  # noqa: F401  (they add their routes)
    categories,
    counts,
    did,
    groups,
    log,
    logistic,
    mixed,
    models,
    oneway,
    panel,
    paths,
    propensity,
    regression,
    sensitivity,
    survival,
    tables,
    time,
)
from ._routers import router, work

__all__ = ["router", "work"]

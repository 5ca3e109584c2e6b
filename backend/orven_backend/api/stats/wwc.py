"""POST /stats/wwc-check: sample attrition and baseline equivalence of a two-group
study, in the bands evidence reviews use for baseline differences."""

from __future__ import annotations

import math

from pydantic import BaseModel, ConfigDict, Field

from ...errors import Invalid, ok
from ._routers import work


class Baseline(BaseModel):
    mean_t: float
    sd_t: float = Field(gt=0)
    n_t: int = Field(ge=2)
    mean_c: float
    sd_c: float = Field(gt=0)
    n_c: int = Field(ge=2)


class WwcBody(BaseModel):
    model_config = ConfigDict(extra="ignore")
    randomised_t: int = Field(ge=1)
    randomised_c: int = Field(ge=1)
    analysed_t: int = Field(ge=0)
    analysed_c: int = Field(ge=0)
    baseline: Baseline | None = None


def hedges_g(b: Baseline) -> float:
    """Hedges' g with the small-sample correction 1 - 3/(4N - 9)."""
    n = b.n_t + b.n_c
    pooled = math.sqrt(((b.n_t - 1) * b.sd_t ** 2 + (b.n_c - 1) * b.sd_c ** 2) / (n - 2))
    return (1 - 3 / (4 * n - 9)) * (b.mean_t - b.mean_c) / pooled


def band(g: float) -> str:
    a = abs(g)
    if a <= 0.05:
        return "equivalent: baseline difference of 0.05 SD or less"
    if a <= 0.25:
        return "needs statistical adjustment for the baseline measure (0.05 to 0.25 SD)"
    return "not equivalent: baseline difference above 0.25 SD"


@work.post("/wwc-check")
def wwc_check(body: WwcBody):
    for arm, analysed, randomised in (("treatment", body.analysed_t, body.randomised_t),
                                      ("comparison", body.analysed_c, body.randomised_c)):
        if analysed > randomised:
            raise Invalid(f"The {arm} group has more analysed ({analysed:,}) than randomised "
                          f"({randomised:,}) units; attrition cannot be negative. Check the "
                          "counts.", code="analysed_above_randomised")
    rate_t = 1 - body.analysed_t / body.randomised_t
    rate_c = 1 - body.analysed_c / body.randomised_c
    overall = 1 - (body.analysed_t + body.analysed_c) / (body.randomised_t + body.randomised_c)
    out: dict = {
        "attrition_t": rate_t, "attrition_c": rate_c, "overall_attrition": overall,
        "differential_attrition": abs(rate_t - rate_c),
        "attrition_rating": None,
        "attrition_rating_reason": ("Not available: the published attrition boundary tables "
                                    "are not shipped in this build, so the overall and "
                                    "differential rates are reported without a rating."),
        "baseline": None,
    }
    if body.baseline is not None:
        g = hedges_g(body.baseline)
        out["baseline"] = {"hedges_g": g, "band": band(g)}
    return ok(out)

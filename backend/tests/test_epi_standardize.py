"""Direct age standardisation: the shipped standards against their published totals,
Fay & Feuer's interval against the exact Poisson limits it reduces to, and the routes'
rates against a second computation with pandas on the same rows."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

from orven_backend.analysis.stats.standardise import reference_weights, standardise_counts
from orven_backend.analysis.stats.standards import US_2000, WHO_2000_2025


def test_the_shipped_standards_against_their_published_figures():
    assert len(US_2000.groups) == 19 and sum(n for *_, n in US_2000.groups) == 1_000_000
    # The WHO World Standard as a percentage of the population per five-year group, 0-4 to
    # 100+ (Ahmad et al. 2001, GPE Discussion Paper No. 31, Table 4), as reprinted in
    # cancer registries' age-standardisation notes; typed from the reprint, not from our table.
    published = [8.86, 8.69, 8.60, 8.47, 8.22, 7.93, 7.61, 7.15, 6.59, 6.04, 5.37, 4.55, 3.72,
                 2.96, 2.21, 1.52, 0.91, 0.44, 0.15, 0.04, 0.005]
    assert [n / 1000 for *_, n in WHO_2000_2025.groups] == pytest.approx(published, abs=1e-12)
    assert [g for g, *_ in WHO_2000_2025.groups][::10] == ["0-4", "50-54", "100+"]
    assert WHO_2000_2025.groups[-1] == ("100+", 100, None, 5)
    for std in (US_2000, WHO_2000_2025):
        ages = [(lo, hi) for _, lo, hi, _ in std.groups]
        assert ages[0][0] == 0 and ages[-1][1] is None
        assert all(ages[i][1] + 1 == ages[i + 1][0] for i in range(len(ages) - 1))  # type: ignore[operator]
        weights, *_ = reference_weights(std.id, None)
        assert sum(w for _, w in weights) == pytest.approx(1.0)


def test_gamma_interval_reduces_to_the_exact_poisson_limits():
    from orven_backend.analysis.stats.planning import garwood

    weights, *_ = reference_weights("us_2000", None)
    labels = [g for g, _ in weights]
    same = standardise_counts({g: (5.0, 10_000.0) for g in labels}, weights, 100_000)
    assert same["rate"] == pytest.approx(50.0) and same["crude_rate"] == pytest.approx(50.0)
    # One band carrying all the weight per person: the interval is the exact Poisson
    # interval of that band's count over its population.
    lo, hi = garwood(7)
    found = {g: ((7.0, 2_000.0) if i == 0 else (0.0, 1e9)) for i, g in enumerate(labels)}
    one = standardise_counts(found, weights, 1)
    share = weights[0][1]
    assert one["rate"] == pytest.approx(share * 7 / 2_000)
    assert one["ci"][0] == pytest.approx(share * lo / 2_000, rel=1e-6)
    assert one["ci"][1] == pytest.approx(share * hi / 2_000, rel=1e-3)


def test_counts_form_against_numpy_on_the_who_standard(client, upload):
    rng = np.random.default_rng(5)
    labels = [g for g, *_ in WHO_2000_2025.groups]
    pops = rng.integers(5_000, 50_000, len(labels))
    counts = rng.poisson(pops * 0.002)
    ds = upload(pd.DataFrame({"band": labels, "deaths": counts, "pop": pops}), "who bands")
    reply = client.post("/stats/epi-standardize", json={
        "dataset_id": ds["id"], "band_col": "band", "count_col": "deaths",
        "population_col": "pop", "reference": "who_2000_2025"})
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    w = np.array([n for *_, n in WHO_2000_2025.groups], dtype=float)
    assert got["rate"] == pytest.approx(float((w / w.sum() * counts / pops).sum() * 100_000))
    assert got["ci"][0] < got["rate"] < got["ci"][1]
    assert got["reference"]["label"].startswith("WHO World Standard")
    assert [b["band"] for b in got["bands"]] == labels


def test_respondents_against_pandas_with_a_collapsed_standard(client, upload):
    rng = np.random.default_rng(9)
    n = 600
    frame = pd.DataFrame({
        "ageband": rng.choice(["0-14", "15-64", "65+"], n),
        "smokes": rng.integers(0, 2, n),
        "w": rng.uniform(0.5, 2.0, n).round(3),
    })
    ds = upload(frame, "people")
    collapse = [{"band": "0-14", "from_age": 0, "to_age": 14},
                {"band": "15-64", "from_age": 15, "to_age": 64},
                {"band": "65+", "from_age": 65, "to_age": None}]
    reply = client.post("/stats/epi-standardize", json={
        "dataset_id": ds["id"], "band_col": "ageband", "outcome_col": "smokes", "weight_col": "w",
        "reference": "us_2000", "reference_collapse": collapse, "per": 100})
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    people = {g: n for g, lo, hi, n in US_2000.groups}
    std = {"0-14": sum(people[g] for g in ("0", "1-4", "5-9", "10-14")),
           "65+": sum(people[g] for g in ("65-69", "70-74", "75-79", "80-84", "85+"))}
    std["15-64"] = 1_000_000 - std["0-14"] - std["65+"]
    share = frame.assign(wy=frame.w * frame.smokes).groupby("ageband").agg(wy=("wy", "sum"), w=("w", "sum"))
    expected = sum(std[g] / 1e6 * share.loc[g, "wy"] / share.loc[g, "w"] for g in std) * 100
    assert got["rate"] == pytest.approx(expected) and got["ci"] is None
    assert {b["band"]: b["people"] for b in got["bands"]} == frame.ageband.value_counts().to_dict()


@pytest.mark.parametrize("body,words", [
    ({"reference": {"bands": [{"band": "young", "proportion": 0}, {"band": "old", "proportion": 0}]}},
     "At least one proportion must be above 0."),
    ({"reference": {"bands": [{"band": "young", "proportion": -1}, {"band": "old", "proportion": 2}]}},
     "Enter a proportion (0 or more) for young."),
    ({"reference": "us_2000", "reference_collapse": [{"band": "young", "from_age": 0, "to_age": 30},
                                                      {"band": "old", "from_age": 31}]},
     "splits the standard's age group 30-34"),
    ({"reference": "nowhere"}, "no shipped reference population"),
    ({"reference": {"bands": [{"band": "young", "proportion": 1}, {"band": "old", "proportion": 1}]},
      "count_col": "y"}, "not both"),
])
def test_bad_references_are_refused(client, upload, body, words):
    ds = upload(pd.DataFrame({"band": ["young", "old"] * 3, "y": [0, 1, 1, 0, 1, 1]}), "bands")
    reply = client.post("/stats/epi-standardize", json={
        "dataset_id": ds["id"], "band_col": "band", "outcome_col": "y", **body})
    assert reply.status_code == 422 and words in reply.json()["error"], reply.text


def test_an_outcome_not_coded_0_1_is_refused(client, upload):
    ds = upload(pd.DataFrame({"band": ["a", "b", "a"], "y": [0, 2, 1]}), "codes")
    reply = client.post("/stats/epi-standardize", json={
        "dataset_id": ds["id"], "band_col": "band", "outcome_col": "y",
        "reference": {"bands": [{"band": "a", "proportion": 1}, {"band": "b", "proportion": 1}]}})
    assert reply.status_code == 422 and "1 rows of y are neither 0 nor 1" in reply.text


def test_own_proportions_without_a_source_name_none(client, upload):
    ds = upload(pd.DataFrame({"band": ["young", "old"] * 3, "y": [0, 1, 0, 0, 1, 1]}), "own")
    reply = client.post("/stats/epi-standardize", json={
        "dataset_id": ds["id"], "band_col": "band", "outcome_col": "y", "per": 100,
        "reference": {"bands": [{"band": "young", "proportion": 3},
                                {"band": "old", "proportion": 1}]}})
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    assert got["reference"] == {"id": "own", "label": "Your own standard population", "source": None}
    # young: 1 of 3 have the outcome, old: 2 of 3; weighted 3:1.
    assert got["rate"] == pytest.approx((0.75 / 3 + 0.25 * 2 / 3) * 100)

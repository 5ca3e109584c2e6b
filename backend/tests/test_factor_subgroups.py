"""Subgroups: a Simpson's-paradox table whose pooled correlation reverses inside every
group, Cochran's Q and I² against statsmodels' meta-analysis, the eligible grouping
columns with their refusals, and groups below the floor left unranked."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from statsmodels.stats.meta_analysis import combine_effects

from orven_backend.analysis import factors as coef


def _simpson(n_per: int = 80, seed: int = 5) -> pd.DataFrame:
    rng = np.random.default_rng(seed)
    parts = []
    for shift, site in [(0, "a"), (4, "b"), (8, "c")]:
        x = rng.normal(shift, 1, n_per)
        y = 2 * shift - 0.8 * (x - shift) + rng.normal(0, 0.5, n_per)
        parts.append(pd.DataFrame({"y": y, "x": x, "site": site,
                                   "noise": rng.normal(0, 1, n_per)}))
    frame = pd.concat(parts, ignore_index=True)
    frame["tiny"] = np.where(np.arange(len(frame)) < 10, "few", "many")
    frame["row_id"] = [f"r{i}" for i in range(len(frame))]
    return frame


def test_reversal_within_groups_and_search_space(client, upload):
    frame = _simpson()
    dataset = upload(frame, "sites")
    reply = client.post("/factors/subgroups", json={"dataset_id": dataset["id"], "target_column": "y",
                                                    "group_column": "site"})
    assert reply.status_code == 200, reply.text
    found = reply.json()["data"]
    by = {f["name"]: f for f in found["factors"]}
    x = by["x"]
    assert x["pooled_corr"] > 0
    assert x["sign_reversal"]["reversed"] and x["sign_reversal"]["n_groups_opposite"] == 3
    assert x["sign_reversal"]["confirmed"] and x["pooled_vs_within"]["diverges"]
    within = np.corrcoef(frame["x"] - frame.groupby("site")["x"].transform("mean"),
                         frame["y"] - frame.groupby("site")["y"].transform("mean"))[0, 1]
    assert x["pooled_vs_within"]["within_corr"] == pytest.approx(within)
    per = {g["value"]: g for g in x["per_group"]}
    for site, part in frame.groupby("site"):
        assert per[site]["corr"] == pytest.approx(np.corrcoef(part["x"], part["y"])[0, 1])
        assert per[site]["n"] == len(part)
    space = found["search_space"]
    assert space["n_groups_ranked"] == 3 and space["n_factors"] == len(found["factors"])
    assert space["n_correlation_tests"] == 3 * space["n_factors"]
    assert found["note"] is None and found["n_rows_ungrouped"] == 0


def test_q_and_i_squared_agree_with_a_meta_analysis():
    rs, ns = [0.45, 0.12, 0.3, -0.05], [60, 120, 45, 200]
    z = np.arctanh(rs)
    var = 1 / (np.array(ns) - 3)
    ref = combine_effects(z, var, method_re="chi2")
    found = coef.heterogeneity(rs, ns)
    assert found["q"] == pytest.approx(ref.q)
    assert found["i_squared"] == pytest.approx(ref.i2)
    assert coef.heterogeneity([0.2], [50]) is None


def test_group_columns_and_floor(client, upload, store):
    frame = _simpson()
    dataset = upload(frame, "sites")
    found = client.get("/factors/group-columns", params={"dataset_id": dataset["id"],
                                                         "target_column": "y"}).json()["data"]
    eligible = {e["name"]: e for e in found["eligible"]}
    rejected = {r["name"]: r["reason"] for r in found["rejected"]}
    assert eligible["site"]["n_groups"] == 3 and eligible["site"]["n_groups_above_floor"] == 3
    assert eligible["tiny"]["n_groups"] == 2 and eligible["tiny"]["n_groups_above_floor"] == 1
    assert rejected["y"] == "is_target" and rejected["row_id"] == "too_many_values"
    assert found["max_groups"] == 12 and found["min_group_n"] == 30
    reply = client.post("/factors/subgroups", json={"dataset_id": dataset["id"], "target_column": "y",
                                                    "group_column": "tiny"}).json()["data"]
    assert reply["note"] == "not_enough_rankable_groups"
    assert [g["ranked"] for g in reply["groups"]] == [False, True]
    bad = client.post("/factors/subgroups", json={"dataset_id": dataset["id"], "target_column": "y",
                                                  "group_column": "nope"})
    assert bad.status_code == 422


def test_a_coded_category_factor_has_no_correlation_within_groups(client, upload):
    frame = _simpson()
    frame["arm"] = np.random.default_rng(2).integers(1, 4, len(frame))
    dataset = upload(frame, "arms")
    client.patch("/schema/measurement-levels", json={
        "dataset_id": dataset["id"], "column_name": "arm", "level": "nominal"}).raise_for_status()
    reply = client.post("/factors/subgroups", json={"dataset_id": dataset["id"], "target_column": "y",
                                                    "group_column": "site"})
    assert reply.status_code == 200, reply.text
    arm = {f["name"]: f for f in reply.json()["data"]["factors"]}["arm"]
    # Its strength in each group is an eta, which is neither pooled against a within-group
    # correlation nor tested for a p value.
    assert arm["measure"] is not None and arm["pooled_vs_within"]["within_corr"] is None
    assert len(arm["per_group"]) == 3
    assert all("p_adjusted" not in g for g in arm["per_group"])

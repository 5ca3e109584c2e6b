"""The data agreement's smallest shown group holds inside the Overview's sections:
counts under it are left out and the section says how many."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

from orven_backend.dashboards import overview_sections
from orven_backend.store import datasets
from orven_backend.store.datasets import agreements

# Each test reads the overview of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


@pytest.fixture
def clinic(store, project):
    rng = np.random.default_rng(9)
    n = 120
    # Three visits on Sundays, the rest spread over the working week.
    days = pd.to_datetime("2024-01-01") + pd.to_timedelta(
        np.concatenate([rng.integers(0, 5, n - 3) + 7 * rng.integers(0, 20, n - 3), [6, 13, 20]]), unit="D")
    ward = np.array(["A"] * 60 + ["B"] * 57 + ["C"] * 3)
    rng.shuffle(ward)
    frame = pd.DataFrame({"ward": ward, "seen": days, "wait": rng.normal(30, 5, n),
                          "paid": ["yes"] * (n - 4) + ["no"] * 4,
                          "lang": ["en"] * 60 + ["de"] * 59 + ["fr"]})
    return datasets.import_frame(store, project["id"], "clinic", frame)


def _sections(store, dataset):
    return overview_sections.compute_all(store, datasets.get(store, dataset["id"]))["sections"]


def test_without_an_agreement_every_count_shows(store, clinic):
    s = _sections(store, clinic)
    assert {v["day"] for v in s["day_of_week"]["day_of_week"]["chart_spec"]["data"]["values"]} >= {"Sunday"}
    assert s["majority"]["majority"] is not None
    assert [f["value_label"] for f in s["category_outliers"]["category_outliers"]["findings"]] == ["fr"]
    assert [lv["value"] for lv in s["table1"]["table1"]["group"]["levels"]] == ["A", "B", "C"]


def test_counts_under_the_threshold_are_withheld(store, clinic):
    agreements.update(store, datasets.get(store, clinic["id"]), {"small_cell_threshold": 5})
    s = _sections(store, clinic)
    days = s["day_of_week"]
    shown = {v["day"]: v["records"] for v in days["day_of_week"]["chart_spec"]["data"]["values"]}
    # Sunday's three visits go; Saturday's none is no small cell and stays.
    assert "Sunday" not in shown and shown["Saturday"] == 0
    assert min(v for v in shown.values() if v) >= 5
    assert days["suppression"]["withheld_count"] == 1
    # 116 "yes" against 4 "no": the share would show the four.
    assert s["majority"]["majority"] is None and s["majority"]["suppression"]["message"]
    rare = s["category_outliers"]
    assert rare["category_outliers"]["findings"] == [] and rare["suppression"]["withheld_count"] == 1
    table = s["table1"]
    assert [lv["value"] for lv in table["table1"]["group"]["levels"]] == ["A", "B"]
    assert table["suppression"]["withheld_count"] == 1
    for item in table["table1"]["items"]:
        assert "no:" not in (item["summary"] or "") and "no:" not in (item["alt"] or "")


def test_a_threshold_set_after_generation_is_not_bypassed_by_the_stored_sections(store, clinic):
    dataset = datasets.get(store, clinic["id"])
    overview_sections.compute_all(store, dataset)
    cols = lambda: overview_sections.read_columns(store, dataset)  # noqa: E731
    assert overview_sections.section(store, dataset, "majority", cols)["source"] == "precomputed"
    agreements.update(store, dataset, {"small_cell_threshold": 5})
    again = overview_sections.section(store, dataset, "majority", cols)
    assert again["source"] == "live" and again["majority"] is None

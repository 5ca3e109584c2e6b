"""Sections say when their figures rest on values nobody has cleaned: codes such as
-99 left in a number column, and answers written more than one way."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

from orven_backend.dashboards import overview_sections
from orven_backend.store import datasets

# Each test reads the overview of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


@pytest.fixture
def survey(store, project):
    rng = np.random.default_rng(5)
    n = 200
    group = rng.choice(["North", "South"], size=n).astype(object)
    group[:6] = "north "  # one answer, written another way
    score = rng.normal(50, 5, n) + np.where(group == "South", 10, 0)
    score[10:16] = -99.0  # a missing-value code nobody converted
    income = 3 * score + rng.normal(0, 2, n)
    income[10:16] = rng.normal(150, 5, 6)
    when = pd.Timestamp("2024-01-01") + pd.to_timedelta(np.arange(n) * 3, unit="D")
    frame = pd.DataFrame({"group": group, "score": score, "income": income, "when": when})
    return datasets.import_frame(store, project["id"], "survey", frame)


def _sections(store, dataset):
    return overview_sections.compute_all(store, datasets.get(store, dataset["id"]))["sections"]


def test_codes_and_variants_are_named_where_they_feed_a_figure(store, survey):
    s = _sections(store, survey)
    diff = s["group_diff"]
    assert diff["group_diff"] is not None
    assert diff["group_diff_uncleaned"]["categorical"] == ["group"]
    if diff["group_diff"]["column"] == "score":
        assert diff["group_diff_uncleaned"]["numeric"] == ["score"]
    else:  # the other number compared holds the code
        assert diff["group_diff_uncleaned"]["family_numeric"] == ["score"]
    assert s["trend"]["trend_uncleaned"]["numeric"] == ["score"]
    assert s["outliers"]["outliers_uncleaned"]["numeric"] == ["score"]
    relationship = s["relationship"]
    assert relationship["relationship_uncleaned"]["numeric"] == ["score"]


def test_a_code_the_user_called_a_real_answer_no_longer_counts(client, ready_project, store, survey):
    reply = client.post("/janitor/missing-codes/reject",
                        json={"dataset_id": survey["id"], "column": "score", "value": -99})
    assert reply.status_code == 200, reply.text
    s = _sections(store, survey)
    assert s["trend"]["trend_uncleaned"] is None
    assert s["outliers"]["outliers_uncleaned"] is None
    assert s["group_diff"]["group_diff_uncleaned"] == {
        "numeric": [], "categorical": ["group"], "unscanned": [], "stale": False, "family_numeric": []}


def test_descriptive_table_leaves_code_cells_out_and_counts_them(store, project):
    """Group levels holding quotes are matched as values, and the -99 cells that
    nobody reviewed are left out of the mean (SD) and counted instead."""
    rng = np.random.default_rng(11)
    n = 120
    ward = np.array(["O'Brien", 'Kelly\'s "east"', "North -- x"], dtype=object)[np.arange(n) % 3]
    score = rng.normal(40, 4, n)
    score[[3, 7, 20, 41, 55, 90]] = -99.0
    score[[5, 6, 8]] = np.nan
    frame = pd.DataFrame({"ward": ward, "score": score})
    made = datasets.import_frame(store, project["id"], "wards", frame)
    s = _sections(store, made)

    kept = frame[frame["score"] != -99.0]
    t1 = s["table1"]["table1"]
    assert t1["group"]["column"] == "ward"
    row = next(i for i in t1["items"] if i["key"] == "score")
    clean = kept["score"].dropna()
    assert (row["n"], row["codes"]) == (len(clean), 6)
    assert row["summary"] == f"{clean.mean():,.2f} ({clean.std():,.2f})"
    for level, part in kept.dropna(subset=["score"]).groupby("ward")["score"]:
        assert row["by_group"][level] == f"{part.mean():,.2f} ({part.std():,.2f})"

    items = {i["key"]: i for i in s["missingness"]["missingness"]["items"]}
    assert (items["score"]["missing"], items["score"]["code_cells"]) == (3, 6)

"""Run-chart rules as a table of small series, and the route reading a series in the
order of its order variable."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

from orven_backend.analysis.stats.runs import run_chart, shifts, trends


@pytest.mark.parametrize("series, median, found", [
    ([6, 6, 6, 6, 6, 6, 1, 1], 5, [(0, 5, "above")]),           # six above
    ([6, 6, 6, 6, 6, 1, 1, 1], 5, []),                          # five is not a shift
    ([6, 6, 6, 5, 6, 6, 6, 1], 5, [(0, 6, "above")]),           # on the median: skipped, no break
    ([1, 1, 1, 1, 1, 1, 1, 9, 9], 5, [(0, 6, "below")]),
])
def test_shift_rule(series, median, found):
    assert shifts(np.array(series, float), median) == found


@pytest.mark.parametrize("series, found", [
    ([1, 2, 3, 4, 5, 1], [(0, 4, "up")]),                       # five rising points
    ([1, 2, 3, 4, 1], []),                                      # four is not a trend
    ([1, 2, 2, 3, 4, 5], [(0, 5, "up")]),                       # a repeat neither breaks nor counts
    ([1, 2, 2, 2, 3, 1], []),                                   # repeats do not make up the count
    ([9, 8, 7, 6, 5, 6], [(0, 4, "down")]),
])
def test_trend_rule(series, found):
    assert trends(np.array(series, float)) == found


def test_too_few_useful_points_says_why_not():
    out = run_chart([5, 5, 5, 1, 9, 2, 8], list(range(7)), "wait")
    assert out["rules_applied"] is False and "at least 10" in out["why_not"]


def test_route_orders_the_series_by_its_order_variable(client, upload):
    values = [10, 11, 9, 10, 12, 20, 21, 22, 23, 24, 25, 26]
    frame = pd.DataFrame({"month": range(12), "wait": values}).sample(frac=1, random_state=1)
    ds = upload(frame, "months")
    reply = client.post("/stats/run-chart", json={"dataset_name": ds["display_name"], "dataset_id": ds["id"],
                                                  "measure_col": "wait", "order_col": "month"})
    got = reply.json()["data"]
    assert [p["value"] for p in got["points"]] == values
    assert got["median"] == 20.5
    assert [s["kind"] for s in got["signals"]] == ["shift", "shift", "trend"]

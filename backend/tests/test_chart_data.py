"""A chart's data download: the groups an aggregated chart draws and the rows of one
that does not, each checked against pandas on the same rows, and what the dataset's
data agreement allows to leave."""

from __future__ import annotations

import io

import pandas as pd
import pytest

from orven_backend.store import datasets
from orven_backend.store.datasets import agreements

ROWS = pd.DataFrame({
    "clinic": ["north", "south", "north", "east", "south", "north", "east", "south", "north", "west"],
    "sex": ["f", "m", "m", "f", "f", "f", "m", "m", "f", "f"],
    "wait": [12.5, 30.0, 8.0, 22.5, 15.0, 18.0, 9.5, None, 14.0, 16.0],
    "note": ["a,b", 'say "hi"', "x\ry", "ok", "", "line\nbreak", "p", "q", "r", "s"],
})


# The downloads and refusals change nothing: the module's tests share one application
# and its dataset, but for those that set an agreement or need the dataset absent.
pytestmark = pytest.mark.shared_app


@pytest.fixture
def visits(once, store, ready_project):
    return once("visits", lambda: datasets.import_frame(store, ready_project["id"], "visits", ROWS))


def export(client, ds, **chart):
    return client.post("/charts/export-data", json={"dataset_id": ds["id"], **chart})


def read(reply) -> pd.DataFrame:
    assert reply.status_code == 200, reply.text
    return pd.read_csv(io.StringIO(reply.json()["data"]["csv"]), keep_default_na=False,
                       na_values=[""])


@pytest.mark.parametrize("agg,pandas_agg", [("mean", "mean"), ("sum", "sum"), ("median", "median"),
                                            ("min", "min"), ("max", "max"), ("count", "count")])
def test_groups_match_pandas(client, visits, agg, pandas_agg):
    got = read(export(client, visits, x="clinic", y="wait", color="sex", agg=agg,
                      conditions=[{"column": "clinic", "op": "neq", "value": "west"}]))
    kept = ROWS[ROWS.clinic != "west"]
    want = kept.groupby(["clinic", "sex"]).agg(n=("wait", "size"), v=("wait", pandas_agg)).reset_index()
    assert list(got.columns) == ["clinic", "sex", "n", f"{agg} of wait"]
    assert got[["clinic", "sex", "n"]].values.tolist() == want[["clinic", "sex", "n"]].values.tolist()
    assert got[f"{agg} of wait"].tolist() == pytest.approx(want["v"].tolist(), nan_ok=True)


def test_source_rows_keep_their_order_and_awkward_text(client, visits):
    reply = export(client, visits, x="clinic", y="note", color="clinic")
    body = reply.json()["data"]
    assert (body["kind"], body["row_count"], body["truncated"]) == ("source_rows", 10, False)
    got = read(reply)
    assert list(got.columns) == ["clinic", "note"]
    # A cell with the delimiter, a quote, a line feed or a carriage return stays one cell.
    assert got["note"].fillna("").tolist() == ROWS["note"].tolist()


@pytest.mark.shared_app(False)
def test_the_agreement_withholds_small_groups_and_refuses_rows(client, store, visits):
    agreements.update(store, visits, {"require_aggregation": True, "small_cell_threshold": 3})
    assert client.get("/charts/data-agreement",
                      params={"dataset_id": visits["id"]}).json()["data"]["refusal"]
    refused = export(client, visits, x="clinic", y="wait")
    assert refused.status_code == 409 and "aggregated" in refused.json()["error"]

    reply = export(client, visits, x="clinic", agg="count")
    body = reply.json()["data"]
    # east has 2 rows and west 1: both withheld; north 4, south 3 stay.
    assert read(reply)[["clinic", "n"]].values.tolist() == [["north", 4], ["south", 3]]
    assert body["withheld_groups"] == 2 and "fewer than 3 rows" in body["notice"]


@pytest.mark.parametrize("chart,status", [
    ({"x": "clinic; DROP TABLE datasets; --", "agg": "count"}, 422),
    ({"x": 'cli"nic', "agg": "count"}, 422),
    ({"x": "clinic", "agg": "count",
      "conditions": [{"column": "clinic", "op": "eq", "value": "x' OR 1=1 --"}]}, 200),
    ({"x": "clinic", "y": "sex", "agg": "mean"}, 422),
    ({"x": "clinic", "agg": "mean"}, 422),
    ({"x": "clinic", "agg": "variance"}, 422),
    ({"y": "wait"}, 422),
])
def test_bad_requests_are_refused_and_change_nothing(client, store, visits, chart, status):
    reply = export(client, visits, **chart)
    assert reply.status_code == status, reply.text
    if status == 200:
        assert reply.json()["data"]["row_count"] == 0
    assert datasets.get(store, visits["id"])["row_count"] == 10


@pytest.mark.shared_app(False)
def test_an_unknown_dataset_is_404(client, ready_project):
    reply = client.get("/charts/data-agreement", params={"dataset_id": "nope"})
    assert reply.status_code == 404
    assert client.get("/charts/data-agreement", params={"dataset_name": "visits"}).status_code == 404

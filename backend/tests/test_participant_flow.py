"""Participant flow from the recorded row removals and the row filter."""

from __future__ import annotations

import pandas as pd

from orven_backend.store import history


def test_flow_counts_each_removal_and_balances(client, upload, store):
    ds = upload(pd.DataFrame({"id": [1, 2, 2, 3, 4, 5], "age": [30, 40, 40, None, 50, 60]}), "trial")
    history.apply(store, ds["id"], "remove_duplicates", {})
    reply = client.get("/stats/participant-flow", params={"dataset_id": ds["id"]})
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    assert got["imported"] == 6 and got["analysed"] == 5 and got["balances"] is True
    assert [s["removed"] for s in got["steps"]] == [1]
    history.undo(store, ds["id"])
    again = client.get("/stats/participant-flow", params={"dataset_id": ds["id"]}).json()["data"]
    assert again["steps"] == [] and again["analysed"] == 6 and again["balances"] is True

"""Model attribution without a trained model says why, and the row request is refused
for a row out of range (422) or a dataset whose agreement keeps rows in (403)."""

from __future__ import annotations

import pandas as pd

from orven_backend.store import agreements, datasets


def test_no_model_reasons_and_refusals(client, upload, store):
    dataset = upload(pd.DataFrame({"y": [1.0, 2.0, 3.0, 4.0], "x": [2, 1, 4, 3]}), "small")
    params = {"dataset_id": dataset["id"], "target_column": "y"}
    status = client.get("/factors/attribution/status", params=params).json()["data"]
    assert status["ready"] is False and status["reason"] == "no_model"
    importance = client.get("/automl/deep/feature-importance", params=params).json()["data"]
    assert importance["features"] == [] and importance["cv_score"] is None
    body = {"dataset_id": dataset["id"], "target_column": "y"}
    for index in (-1, 4):
        reply = client.post("/factors/attribution/row", json={**body, "row_index": index})
        assert reply.status_code == 422
    reply = client.post("/factors/attribution/row", json={**body, "row_index": 0})
    assert reply.status_code == 503 and reply.json()["error_code"] == "no_model"
    agreements.update(store, datasets.get(store, dataset["id"]), {"require_aggregation": True})
    reply = client.post("/factors/attribution/row", json={**body, "row_index": 0})
    assert reply.status_code == 403 and isinstance(reply.json()["detail"], str)

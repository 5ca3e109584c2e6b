"""A column's facts follow its name back and forth while other reads are open: a
read that began before a rename (a long query, a streamed grid) must not keep History
from giving the old name back."""

from __future__ import annotations

import pandas as pd
import pytest


def rename(client, ds, old, new):
    return client.post("/janitor/rename-column", json={"dataset_id": ds["id"], "old_name": old,
                                                      "new_name": new})


def restore_import(client, ds):
    entries = client.get(f"/datasets/{ds['id']}/history/timeline").json()["data"]["entries"]
    base = next(e for e in entries if e["is_base"])
    return client.post(f"/datasets/{ds['id']}/history/restore", json={"op_id": base["op_id"]})


@pytest.mark.parametrize("go_back", [
    restore_import,
    lambda client, ds: client.post("/janitor/undo", json={"dataset_id": ds["id"]}),
    lambda client, ds: rename(client, ds, "wellbeing", "score"),
])
def test_the_old_name_comes_back_while_an_earlier_read_is_open(client, store, ready_project,
                                                               upload, go_back):
    ds = upload(pd.DataFrame({"id": range(3000), "score": [float(i) for i in range(3000)]}),
                name="survey")
    client.post("/janitor/columns/batch", json={"dataset_name": "survey",
                                                "classifications": {"score": "outcome"}})
    reader = store.cursor().cursor()
    reader.execute(f"SELECT * FROM {ds['table_name']}").fetchone()   # left half-read: still open
    try:
        assert rename(client, ds, "score", "wellbeing").status_code == 200
        reply = go_back(client, ds)
        assert reply.status_code == 200, reply.text
        meta = store.rows("SELECT column_name, classification FROM column_meta "
                          "WHERE dataset_id = ? ORDER BY position", [ds["id"]])
        assert [(m["column_name"], m["classification"]) for m in meta][-1] == ("score", "outcome")
        assert len({m["column_name"] for m in meta}) == len(meta)
    finally:
        reader.close()

"""The test kit itself: the network guard holds, shipped data sets arrive whole and
exact through the import path, and a seeded data folder opens as a returning user's."""

from __future__ import annotations

import dataclasses
import socket
from pathlib import Path

import numpy as np
import pandas as pd
import pyarrow as pa
import pyarrow.parquet as pq
import pytest
from fastapi.testclient import TestClient
from kit import shipped
from kit.offline import NetworkRefused
from kit.seed import seed, welcomed

from orven_backend.core.settings import Settings
from orven_backend.main import create_app
from orven_backend.store import tables


def _rdataset():
    from statsmodels.datasets import get_rdataset
    get_rdataset("iris")


@pytest.mark.parametrize("attempt", [
    lambda: socket.create_connection(("192.0.2.1", 80), timeout=1),
    lambda: socket.create_connection(("2001:db8::1", 80), timeout=1),
    lambda: socket.getaddrinfo("example.org", 443),
    _rdataset,
], ids=["address", "ipv6 address", "name lookup", "statsmodels get_rdataset"])
def test_nothing_leaves_the_machine(attempt):
    with pytest.raises(Exception) as caught:
        attempt()
    # The refusal may arrive wrapped (urllib wraps it in URLError); find it in the chain.
    chain, error = [], caught.value
    while error is not None:
        chain.append(error)
        error = getattr(error, "reason", None) or error.__cause__ or error.__context__
    assert any(isinstance(e, NetworkRefused) for e in chain), chain


def test_loopback_stays_open():
    with socket.create_server(("127.0.0.1", 0)) as server:
        port = server.getsockname()[1]
        for host in ("127.0.0.1", "localhost"):
            with socket.create_connection((host, port), timeout=5):
                pass


def _read_back(store, dataset) -> pd.DataFrame:
    return tables.arrow_table(tables.relation(store, dataset)).to_pandas()


@pytest.mark.parametrize("name", sorted(shipped.SHIPPED))
def test_shipped_sets_arrive_whole_in_order(store, shipped_dataset, name):
    source = shipped.frame(name)
    dataset = shipped_dataset(name)
    assert (dataset["display_name"], dataset["row_count"], dataset["col_count"]) == \
        (name, len(source), source.shape[1])
    back = _read_back(store, dataset)
    assert list(back.columns) == list(source.columns)
    pd.testing.assert_frame_equal(back, source, check_dtype=False)


def test_longley_as_imported_gives_the_certified_regression(store, longley_dataset):
    # Least squares by QR on the rows as stored; a value rounded or a row moved on
    # the way in would show here, Longley being as badly conditioned as it is.
    rel = tables.relation(store, longley_dataset, [shipped.LONGLEY_Y, *shipped.LONGLEY_X])
    data = tables.arrow_table(rel)
    y = data.column(shipped.LONGLEY_Y).to_numpy()
    x = np.column_stack([np.ones(len(y))] + [data.column(c).to_numpy() for c in shipped.LONGLEY_X])
    q, r = np.linalg.qr(x)
    beta = np.linalg.solve(r, q.T @ y)
    residuals = y - x @ beta
    dof = len(y) - x.shape[1]
    sd = np.sqrt(residuals @ residuals / dof)
    r_inv = np.linalg.inv(r)
    se = sd * np.sqrt(np.sum(r_inv**2, axis=1))
    r2 = 1 - residuals @ residuals / np.sum((y - y.mean()) ** 2)
    certified = shipped.LONGLEY_CERTIFIED
    np.testing.assert_allclose(beta, certified["coefficients"], rtol=1e-8)
    np.testing.assert_allclose(se, certified["standard_errors"], rtol=1e-8)
    assert sd == pytest.approx(certified["residual_sd"], rel=1e-9)
    assert r2 == pytest.approx(certified["r_squared"], rel=1e-12)


ROWS = pd.DataFrame({"n": [3, 1, 2, None], "word": ["c", "a", None, "d"]})
VALUES = "SELECT * FROM (VALUES (3, 'c'), (1, 'a'), (2, NULL), (NULL, 'd')) AS t(n, word)"


def _csv(tmp_path):
    path = tmp_path / "rows.csv"
    ROWS.to_csv(path, index=False)
    return path


def _parquet(tmp_path):
    path = tmp_path / "rows.parquet"
    pq.write_table(pa.Table.from_pandas(ROWS, preserve_index=False), path)
    return path


@pytest.mark.parametrize("make", [
    lambda tmp: ROWS,
    lambda tmp: pa.Table.from_pandas(ROWS, preserve_index=False),
    lambda tmp: pa.Table.from_pandas(ROWS, preserve_index=False).to_reader(max_chunksize=1),
    "relation",
    _csv,
    _parquet,
], ids=["frame", "arrow table", "batch reader", "duckdb relation", "csv file", "parquet file"])
def test_upload_takes_every_kind_of_rows(store, client, ready_project, upload, tmp_path, make):
    # A relation lives on a connection; the store's own is the one analysis code uses.
    rows = store.cursor().sql(VALUES) if make == "relation" else make(tmp_path)
    is_file = isinstance(rows, Path)
    # A file names its dataset; other rows are named by the caller.
    dataset = upload(rows) if is_file else upload(rows, "rows")
    assert dataset["display_name"] == "rows"
    back = _read_back(store, dataset)
    assert back["n"].tolist()[:3] == [3, 1, 2] and pd.isna(back["n"].iloc[3])
    assert back["word"].tolist()[:2] == ["c", "a"] and pd.isna(back["word"].iloc[2])
    listed = client.get(f"/projects/{ready_project['id']}/datasets").json()["data"]
    assert [d["id"] for d in listed] == [dataset["id"]]
    # A file arrives as an uploaded file does: with its source-file record.
    assert (listed[0]["kind"] == "file") == is_file


def test_ready_project_may_start_work(client, ready_project):
    assert client.get("/legal/status").json()["data"]["accepted"] is True
    reply = client.post("/projects", json={"name": "Second"})
    assert reply.status_code == 200, reply.text


@pytest.mark.parametrize("from_welcomed", [pytest.param(False, id="made whole"),
                                           pytest.param(True, id="copied from a welcomed folder")])
def test_a_seeded_folder_opens_as_a_returning_users(tmp_path, from_welcomed):
    own = _csv(tmp_path)
    home = tmp_path / "home"
    base = None
    if from_welcomed:
        base = str(tmp_path / "welcomed")
        welcomed(base)
    made = seed(str(home), {"project": "Field survey", "datasets": ["stackloss", str(own)]}, base)
    settings = dataclasses.replace(Settings.from_env({"XDG_DATA_HOME": str(home)}),
                                   check_token_peer=False)
    app = create_app(settings)
    with TestClient(app, base_url="http://127.0.0.1:8000") as client:
        client.headers["X-ORVEN-Token"] = app.state.runtime.token
        assert client.get("/legal/status").json()["data"]["accepted"] is True
        assert client.get("/system/first-run").json()["data"]["first_run"] is False
        project_id = made["project"]["id"]
        listed = client.get(f"/projects/{project_id}/datasets").json()["data"]
    assert [(d["display_name"], d["row_count"], d["kind"]) for d in listed] == \
        [("stackloss", 21, "file"), ("rows", 4, "file")]


def test_seeding_refuses_a_data_set_it_cannot_find(tmp_path):
    with pytest.raises(SystemExit, match="neither a shipped data set"):
        seed(str(tmp_path), {"datasets": ["no-such-set"]})


@pytest.mark.parametrize("threads", [
    pytest.param(1, id="by default"),
    pytest.param(2, marks=pytest.mark.engine_threads(2), id="asked"),
    pytest.param(2, marks=[pytest.mark.shared_app, pytest.mark.engine_threads(2)],
                 id="asked where the module's tests share one application"),
])
def test_the_engines_a_test_makes_start_on_the_threads_it_asks_for(store, private_connection,
                                                                   threads):
    """The store's engine, a connection of the test's own and the one `duckdb.sql` runs on."""
    import duckdb
    setting = "SELECT current_setting('threads')"
    assert [store.scalar(setting), private_connection.execute(setting).fetchone()[0],
            duckdb.sql(setting).fetchone()[0]] == [threads] * 3

"""Segments on three well-separated blobs: the suggested k, the grouping and its
silhouette recomputed by scikit-learn from the saved column, the column written only
inside the scope, the outcome by group, and a stale grouping refused unchanged."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest
from sklearn.metrics import silhouette_score

from orven_backend.analysis import segments as seg
from orven_backend.store import datasets, tables
from orven_backend.store.datasets import scopes

# Each test groups the rows of a project of its own in the module's one application.
pytestmark = pytest.mark.shared_app(own_project=True)


def _blobs(n_per: int = 150, seed: int = 9) -> pd.DataFrame:
    rng = np.random.default_rng(seed)
    centres = [(0, 0), (6, 6), (0, 8)]
    parts = [pd.DataFrame({"a": rng.normal(cx, 0.6, n_per), "b": rng.normal(cy, 0.6, n_per)})
             for cx, cy in centres]
    frame = pd.concat(parts, ignore_index=True)
    frame["a_copy"] = frame["a"] * 2 + 1
    frame["rating"] = rng.integers(1, 6, len(frame))
    frame["spend"] = frame["a"] * 10 + rng.normal(0, 1, len(frame))
    frame["kind"] = np.where(frame["b"] > 4, "high", "low")
    return frame


def _compute(client, dataset, **extra):
    body = {"dataset_id": dataset["id"], "n_clusters": 3, "feature_columns": ["a", "b"], **extra}
    reply = client.post("/segment/compute", json=body)
    assert reply.status_code == 200, reply.text
    return reply.json()["data"]


def _identity(dataset, run):
    return {"dataset_id": dataset["id"], "n_clusters": run["n_clusters"],
            "feature_columns": run["feature_columns"], "scaling": "standard",
            "expected_sizes": run["expected_sizes"], "membership_hash": run["membership_hash"],
            "scope_snapshot": run["scope_snapshot"]}


def test_features_and_suggested_k(client, upload):
    dataset = upload(_blobs(), "blobs")
    found = client.get("/segment/suggest-features", params={"dataset_id": dataset["id"]}).json()["data"]
    assert "a" in found["columns"] and "a_copy" not in found["columns"]   # |r| = 1 with a
    assert found["needs_level_columns"] == ["rating"]
    k = client.get("/segment/suggest-k", params={"dataset_id": dataset["id"], "max_k": 6}).json()["data"]
    assert k["suggested_k"] == 3 and k["k_range"] == [2, 3, 4, 5, 6]
    assert k["inertia_curve"] == sorted(k["inertia_curve"], reverse=True)
    peek = client.get("/segment/suggest-k/peek", params={"dataset_id": dataset["id"]}).json()["data"]
    # Importing queued the background step that prepares the suggestion.
    assert peek["ready"] is False and peek["reason"]["state"] == "queued" and not peek["can_prepare"]


def test_grouping_saved_column_and_outcome(client, upload, store):
    frame = _blobs()
    dataset = upload(frame, "blobs")
    assert _compute(client, dataset, cache_only=True) == {"ready": False}
    run = _compute(client, dataset)
    assert run["separation"] == "clear" and sorted(run["expected_sizes"]) == [150, 150, 150]
    assert _compute(client, dataset, cache_only=True)["membership_hash"] == run["membership_hash"]
    saved = client.post("/segment/save-column", json={**_identity(dataset, run),
                                                      "new_col_name": "segment"})
    assert saved.status_code == 200, saved.text
    record = datasets.get(store, dataset["id"])
    table = tables.sample(store, record, 10_000).frame
    assert set(table["segment"]) == {"Group 1", "Group 2", "Group 3"}
    scaled = (table[["a", "b"]] - table[["a", "b"]].mean()) / table[["a", "b"]].std(ddof=0)
    assert run["silhouette"] == pytest.approx(silhouette_score(scaled, table["segment"]))
    by = client.post("/segment/outcome", json={**_identity(dataset, run),
                                               "outcome_column": "spend"}).json()["data"]
    means = table.groupby("segment")["spend"].mean()
    assert {r["group"]: r["mean"] for r in by["table"]} == pytest.approx(means.to_dict())
    shares = client.post("/segment/outcome", json={**_identity(dataset, run),
                                                   "outcome_column": "kind"}).json()["data"]
    assert shares["levels"] == ["high", "low"] and not shares["numeric"]
    assert run["nominal_codes_in_use"] == [] and run["only_codes_available"] is False
    # a column declared a category code still groups, and the reply says it is one
    client.patch("/schema/measurement-levels", json={"dataset_id": dataset["id"],
                                                     "column_name": "rating", "level": "nominal"})
    coded = _compute(client, dataset, feature_columns=["a", "rating"])
    assert coded["nominal_codes_in_use"] == ["rating"] and coded["only_codes_available"] is False


def test_scope_leaves_outside_rows_blank_and_stale_runs_change_nothing(client, upload, store):
    frame = _blobs()
    dataset = upload(frame, "blobs")
    record = datasets.get(store, dataset["id"])
    scopes.save(store, record, [{"column": "a", "op": "lt", "value": 3}])
    run = _compute(client, dataset, n_clusters=2)
    assert run["rows_in_scope"] == int((frame["a"] < 3).sum())
    stale = {**_identity(dataset, run), "membership_hash": "0" * 64, "new_col_name": "seg"}
    reply = client.post("/segment/save-column", json=stale)
    assert reply.status_code == 409
    assert reply.json()["error"] == "These groups no longer match the data. Find the groups again."
    assert "seg" not in tables.sample(store, record, 10).frame.columns
    for bad in ("", "a", "x" * 65):
        reply = client.post("/segment/save-column", json={**_identity(dataset, run), "new_col_name": bad})
        assert reply.status_code == 422
    ok = client.post("/segment/save-column", json={**_identity(dataset, run), "new_col_name": "seg"})
    assert ok.status_code == 200, ok.text
    table = tables.sample(store, record, 10_000).frame
    assert table.loc[table["a"] >= 3, "seg"].isna().all()
    assert table.loc[table["a"] < 3, "seg"].notna().all()


def test_columns_left_out_are_judged_on_the_grouped_rows(client, upload, store):
    from orven_backend.store import history

    frame = _blobs()
    # blank on one blob in three: "refused" answers there, turned into blanks by the user
    frame["patchy"] = np.where(frame["a"] < 3, frame["b"].round(3).astype(str), "refused")
    dataset = upload(frame, "blobs")
    history.apply(store, dataset["id"], "standardize_nulls",
                  {"column_names": ["patchy"], "source_values": ["refused"], "target": "null"})
    history.apply(store, dataset["id"], "cast_column", {"column_name": "patchy", "target_dtype": "decimal"})
    frame["patchy"] = frame["patchy"].where(frame["patchy"] != "refused")
    client.patch("/schema/measurement-levels", json={"dataset_id": dataset["id"],
                                                     "column_name": "rating", "level": "nominal"})
    run = _compute(client, dataset)
    blank = frame["patchy"].isna()
    assert run["nominal_codes_left_out"] == ["rating"]
    assert [(c["column"], c["missing_pct"], c["rows"], c["reason"]) for c in run["sparse_columns_left_out"]] \
        == [("patchy", round(blank.mean() * 100, 1), int(blank.sum()), "mostly_empty")]
    assert run["sparse_columns_left_out"][0]["set_missing"] == {"values": ["refused"]}
    # Within a row filter where the column is filled it is no longer left out; a chosen
    # code column is in use, not left out.
    inside = _compute(client, dataset, feature_columns=["a", "rating"],
                      conditions=[{"column": "a", "op": "lt", "value": 3}])
    assert inside["sparse_columns_left_out"] == [] and inside["nominal_codes_left_out"] == []
    assert inside["nominal_codes_in_use"] == ["rating"]


@pytest.mark.parametrize("silhouette, word", [(0.7, "clear"), (0.5, "clear"), (0.3, "moderate"),
                                              (0.1, "weak"), (None, None)])
def test_separation_words(silhouette, word):
    assert seg.separation(silhouette) == word


def test_background_suggestion_is_what_the_peek_answers(client, upload, store):
    from orven_backend.segments import grouping as segments

    dataset = upload(_blobs(), "blobs")

    class Ctx:
        def progress(self, *_):
            pass

        def check(self):
            pass

    segments._precompute_k(store, dataset["id"], Ctx())
    peek = client.get("/segment/suggest-k/peek", params={"dataset_id": dataset["id"]}).json()["data"]
    assert peek["ready"] is True and peek["suggested_k"] == 3


def test_waiting_for_the_suggestion_does_not_hold_back_the_background_work():
    # The Segments tab asks every few seconds whether the suggestion is ready; were
    # that counted as the user, the queue that prepares it would never find a pause.
    from orven_backend.enrichment.idle import is_status_poll

    assert is_status_poll("GET", "/segment/suggest-k/peek")
    assert not is_status_poll("POST", "/segment/compute")



class _Ctx:
    def progress(self, *_):
        pass

    def check(self):
        pass


def test_suggested_mostly_blank_columns_are_dropped_to_keep_rows(client, upload, store):
    frame = _blobs()
    # blank on two rows in three, scattered over every blob
    frame["patchy"] = np.where(np.arange(len(frame)) % 3 == 0, frame["a"] * 3, np.nan)
    dataset = upload(frame, "blobs")
    three = ["a", "b", "patchy"]
    run = _compute(client, dataset, feature_columns=three, hand_picked=[])
    assert run["feature_columns"] == ["a", "b"]
    assert run["low_coverage"] is False and run["rows_used"] == len(frame)
    left = run["sparse_columns_left_out"]
    assert [(c["column"], c["reason"], c["rows"], c["coverage_pct"]) for c in left] == \
        [("patchy", "dropped_for_coverage", int(frame["patchy"].isna().sum()), 100.0)]
    assert run["scope_snapshot"]["request"]["feature_columns"] == ["a", "b"]
    # The same groups as asking for the two columns outright, and they can be kept.
    assert _compute(client, dataset)["membership_hash"] == run["membership_hash"]
    saved = client.post("/segment/save-column", json={**_identity(dataset, run),
                                                      "new_col_name": "seg"})
    assert saved.status_code == 200, saved.text
    # Ticked by hand, or sent by a caller that names no hand-picked columns: kept.
    for extra in ({"hand_picked": ["patchy"]}, {}):
        kept = _compute(client, dataset, feature_columns=three, **extra)
        assert kept["feature_columns"] == three and kept["low_coverage"] is True
        assert kept["sparse_columns_left_out"] == []
        assert kept["rows_used"] == int(frame["patchy"].notna().sum())


def test_a_large_grouping_is_quick_first_then_refined_over_every_row(client, upload, store,
                                                                     monkeypatch):
    from sklearn.cluster import KMeans

    from orven_backend.segments import grouping as segments
    from orven_backend.store import enrichment_queue

    monkeypatch.setattr(segments, "FIT_ROWS", 150)
    frame = _blobs()
    dataset = upload(frame, "blobs")
    segments._cache.clear()
    quick = _compute(client, dataset)
    assert quick["_cache"] == {"quality": "fast", "exhaustive_pending": True}
    queued = [i["job_type"] for i in enrichment_queue.items(store)
              if i.get("dataset_id") == dataset["id"]]
    assert segments.EXHAUSTIVE_KIND in queued
    assert segments._exhaustive(store, dataset["id"], _Ctx()) == {"grouped": 1}
    full = _compute(client, dataset)
    assert full["_cache"]["quality"] == "exhaustive" and full["sampled_fit"] is False
    # Scaled over every row, the centres are where Lloyd's algorithm (scikit-learn's,
    # started from them) settles on the whole table, and the inertia is its own.
    x = frame[["a", "b"]].to_numpy()
    scaled = (x - x.mean(axis=0)) / x.std(axis=0)
    assert full["centre"] == pytest.approx(x.mean(axis=0).tolist())
    centres = np.asarray(full["centroids"])
    ref = KMeans(n_clusters=3, init=centres, n_init=1, algorithm="lloyd", tol=0).fit(scaled)
    assert ref.cluster_centers_ == pytest.approx(centres, abs=1e-8)
    assert full["inertia"] == pytest.approx(ref.inertia_)
    assert sorted(full["expected_sizes"]) == sorted(np.bincount(ref.labels_).tolist())
    # Both passes can be kept: each is found again as the page saw it.
    for run, quality, name in ((quick, "fast", "seg_quick"), (full, "exhaustive", "seg_full")):
        segments._cache.clear()
        saved = client.post("/segment/save-column", json={
            **_identity(dataset, run), "quality": quality, "new_col_name": name})
        assert saved.status_code == 200, saved.text

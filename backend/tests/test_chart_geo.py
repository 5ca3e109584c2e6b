"""Coordinates on a map: which columns can be latitudes and longitudes, and the rows
inside a drawn boundary counted against a plain ray-casting count made here."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

from orven_backend.store import datasets

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

RNG = np.random.default_rng(3)
N = 3000
PLACES = pd.DataFrame({
    "site_lat": RNG.uniform(40, 60, N).round(2),
    "site_lon": RNG.uniform(-10, 30, N).round(2),
    "elevation": RNG.uniform(0, 3000, N),
    "score": RNG.uniform(-50, 50, N),
})
PLACES.loc[:9, "site_lat"] = None
# Points on the edge and on a vertex of the test polygon below.
PLACES.loc[10, ["site_lon", "site_lat"]] = [5.0, 50.0]
PLACES.loc[11, ["site_lon", "site_lat"]] = [0.0, 45.0]
POLYGON = [(0, 45), (20, 45), (20, 55), (10, 58), (0, 55)]


def ray_cast(x: float, y: float, ring) -> bool:
    """Even-odd rule; a point on an edge counts as inside."""
    inside = False
    n = len(ring)
    for i in range(n):
        (x1, y1), (x2, y2) = ring[i], ring[(i + 1) % n]
        cross = (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)
        if abs(cross) < 1e-12 and min(x1, x2) <= x <= max(x1, x2) and min(y1, y2) <= y <= max(y1, y2):
            return True
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def wkt(ring) -> str:
    return "POLYGON((" + ", ".join(f"{x} {y}" for x, y in [*ring, ring[0]]) + "))"


@pytest.fixture
def places(store, ready_project):
    return datasets.import_frame(store, ready_project["id"], "places", PLACES)


def count(client, ds, polygon_wkt, lat="site_lat", lng="site_lon"):
    return client.post("/geo/points-in-polygon", json={"dataset_id": ds["id"], "lat_col": lat,
                                                       "lng_col": lng, "polygon_wkt": polygon_wkt})


def test_columns_by_range_with_name_hints(client, places):
    reply = client.get("/geo/columns", params={"dataset_id": places["id"]}).json()["data"]
    assert reply["has_geo"] is True
    assert reply["suggested"] == {"lat": "site_lat", "lng": "site_lon"}
    assert set(reply["lat_columns"]) == {"site_lat", "site_lon", "score"}
    assert reply["lat_columns"][0] == "site_lat" and reply["lng_columns"][0] == "site_lon"
    assert set(reply["lng_columns"]) == {"site_lat", "site_lon", "score"}
    assert "elevation" not in reply["lng_columns"]


def test_counts_match_ray_casting_with_edges_inside(client, places):
    reply = count(client, places, wkt(POLYGON))
    assert reply.status_code == 200, reply.text
    got = reply.json()["data"]
    kept = PLACES.dropna(subset=["site_lat", "site_lon"])
    want = sum(ray_cast(x, y, POLYGON) for x, y in zip(kept.site_lon, kept.site_lat, strict=True))
    assert got["total_rows"] == N - 10
    assert got["points_in_polygon"] == want
    assert got["points_outside"] == N - 10 - want
    assert got["pct_inside"] == pytest.approx(round(100 * want / (N - 10), 2))
    assert ray_cast(5.0, 50.0, POLYGON) and ray_cast(0.0, 45.0, POLYGON)


@pytest.mark.parametrize("polygon_wkt,reason", [
    (wkt([(0, 0), (1, 1), (1, 0), (0, 1)]), "simple"),
    (wkt([(0, 0), (1, 1), (2, 2)]), "no area"),
    ("POLYGON((0 0, 1 1, 0 0))", ""),
    (wkt([(0, 0), (200, 0), (200, 10)]), "outside"),
    ("POINT(1 2)", "single POLYGON"),
    ("POLYGON((0 0, 1 1", "WKT"),
    ("", "WKT"),
])
def test_unusable_boundaries_are_refused(client, places, polygon_wkt, reason):
    reply = count(client, places, polygon_wkt)
    assert reply.status_code == 422, reply.text
    assert reason.lower() in reply.json()["error"].lower()


def test_the_square_in_order_is_accepted(client, places):
    assert count(client, places, wkt([(0, 0), (1, 0), (1, 1), (0, 1)])).status_code == 200


@pytest.mark.parametrize("lat,lng,code", [("nope", "site_lon", 422), ("site_lat", "site_lat", 200)])
def test_columns_are_checked(client, places, lat, lng, code):
    assert count(client, places, wkt(POLYGON), lat=lat, lng=lng).status_code == code

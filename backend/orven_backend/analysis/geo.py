"""Coordinates in a dataset: which numeric columns can be latitudes or longitudes, and
how many rows fall inside a boundary drawn on a map."""

from __future__ import annotations

import re
from collections.abc import Iterable, Mapping
from typing import Any

import numpy as np
import pyarrow as pa
import shapely
from shapely.geometry import Polygon
from shapely.validation import explain_validity

from ..core.errors import Invalid
from ..core.results import first_row
from ..sql import quote_ident as q

MAX_WKT = 1_000_000
_LAT_HINT = re.compile(r"(^|[^a-z])(lat|latitude)([^a-z]|$)|latitude", re.I)
_LNG_HINT = re.compile(r"(^|[^a-z])(lon|lng|long|longitude)([^a-z]|$)|longitude", re.I)


def columns(rel: Any, kinds: Mapping[str, str]) -> dict[str, Any]:
    """{has_geo, lat_columns, lng_columns, suggested {lat, lng}}: numeric columns whose
    filled values all lie in -90..90 (latitude) or -180..180 (longitude), by DuckDB's
    min and max; names that read as latitude or longitude are suggested first."""
    numeric = [name for name, kind in kinds.items() if kind == "number"]
    lat: list[str] = []
    lng: list[str] = []
    if numeric:
        exprs = ", ".join(f"min({q(n)}), max({q(n)})" for n in numeric)
        found = first_row(rel.aggregate(exprs))
        for i, name in enumerate(numeric):
            lo, hi = found[2 * i], found[2 * i + 1]
            if lo is None or hi is None:
                continue
            if -180 <= float(lo) and float(hi) <= 180:
                lng.append(name)
                if -90 <= float(lo) and float(hi) <= 90:
                    lat.append(name)
    lat.sort(key=lambda n: not _LAT_HINT.search(n))
    lng.sort(key=lambda n: not _LNG_HINT.search(n))
    s_lat = next((n for n in lat if _LAT_HINT.search(n)), None)
    s_lng = next((n for n in lng if _LNG_HINT.search(n) and n != s_lat), None)
    suggested = {"lat": s_lat, "lng": s_lng} if s_lat and s_lng else None
    has_geo = any(a != b for a in lat for b in lng)
    return {"has_geo": has_geo, "lat_columns": lat, "lng_columns": lng, "suggested": suggested}


def polygon(wkt: Any) -> Polygon:
    """The boundary as a prepared shapely polygon, or 422 with why it cannot be used:
    not a polygon, fewer than 3 distinct points, zero area, crossing itself, or outside
    the longitude/latitude ranges."""
    if not isinstance(wkt, str) or not wkt.strip():
        raise Invalid("polygon_wkt must be a POLYGON in WKT.", code="invalid_polygon")
    if len(wkt) > MAX_WKT:
        raise Invalid("The boundary has too many points.", code="invalid_polygon")
    try:
        shape = shapely.from_wkt(wkt)
    except shapely.errors.GEOSException as exc:
        raise Invalid(f"The boundary is not valid WKT: {exc}", code="invalid_polygon") from exc
    if not isinstance(shape, Polygon) or shape.is_empty:
        raise Invalid("The boundary must be a single POLYGON.", code="invalid_polygon")
    ring = list(shape.exterior.coords)
    if len(set(ring)) < 3:
        raise Invalid("A boundary needs at least 3 distinct points.", code="invalid_polygon")
    if not np.all(np.isfinite(np.asarray(ring, dtype=float))):
        raise Invalid("The boundary's coordinates must be finite numbers.", code="invalid_polygon")
    points = np.asarray(ring, dtype=float)
    if np.linalg.matrix_rank(points - points.mean(axis=0), tol=1e-12) < 2:
        raise Invalid("The boundary encloses no area: its points lie on one line.",
                      code="invalid_polygon")
    if not shape.is_valid:
        raise Invalid("The boundary crosses itself, so it is not a simple shape "
                      f"({explain_validity(shape)}).",
                      code="invalid_polygon")
    lo_x, lo_y, hi_x, hi_y = shape.bounds
    if lo_x < -180 or hi_x > 180 or lo_y < -90 or hi_y > 90:
        raise Invalid("The boundary lies outside longitude -180..180 and latitude -90..90.",
                      code="invalid_polygon")
    shapely.prepare(shape)
    return shape


def count_inside(shape: Polygon, batches: Iterable[pa.RecordBatch]) -> int:
    """Points of the batches (columns 0: longitude, 1: latitude) inside or on the edge."""
    inside = 0
    for batch in batches:
        xs = np.asarray(batch.column(0).to_numpy(zero_copy_only=False), dtype=float)
        ys = np.asarray(batch.column(1).to_numpy(zero_copy_only=False), dtype=float)
        inside += int(np.count_nonzero(shapely.intersects_xy(shape, xs, ys)))
    return inside


def summary(total: int, inside: int) -> dict[str, Any]:
    return {"total_rows": total, "points_in_polygon": inside, "points_outside": total - inside,
            "pct_inside": round(100.0 * inside / total, 2) if total else 0.0}

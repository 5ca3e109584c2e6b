"""Route fields and request models are built on first use and then validate as
FastAPI's own eager building would."""

from __future__ import annotations

import threading

from fastapi import FastAPI, Query
from fastapi.testclient import TestClient

from orven_backend.api._lazy_fields import adapter_built
from orven_backend.api._models import ApiModel
from orven_backend.api._routing import family_router, join


class Body(ApiModel):
    name: str
    count: int = 1


def _app():
    router = family_router(prefix="/t")

    @router.post("/items")
    def items(body: Body, limit: int = Query(default=10, ge=1)):
        return {"name": body.name, "count": body.count, "limit": limit}

    app = FastAPI()
    join(app.router, [router])
    [route] = [r for r in app.routes if getattr(r, "path", "") == "/t/items"]
    return app, route


def test_fields_build_on_first_use_and_validate_as_before():
    app, route = _app()
    fields = [*route.dependant.query_params, route.body_field]
    assert not any(adapter_built(f) for f in fields)
    assert not Body.__pydantic_complete__
    with TestClient(app) as client:
        bad = client.post("/t/items?limit=0", json={"count": "many"})
        assert bad.status_code == 422
        where = {tuple(e["loc"]) for e in bad.json()["detail"]}
        assert where == {("query", "limit"), ("body", "name"), ("body", "count")}
        good = client.post("/t/items?limit=3", json={"name": "a"})
        assert good.json() == {"name": "a", "count": 1, "limit": 3}
    assert all(adapter_built(f) for f in fields)


def test_threads_meeting_an_unbuilt_field_share_one_finished_adapter(monkeypatch):
    from concurrent.futures import ThreadPoolExecutor

    from fastapi._compat import v2

    _, route = _app()
    [field] = route.dependant.query_params
    build = v2.ModelField._orven_build_adapter
    builds = []

    def slow_build(self):
        builds.append(self)
        threading.Event().wait(0.05)  # long enough for the other threads to arrive
        build(self)

    monkeypatch.setattr(v2.ModelField, "_orven_build_adapter", slow_build)
    with ThreadPoolExecutor(4) as pool:
        adapters = list(pool.map(lambda _: field._type_adapter, range(4)))
    assert len(builds) == 1 and all(a is adapters[0] for a in adapters)
    assert adapters[0].validate_python(3) == 3

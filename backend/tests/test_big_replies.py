"""Large replies are encoded off the event loop, so /health still answers at once."""

from __future__ import annotations

import json
import threading
import time
import urllib.request

import uvicorn

from orven_backend.errors import ok
from orven_backend.http_server import Limits, listening_socket, server_config
from orven_backend.main import create_app


def big_list() -> list[dict]:
    # About 4 MB once encoded.
    return [{"row": i, "name": f"respondent {i}", "score": i * 0.5, "tags": ["a", "b"]}
            for i in range(60_000)]


def test_health_answers_while_eight_large_lists_are_served(settings):
    app = create_app(settings)
    rows = big_list()

    @app.get("/test-only/big")
    def big():
        return ok(rows)

    token = app.state.runtime.token
    sock = listening_socket("127.0.0.1", 0)
    port = sock.getsockname()[1]
    server = uvicorn.Server(server_config(app, Limits(), log_level="error", lifespan="on"))
    thread = threading.Thread(target=server.run, kwargs={"sockets": [sock]}, daemon=True)
    thread.start()
    deadline = time.monotonic() + 20
    while not server.started and time.monotonic() < deadline:
        time.sleep(0.01)

    def fetch(path: str, timeout: float = 60) -> bytes:
        req = urllib.request.Request(f"http://127.0.0.1:{port}{path}",
                                     headers={"X-ORVEN-Token": token})
        with urllib.request.urlopen(req, timeout=timeout) as reply:
            return reply.read()

    sizes: list[int] = []
    try:
        fetch("/health")
        loaders = [threading.Thread(target=lambda: sizes.append(len(fetch("/test-only/big"))))
                   for _ in range(8)]
        for loader in loaders:
            loader.start()
        slowest = 0.0
        while any(loader.is_alive() for loader in loaders) and time.monotonic() < deadline + 60:
            started = time.monotonic()
            assert json.loads(fetch("/health", timeout=5))["data"]["status"] == "ok"
            slowest = max(slowest, time.monotonic() - started)
            time.sleep(0.05)
        for loader in loaders:
            loader.join(60)
        # The shell gives up on a health probe after 1 s.
        assert slowest < 1.0
        assert len(sizes) == 8 and min(sizes) > 3_000_000
        assert json.loads(fetch("/test-only/big"))["data"] == rows
    finally:
        server.should_exit = True
        thread.join(20)
        sock.close()


def test_a_large_reply_reads_as_the_framework_would_have_written_it():
    import datetime
    import uuid

    from fastapi.encoders import jsonable_encoder
    when = datetime.datetime(2026, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)
    for rows in ([{"i": i, "t": "é\u2028", "n": None} for i in range(1500)],
                 [{"at": when, "id": uuid.UUID(int=i), "pair": (i, i)} for i in range(1500)]):
        reply = ok({"rows": rows}, total=len(rows))
        assert json.loads(reply.body) == jsonable_encoder(
            {"success": True, "data": {"rows": rows}, "total": len(rows)})
    # Small replies stay plain dicts for the framework to encode.
    assert ok([1, 2, 3]) == {"success": True, "data": [1, 2, 3]}

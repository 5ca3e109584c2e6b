"""What /health tells of the local model engine, against a stand-in engine."""

from __future__ import annotations

import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from orven_backend.store import kv


class FakeEngine(BaseHTTPRequestHandler):
    models: list[str] = []

    def do_GET(self):  # noqa: N802 (the handler's own naming)
        body = json.dumps({"models": [{"name": m} for m in self.models]}).encode()
        self.send_response(200 if self.path == "/api/tags" else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.fixture
def engine(settings):
    server = ThreadingHTTPServer(("127.0.0.1", 0), FakeEngine)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    settings.data_dir.mkdir(parents=True, exist_ok=True)
    (settings.data_dir / "ollama_private_port").write_text(str(server.server_address[1]))
    yield FakeEngine
    server.shutdown()
    server.server_close()


def test_no_engine_listening(client, settings):
    settings.data_dir.joinpath("ollama_private_port").write_text("1")
    data = client.get("/health").json()["data"]
    assert data["ollama_running"] is False and data["ollama_has_required_model"] is True


@pytest.mark.parametrize("pulled,has_model", [
    (["qwen2.5:3b"], True), (["llama3:8b", "qwen2.5:7b"], False), ([], False),
])
def test_engine_and_its_models(engine, client, store, runtime, pulled, has_model):
    engine.models = pulled
    kv.put(store, "settings.model", "qwen2.5:3b")
    data = client.get("/health").json()["data"]
    assert data["ollama_running"] is True and data["ollama_model"] == "qwen2.5:3b"
    assert data["ollama_has_required_model"] is has_model

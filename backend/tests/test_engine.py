"""What /health and /hardware/gpu-status tell of the local model engine, against the
stand-in engine."""

from __future__ import annotations

import pytest

from orven_backend.store.settings import kv

GIB = 1024 ** 3


def test_no_engine_listening(no_engine, client):
    data = client.get("/health").json()["data"]
    assert data["ollama_running"] is False and data["ollama_has_required_model"] is True
    status = client.get("/hardware/gpu-status")
    assert status.status_code == 200
    assert status.json()["data"] == {"reachable": False, "loaded": False, "gpu_active": False,
                                     "gpu_fraction": None}


@pytest.mark.parametrize("pulled,has_model", [
    (["qwen2.5:3b"], True), (["llama3:8b", "qwen2.5:7b"], False), ([], False),
])
def test_engine_and_its_models(engine, client, store, pulled, has_model):
    engine.models = [{"name": m} for m in pulled]
    kv.put(store, "settings.model", "qwen2.5:3b")
    data = client.get("/health").json()["data"]
    assert data["ollama_running"] is True and data["ollama_model"] == "qwen2.5:3b"
    assert data["ollama_has_required_model"] is has_model


@pytest.mark.parametrize("loaded,expected", [
    ([], {"loaded": False, "gpu_active": False, "gpu_fraction": None}),
    ([{"name": "a", "size": 4 * GIB, "size_vram": 0}],
     {"loaded": True, "gpu_active": False, "gpu_fraction": 0.0}),
    ([{"name": "a", "size": 4 * GIB, "size_vram": 4 * GIB}],
     {"loaded": True, "gpu_active": True, "gpu_fraction": 1.0}),
    # Two models, one split between the accelerator and the processor: 3 of 8 GiB.
    ([{"name": "a", "size": 4 * GIB, "size_vram": 1 * GIB},
      {"name": "b", "size": 4 * GIB, "size_vram": 2 * GIB}],
     {"loaded": True, "gpu_active": True, "gpu_fraction": 0.375}),
    # An engine that does not report sizes: loaded, share unknown.
    ([{"name": "a"}], {"loaded": True, "gpu_active": False, "gpu_fraction": None}),
    # A reported accelerator share larger than the model is capped at the whole model.
    ([{"name": "a", "size": GIB, "size_vram": 2 * GIB}],
     {"loaded": True, "gpu_active": True, "gpu_fraction": 1.0}),
])
def test_gpu_status_follows_the_loaded_models(engine, client, loaded, expected):
    engine.loaded = loaded
    reply = client.get("/hardware/gpu-status").json()
    assert reply["data"] == {"reachable": True, **expected,
                             "model": loaded[0]["name"] if loaded else None}


def test_gpu_status_fails_when_the_engine_answers_with_an_error(engine, client):
    from standin_engine import Script
    engine.script("/api/ps", Script(status=500, body={"error": "out of memory"}))
    reply = client.get("/hardware/gpu-status")
    assert reply.status_code == 502
    assert reply.json()["error_code"] == "engine_error" and "out of memory" in reply.json()["error"]


def test_an_engine_slow_to_list_its_models_is_running_and_nothing_listening_is_not(tmp_path):
    """On a busy machine the engine can take longer than the probe waits to list its
    models; it took the connection, so it is there. A refused connection is not."""
    import socket

    from orven_backend.engine.port import PRIVATE_PORT_FILE
    from orven_backend.engine.probe import EngineProbe

    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)  # takes connections, never answers
        (tmp_path / PRIVATE_PORT_FILE).write_text(str(silent.getsockname()[1]))
        slow = EngineProbe(tmp_path)
        assert slow.running() is True and slow.has_model("any:model") is True
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        (tmp_path / PRIVATE_PORT_FILE).write_text(str(s.getsockname()[1]))
        assert EngineProbe(tmp_path).running() is False

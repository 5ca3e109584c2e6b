"""What the backend knows of the local model engine. The shell starts and stops the
private engine; the backend only looks at whether it answers."""

from __future__ import annotations

import json
import os
import socket
import urllib.request
import threading
import time
from pathlib import Path

DEFAULT_ENGINE_PORT = 11434
# Loopback requests never go through a proxy the environment may name.
_DIRECT = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def engine_port(data_dir: Path) -> int:
    """The private engine's port when the shell recorded one, else the engine's own
    address from OLLAMA_HOST, else its default port."""
    try:
        text = (data_dir / "ollama_private_port").read_text().strip()
        if text.isdigit() and 0 < int(text) < 65536:
            return int(text)
    except OSError:
        pass
    host = os.environ.get("OLLAMA_HOST", "")
    tail = host.rsplit(":", 1)[-1] if ":" in host else ""
    return int(tail) if tail.isdigit() and 0 < int(tail) < 65536 else DEFAULT_ENGINE_PORT


class EngineProbe:
    """Answers "is the engine listening" at most every couple of seconds, so that the
    page's frequent health checks never wait on it."""

    def __init__(self, data_dir: Path, ttl_s: float = 2.0) -> None:
        self._data_dir = data_dir
        self._ttl_s = ttl_s
        self._lock = threading.Lock()
        self._checked_at = 0.0
        self._running = False
        self._models: set[str] | None = None

    def running(self) -> bool:
        with self._lock:
            if time.monotonic() - self._checked_at < self._ttl_s:
                return self._running
        port = engine_port(self._data_dir)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.25):
                up = True
        except OSError:
            up = False
        models = self._list_models(port) if up else None
        with self._lock:
            self._running, self._checked_at, self._models = up, time.monotonic(), models
        return up

    @staticmethod
    def _list_models(port: int) -> set[str] | None:
        """The models the engine has pulled, or None when it does not say."""
        try:
            with _DIRECT.open(f"http://127.0.0.1:{port}/api/tags", timeout=0.5) as r:
                reply = json.loads(r.read())
            return {m["name"] for m in reply.get("models", []) if isinstance(m.get("name"), str)}
        except (OSError, ValueError, AttributeError, TypeError):
            return None

    def has_model(self, model: str | None) -> bool:
        """Whether the running engine holds the model; true while that cannot be told."""
        self.running()
        with self._lock:
            models = self._models
        if not model or models is None:
            return True
        names = {m.removesuffix(":latest") for m in models}
        return model.removesuffix(":latest") in names

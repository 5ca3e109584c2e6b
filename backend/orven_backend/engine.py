"""What the backend knows of the local model engine. The shell starts and stops the
private engine; the backend only looks at whether it answers."""

from __future__ import annotations

import os
import socket
import threading
import time
from pathlib import Path

DEFAULT_ENGINE_PORT = 11434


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
        with self._lock:
            self._running, self._checked_at = up, time.monotonic()
        return up

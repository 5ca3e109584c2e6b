"""A cached answer to "is the engine running, and which models does it hold"."""

from __future__ import annotations

import threading
import time
from pathlib import Path

from ..network import egress
from .client import EngineClient, EngineFailed, EngineUnavailable
from .port import engine_address


class EngineProbe:
    """Answers "is the engine listening" at most every couple of seconds, so that the
    page's frequent health checks never wait on it. It owns the backend's one engine
    client, which the routes that talk to the engine use too."""

    def __init__(self, data_dir: Path, ttl_s: float = 2.0) -> None:
        self._data_dir = data_dir
        self.client = EngineClient(lambda: engine_address(data_dir))
        self._ttl_s = ttl_s
        self._lock = threading.Lock()
        self._checked_at = 0.0
        self._running = False
        self._models: set[str] | None = None

    def running(self) -> bool:
        with self._lock:
            if time.monotonic() - self._checked_at < self._ttl_s:
                return self._running
        models: set[str] | None
        try:
            listed = self.client.tags(timeout_s=0.5)
            up = True
            models = {m["name"] for m in listed if isinstance(m.get("name"), str)}
        except EngineUnavailable as exc:
            # An engine on this computer that took the connection but did not list its
            # models in time is there, only busy (a loaded machine): running, models
            # unknown. Nothing listening is refused at once.
            up, models = exc.reason == "timed_out" and self._local(), None
        except EngineFailed:
            # It answers, but not with its model list: running, models unknown.
            up, models = True, None
        with self._lock:
            self._running, self._checked_at, self._models = up, time.monotonic(), models
        return up

    def _local(self) -> bool:
        _scheme, host, _port = engine_address(self._data_dir)
        return egress.is_loopback(f"[{host}]" if ":" in host else host)

    def has_model(self, model: str | None) -> bool:
        """Whether the running engine holds the model; true while that cannot be told."""
        self.running()
        with self._lock:
            models = self._models
        if not model or models is None:
            return True
        names = {m.removesuffix(":latest") for m in models}
        return model.removesuffix(":latest") in names

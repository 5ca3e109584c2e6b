"""The private model engine as the backend sees it: where it listens, one client for its
HTTP API, and a cached answer to "is it running". The shell starts and stops the
engine; the backend only talks to it."""

from .client import EngineCancelled, EngineClient, EngineFailed, EngineUnavailable, Timeouts
from .port import DEFAULT_ENGINE_PORT, engine_port
from .probe import EngineProbe

__all__ = ["DEFAULT_ENGINE_PORT", "EngineCancelled", "EngineClient", "EngineFailed",
           "EngineProbe", "EngineUnavailable", "Timeouts", "engine_port"]

"""Where the private engine listens."""

from __future__ import annotations

import os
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

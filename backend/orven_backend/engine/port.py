"""Where the private engine listens."""

from __future__ import annotations

import os
import urllib.parse
from pathlib import Path

DEFAULT_ENGINE_PORT = 11434


PRIVATE_PORT_FILE = "ollama_private_port"


def read_private_port(data_dir: Path) -> int | None:
    """The private engine's port: the file's text, trimmed, as a whole decimal number
    (one leading "+" and leading zeros allowed, ASCII digits only, at most 2^32 - 1)
    that lies from 1025 to 65535 and is not the engine's default port; None (no private
    engine) for anything else."""
    try:
        text = (data_dir / PRIVATE_PORT_FILE).read_bytes().decode("utf-8").strip()
    except (OSError, UnicodeDecodeError):
        return None
    digits = text[1:] if text.startswith("+") else text
    if not digits or not all("0" <= c <= "9" for c in digits):
        return None
    port = int(digits)
    if port > 0xFFFFFFFF:
        return None
    return port if 1025 <= port <= 65535 and port != DEFAULT_ENGINE_PORT else None


def engine_port(data_dir: Path) -> int:
    """The private engine's port when the shell recorded a usable one, else the engine's
    own address from OLLAMA_HOST, else its default port."""
    private = read_private_port(data_dir)
    if private is not None:
        return private
    host = os.environ.get("OLLAMA_HOST", "")
    tail = host.rsplit(":", 1)[-1] if ":" in host else ""
    return int(tail) if tail.isdigit() and 0 < int(tail) < 65536 else DEFAULT_ENGINE_PORT


# The address of an engine the user chose instead of the local one (Settings), kept in
# the data folder so every engine request of the backend reads it.
BASE_URL_FILE = "ollama_base_url"


def parse_base_url(text: str) -> str | None:
    """An http(s) address with a host and an optional port (a trailing slash allowed),
    normalised to scheme://host[:port]; None when it is not one."""
    parts = urllib.parse.urlsplit(text.strip())
    try:
        _ = parts.port
    except ValueError:
        return None
    if (parts.scheme not in ("http", "https") or not parts.hostname or parts.username
            or parts.password or parts.path not in ("", "/") or parts.query or parts.fragment):
        return None
    return f"{parts.scheme}://{parts.netloc}"


def chosen_base_url(data_dir: Path) -> str | None:
    try:
        return parse_base_url((data_dir / BASE_URL_FILE).read_text())
    except OSError:
        return None


def base_url(data_dir: Path) -> str:
    """Where engine requests go: the chosen address, else the private engine's port here."""
    return chosen_base_url(data_dir) or f"http://localhost:{engine_port(data_dir)}"


def engine_address(data_dir: Path) -> tuple[str, str, int]:
    """(scheme, host, port) of the engine that requests go to."""
    chosen = chosen_base_url(data_dir)
    if chosen is None:
        return ("http", "127.0.0.1", engine_port(data_dir))
    parts = urllib.parse.urlsplit(chosen)
    default = 443 if parts.scheme == "https" else DEFAULT_ENGINE_PORT
    return (parts.scheme, parts.hostname or "127.0.0.1", parts.port or default)

"""Runs the backend: `python -m orven_backend`."""

from __future__ import annotations

import ctypes
import errno
import logging
import os
import socket
import sys

from . import __version__
from .boot import DataDirLocked, Runtime, say_boot
from .settings import Settings

EXIT_START_FAILED = 1
EXIT_LOCKED = 3
EXIT_PORT_IN_USE = 4


def _name_process() -> None:
    """Shows up as orven-backend in the process table instead of python3, so that the
    shell recognises its own backend when it looks at who holds the port."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(15, b"orven-backend", 0, 0, 0)  # PR_SET_NAME
    except (OSError, AttributeError):
        pass


def _bind(host: str, port: int) -> socket.socket:
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        sock.bind((host, port))
        sock.listen(128)
    except OSError:
        sock.close()
        raise
    sock.set_inheritable(False)
    return sock


def main() -> int:
    _name_process()
    logging.basicConfig(level=logging.INFO, stream=sys.stderr,
                        format="[ORVEN backend] %(levelname)s %(name)s: %(message)s")
    settings = Settings.from_env()
    say_boot("starting", f"ORVEN backend {__version__} (pid {os.getpid()})")
    say_boot("loading libraries", "web server, database and analysis libraries")
    import uvicorn

    from .main import create_app

    try:
        runtime = Runtime.open(settings)
    except DataDirLocked as exc:
        say_boot("single instance lock", "refused")
        print(f"[ORVEN backend] {exc}", file=sys.stderr, flush=True)
        return EXIT_LOCKED
    except Exception:
        logging.getLogger("orven.boot").exception("start-up failed")
        return EXIT_START_FAILED

    try:
        sock = _bind(settings.host, settings.port)
    except OSError as exc:
        runtime.close(clean=True)
        detail = (f"port {settings.port} is already in use by another program"
                  if exc.errno == errno.EADDRINUSE else f"cannot listen on port {settings.port}")
        say_boot("http server", detail)
        print(f"[ORVEN backend] {detail}: {exc}", file=sys.stderr, flush=True)
        return EXIT_PORT_IN_USE
    say_boot("http server", f"listening on {settings.host}:{sock.getsockname()[1]}")

    app = create_app(settings, runtime=runtime)
    config = uvicorn.Config(app, log_level="warning", access_log=False, lifespan="on",
                            timeout_graceful_shutdown=5)
    server = uvicorn.Server(config)

    def stop() -> None:
        server.should_exit = True

    runtime.shutdown.bind(stop)
    server.run(sockets=[sock])
    return 0


if __name__ == "__main__":
    status = main()
    # Everything is closed and the database checkpointed by now. Tearing down the
    # numerical libraries' modules one by one would only delay the exit the shell
    # is waiting for by seconds.
    logging.shutdown()
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)

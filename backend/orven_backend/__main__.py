"""Runs the backend: `python -m orven_backend`."""

from __future__ import annotations

import ctypes
import errno
import logging
import os
import sys

from . import __version__
from .core.faults import EXIT_LOCKED, EXIT_PORT_IN_USE, EXIT_START_FAILED, start_failure
from .core.settings import Settings
from .runtime.boot import DataDirLocked, Runtime, say_boot
from .runtime.http_server import listening_socket, quiet_server, raise_open_file_limit, server_config
from .runtime.log_cap import LogCap
from .runtime.security import LOCAL_HOSTS, cors_options
from .runtime.starting_app import StartingApp

# While the application is built in its worker thread, the event loop gets the
# interpreter's lock back this soon: each time the loop wakes for the probes of
# /health (the connection, its bytes, the database's answers) it would otherwise wait
# up to the default 5 ms for the build to let go.
BUILD_SWITCH_INTERVAL_S = 0.0005


def _name_process() -> None:
    """Shows up as orven-backend in the process table instead of python3, so that the
    shell recognises its own backend when it looks at who holds the port."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(15, b"orven-backend", 0, 0, 0)  # PR_SET_NAME
    except (OSError, AttributeError):
        pass


def main() -> int:
    _name_process()
    # Everything we create (database, its log, records, the token) is our user's alone.
    os.umask(0o077)
    logging.basicConfig(level=logging.INFO, stream=sys.stderr,
                        format="[ORVEN backend] %(levelname)s %(name)s: %(message)s")
    LogCap().start()
    raise_open_file_limit()
    settings = Settings.from_env()
    say_boot("starting", f"ORVEN backend {__version__} (pid {os.getpid()})")

    # The port comes first: a backend that cannot listen must not touch the session
    # marker or write a token that belongs to whichever backend does.
    try:
        sock = listening_socket(settings.host, settings.port)
    except OSError as exc:
        detail = (f"port {settings.port} is already in use by another program"
                  if exc.errno == errno.EADDRINUSE else f"cannot listen on port {settings.port}")
        say_boot("http server", detail)
        print(f"[ORVEN backend] {detail}: {exc}", file=sys.stderr, flush=True)
        return EXIT_PORT_IN_USE
    say_boot("http server", f"listening on {settings.host}:{sock.getsockname()[1]}")

    say_boot("loading libraries", "web server, database and analysis libraries")
    try:
        runtime = Runtime.open(settings)
    except DataDirLocked as exc:
        sock.close()
        say_boot("single instance lock", "refused")
        print(f"[ORVEN backend] {exc}", file=sys.stderr, flush=True)
        return EXIT_LOCKED
    except Exception as exc:
        sock.close()
        code, reason, text = start_failure(exc)
        logging.getLogger("orven.boot").error("start-up failed", exc_info=code == EXIT_START_FAILED)
        # The splash shows the newest step; this one says what stopped the start, and
        # the plain line after it is what the shell and a reader of the log act on.
        say_boot("start-up failed", text)
        print(f"[ORVEN backend] start-up failed ({reason}): {text}", file=sys.stderr, flush=True)
        return code

    def build():
        switch_interval = sys.getswitchinterval()
        sys.setswitchinterval(BUILD_SWITCH_INTERVAL_S)
        try:
            # Imported once /health is answered, not while the database opens: the
            # page's first screen waits only for /health, and importing the web
            # framework beside the opening made that answer come a fifth of a second
            # later for the few hundredths the page's other requests gain.
            from .main import create_app

            # kept off the start path
            from .runtime import capabilities

            capabilities.start_check(settings.data_dir)
            return create_app(settings, runtime=runtime)
        finally:
            sys.setswitchinterval(switch_interval)

    def serving() -> None:
        runtime.say("ready", f"serving on {settings.host}:{settings.port}")

    def failed(exc: BaseException) -> None:
        _code, reason, text = start_failure(exc)
        say_boot("start-up failed", text)
        print(f"[ORVEN backend] start-up failed ({reason}): {text}", file=sys.stderr, flush=True)
        runtime.shutdown.request("the application could not be built", delay_s=0.0,
                                 exit_code=EXIT_START_FAILED)

    app = StartingApp(runtime, build, local_hosts=frozenset(LOCAL_HOSTS),
                      cors=cors_options(settings.allowed_origins), on_serving=serving,
                      on_failed=failed)
    config = server_config(app, log_level="warning", access_log=False, lifespan="on",
                           timeout_graceful_shutdown=5)
    server = quiet_server(config)

    def stop() -> None:
        server.request_exit()

    runtime.shutdown.bind(stop)
    server.run(sockets=[sock])
    return runtime.shutdown.exit_code


if __name__ == "__main__":
    status = main()
    # Everything is closed and the database checkpointed by now. Tearing down the
    # numerical libraries' modules one by one would only delay the exit the shell
    # is waiting for by seconds.
    logging.shutdown()
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)

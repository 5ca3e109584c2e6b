"""A threaded HTTP server on loopback that a test starts and stops: the part the
stand-in engine and the file server share. A subclass builds its request handler and
calls `_listen`; `stop` first sets `_stopping`, which slow replies wait on, so that
they end before the server does."""

from __future__ import annotations

import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Self


class LoopbackServer:
    _server: ThreadingHTTPServer | None = None
    _stopping: threading.Event

    def start(self) -> Self:
        raise NotImplementedError

    def _listen(self, handler: type[BaseHTTPRequestHandler], port: int = 0) -> Self:
        self._server = ThreadingHTTPServer(("127.0.0.1", port), handler)
        self._server.daemon_threads = True
        threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                         daemon=True).start()
        return self

    def stop(self) -> None:
        self._stopping.set()
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    def __enter__(self) -> Self:
        return self.start()

    def __exit__(self, *exc: object) -> None:
        self.stop()

    @property
    def port(self) -> int:
        assert self._server is not None, "start the server first"
        return int(self._server.server_address[1])


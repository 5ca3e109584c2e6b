"""The HTTP server's socket and its limits on slow, idle and greedy clients.

The web server guards a connection only once a reply has gone out (the keep-alive
time-out). A client that opens connections and never finishes a request would hold
them for ever, and enough of them use up the process's open files, after which nobody,
the shell's health probe included, gets in. So a request's headers must arrive in
full within a few seconds of the connection (or of its first byte after an idle
pause), a body must keep moving, and when the connection cap is reached the oldest
connection that is not being served makes room for the new one.
"""

from __future__ import annotations

import asyncio
import contextlib
import logging
import resource
import socket
import time
from dataclasses import dataclass
from typing import Any

import h11
from h11._readers import ContentLengthReader
from uvicorn.protocols.http.flow_control import HIGH_WATER_LIMIT
from uvicorn.protocols.http.h11_impl import H11Protocol

# What one read of a connection's socket takes at most.
READ_BYTES = 1 << 20


@dataclass(frozen=True)
class Limits:
    # From the connection (or the first byte after an idle pause) to the end of
    # the request's headers.
    header_timeout_s: float = 10.0
    # The longest pause while a request body is arriving.
    body_idle_timeout_s: float = 30.0
    # How long a connection may stay idle between requests.
    keep_alive_s: int = 5
    # Open connections at most; the shell and the page need a handful.
    max_connections: int = 256


def listening_socket(host: str, port: int, backlog: int = 128) -> socket.socket:
    """A TCP socket for the server. Naming the protocol matters: the event loop turns
    off Nagle's algorithm only on accepted sockets whose protocol is TCP, and without
    that every reply on a kept-alive connection waits about 40 ms for an ACK."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM, socket.IPPROTO_TCP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        sock.bind((host, port))
        sock.listen(backlog)
    except OSError:
        sock.close()
        raise
    sock.set_inheritable(False)
    return sock


def raise_open_file_limit() -> None:
    """Takes the full allowance of open files the system grants this process."""
    try:
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard == resource.RLIM_INFINITY or soft < hard:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard if hard != resource.RLIM_INFINITY
                                                         else max(soft, 65536), hard))
    except (OSError, ValueError):
        pass


class GuardedProtocol(H11Protocol):
    """The HTTP/1.1 protocol with read time-outs and a connection cap."""

    limits = Limits()

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        super().__init__(*args, **kwargs)
        self._phase = ""
        self._since = 0.0
        self._timer: asyncio.TimerHandle | None = None

    # -- connection events -----------------------------------------------
    def connection_made(self, transport: asyncio.Transport) -> None:  # type: ignore[override]
        super().connection_made(transport)
        sock = transport.get_extra_info("socket")
        if sock is not None:
            try:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            except OSError:
                pass
        if hasattr(transport, "max_size"):
            # The event loop's transport reads at most 256 KiB a time: an upload of
            # 1.5 GB would pass through the HTTP parser and the application in 6,000
            # pieces. Larger reads make a quarter as many, for a third less work on
            # the event loop's thread (measured on a 300 MB upload); what is read
            # waits for the application as before (the server stops reading while a
            # piece is not taken).
            transport.max_size = READ_BYTES
        self._watch()
        if len(self.connections) > self.limits.max_connections:
            self._make_room()

    def connection_lost(self, exc: Exception | None) -> None:
        self._cancel_timer()
        self._phase = "closed"
        super().connection_lost(exc)

    def data_received(self, data: bytes) -> None:
        if self._took_body(data):
            self._watch(progress=True)
            return
        super().data_received(data)
        if self.transport is not None and self.transport.get_protocol() is not self:
            # Upgraded to another protocol (a WebSocket), which keeps its own time.
            self._cancel_timer()
            self._phase = "upgraded"
            return
        self._watch(progress=True)

    def on_response_complete(self) -> None:
        super().on_response_complete()
        self._watch()

    def _took_body(self, data: bytes) -> bool:
        """Hands a piece of a request body to the application as it was read, when it
        is neither the body's last piece nor shares a read with anything else.

        On its way through the HTTP parser and the server, every byte of a body is
        copied five times on the event loop's thread (into the parser's buffer, out of
        it twice, into the request's pending body, and out of that), and that thread
        is what sets the pace of a large upload. Here the piece goes to the request as
        it is, and the parser is told it was taken; whatever needs parsing (the body's
        end, and any request after it on the same connection) still goes through the
        parser. This relies on the parser's reader of a body of known length (checked
        by tests/test_http_server.py); when it is not there, or the piece does not
        qualify, the parser takes the piece as before."""
        conn, cycle = self.conn, self.cycle
        reader = getattr(conn, "_reader", None)
        if (cycle is None or type(data) is not bytes or conn.their_state is not h11.SEND_BODY
                or type(reader) is not ContentLengthReader
                or len(data) >= getattr(reader, "_remaining", 0)
                or len(getattr(conn, "_receive_buffer", b"?")) > 0
                or conn.they_are_waiting_for_100_continue):
            return False
        reader._remaining -= len(data)
        self._unset_keepalive_if_required()
        if conn.our_state is h11.DONE:
            # The reply went out already: the rest of the body is dropped, as the
            # server does with what the parser gives it then.
            return True
        # The request takes its pending body with bytes(body), which is the very
        # object when it is bytes: a piece passed on alone is never copied.
        if cycle.body:
            cycle.body += data
        else:
            cycle.body = data  # type: ignore[assignment]
        if len(cycle.body) > HIGH_WATER_LIMIT:
            self.flow.pause_reading()
        cycle.message_event.set()
        return True

    # -- phases and their time-outs --------------------------------------
    def _current_phase(self) -> str:
        if self.transport is None or self.transport.is_closing():
            return "closed"
        state = self.conn.their_state
        if state is h11.IDLE:
            # After a reply the keep-alive timer guards the pause; once a byte of the
            # next request arrives it is cancelled and the header time-out applies.
            return "idle" if self.timeout_keep_alive_task is not None else "headers"
        if state is h11.SEND_BODY:
            return "body"
        return "serving"

    def _watch(self, progress: bool = False) -> None:
        phase = self._current_phase()
        if phase == self._phase and not (phase == "body" and progress):
            return
        if phase != self._phase:
            self._since = time.monotonic()
        self._phase = phase
        self._cancel_timer()
        if phase == "headers":
            self._timer = self.loop.call_later(self.limits.header_timeout_s, self._timed_out)
        elif phase == "body":
            self._timer = self.loop.call_later(self.limits.body_idle_timeout_s, self._timed_out)

    def _cancel_timer(self) -> None:
        if self._timer is not None:
            self._timer.cancel()
            self._timer = None

    def _timed_out(self) -> None:
        self._timer = None
        if self._phase == "body" and self.flow is not None and self.flow.read_paused:
            # The application has not taken what arrived yet: the client is not the
            # slow one.
            self._timer = self.loop.call_later(self.limits.body_idle_timeout_s, self._timed_out)
            return
        if self._phase in ("headers", "body") and not self.transport.is_closing():
            self.transport.close()

    def _make_room(self) -> None:
        """Closes the oldest connection that is waiting for a request, or this one
        when every other is being served."""
        waiting = [c for c in self.connections
                   if isinstance(c, GuardedProtocol) and c is not self
                   and c._phase in ("headers", "idle", "body")]
        # A request whose body is still arriving goes last: it may be an upload.
        victim = min(waiting, key=lambda c: (c._phase == "body", c._since)) if waiting else self
        victim._cancel_timer()
        victim.transport.close()


log = logging.getLogger("orven.http")


class KeepConnectionAfterError:
    """ASGI wrapper: a failure whose reply went out whole leaves the connection open.

    The web framework passes an unexpected error on to the server even after its error
    handler has sent the failure reply, so that a test client can see it. The server
    takes any error from the application as a reply cut short and drops the connection,
    without a `Connection: close` that would have told the client so: the client's next
    request on that kept-alive connection fails as well. Once the reply has gone out in
    full the error is ours to log, and the connection serves the next request."""

    def __init__(self, app: Any) -> None:
        self.app = app

    async def __call__(self, scope: Any, receive: Any, send: Any) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return
        finished = False

        async def sending(message: Any) -> None:
            nonlocal finished
            await send(message)
            if message["type"] == "http.response.body" and not message.get("more_body", False):
                finished = True

        try:
            await self.app(scope, receive, sending)
        except Exception:
            if not finished:
                # A reply cut short: the server closes the connection, as it must.
                raise
            # the replies pull in the web framework, which loads only once the port is taken
            from .replies import FAILURE_LOGGED

            if not scope.get(FAILURE_LOGGED):
                log.error("error after the reply to %s %s was sent", scope.get("method"),
                          scope.get("path"), exc_info=True)


def server_config(app: Any, limits: Limits = Limits(), **kwargs: Any) -> Any:
    """The web server's configuration with our protocol and limits."""
    # the web server loads once /health is answered, not while the database opens (see __main__)
    import uvicorn

    protocol = type("Guarded", (GuardedProtocol,), {"limits": limits})
    return uvicorn.Config(KeepConnectionAfterError(app), http=protocol,
                          timeout_keep_alive=limits.keep_alive_s,
                          backlog=limits.max_connections, **kwargs)


def quiet_server(config: Any) -> Any:
    """uvicorn's server, whose main loop looks at its clock once a second (the Date
    header's resolution) instead of ten times, so an idle backend stays asleep; a
    request to stop, from any thread or a signal, wakes it at once."""
    # the web server loads once /health is answered, not while the database opens (see __main__)
    import uvicorn

    class QuietServer(uvicorn.Server):
        _loop: asyncio.AbstractEventLoop | None = None
        _wake: asyncio.Event | None = None

        async def main_loop(self) -> None:
            self._loop = asyncio.get_running_loop()
            self._wake = asyncio.Event()
            counter = 0
            should_exit = await self.on_tick(counter)
            while not should_exit:
                # Every tick is a tenth tick for uvicorn, which refreshes the Date header.
                counter = (counter + 10) % 864000
                try:
                    await asyncio.wait_for(self._wake.wait(), 1.0)
                except asyncio.TimeoutError:
                    pass
                self._wake.clear()
                should_exit = await self.on_tick(counter)

        def request_exit(self) -> None:
            self.should_exit = True
            self._poke()

        def handle_exit(self, sig: int, frame: Any) -> None:
            super().handle_exit(sig, frame)
            self._poke()

        def _poke(self) -> None:
            loop, wake = self._loop, self._wake
            if loop is not None and wake is not None:
                with contextlib.suppress(RuntimeError):  # the loop has closed
                    loop.call_soon_threadsafe(wake.set)

    return QuietServer(config)

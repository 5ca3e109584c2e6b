"""The HTTP server against slow, idle and greedy clients, and its socket options."""

from __future__ import annotations

import asyncio
import hashlib
import http.client
import json
import resource
import socket
import threading
import time
from collections.abc import Iterator
from contextlib import ExitStack, contextmanager

import pytest
import uvicorn
from test_process import call, free_port, start, wait_healthy

from orven_backend.runtime.http_server import (
    READ_BYTES,
    GuardedProtocol,
    Limits,
    listening_socket,
    server_config,
)

pytestmark = pytest.mark.process

SHORT = Limits(header_timeout_s=0.5, body_idle_timeout_s=0.5, keep_alive_s=1, max_connections=20)
REQUEST = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


async def tiny_app(scope, receive, send):
    if scope["type"] != "http":
        return
    more = True
    while more:
        message = await receive()
        more = message.get("more_body", False) and message["type"] == "http.request"
    await send({"type": "http.response.start", "status": 200,
                "headers": [(b"content-length", b"2")]})
    await send({"type": "http.response.body", "body": b"ok"})


@contextmanager
def serving(limits: Limits, app=tiny_app, protocol: type[GuardedProtocol] | None = None
            ) -> Iterator[int]:
    """The server on a free port with `app`, and `protocol` (a subclass of ours that
    records what it sees) in place of our own when given."""
    sock = listening_socket("127.0.0.1", 0)
    config = server_config(app, limits, log_level="critical",
                           lifespan="off" if app is tiny_app else "on")
    if protocol is not None:
        config.http = type(protocol.__name__, (protocol,), {"limits": limits})
    server = uvicorn.Server(config)
    thread = threading.Thread(target=server.run, kwargs={"sockets": [sock]}, daemon=True)
    thread.start()
    deadline = time.monotonic() + 10
    while not server.started and time.monotonic() < deadline:
        time.sleep(0.01)
    try:
        yield sock.getsockname()[1]
    finally:
        server.should_exit = True
        thread.join(10)
        sock.close()


def closed_by_server(conn: socket.socket, within: float) -> bool:
    """True when the server closes the connection within the time given."""
    conn.settimeout(within)
    try:
        while True:
            data = conn.recv(4096)
            if not data:
                return True
    except (TimeoutError, socket.timeout):
        return False
    except ConnectionResetError:
        return True


def ask(port: int) -> bytes:
    with socket.create_connection(("127.0.0.1", port), timeout=5) as conn:
        conn.sendall(REQUEST)
        return conn.recv(4096)


@pytest.mark.parametrize("sent,trickle", [
    (b"", b""),                                                  # connects, says nothing
    (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", b""),             # headers never end
    (b"GET / HTTP/1.1\r\n", b"X-A: b\r\n"),                      # headers trickle in
    (b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc", b""),  # body stalls
    (REQUEST, b""),                                              # idles after a reply
])
def test_slow_and_idle_connections_are_closed(sent, trickle):
    with serving(SHORT) as port, socket.create_connection(("127.0.0.1", port)) as conn:
        conn.sendall(sent)
        # A client that keeps sending a little never earns more time for its headers.
        for _ in range(6 if trickle else 0):
            time.sleep(0.15)
            try:
                conn.sendall(trickle)
            except OSError:
                break
        assert closed_by_server(conn, within=3.0)


def test_a_full_house_of_slow_clients_makes_room_for_a_real_request():
    with serving(Limits(header_timeout_s=60, max_connections=20)) as port, ExitStack() as held:
        for _ in range(60):
            conn = held.enter_context(socket.create_connection(("127.0.0.1", port)))
            conn.sendall(b"GET / HTTP/1.1\r\n")
        assert ask(port).startswith(b"HTTP/1.1 200")


def test_accepted_connections_do_without_nagles_delay():
    seen: list[int] = []

    class Recording(GuardedProtocol):
        def connection_made(self, transport):
            super().connection_made(transport)
            sock = transport.get_extra_info("socket")
            seen.append(sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY))

    async def main() -> None:
        sock = listening_socket("127.0.0.1", 0)
        # The event loop's own switch, without our protocol's: the socket's protocol
        # number is what enables it.
        accepted: list[int] = []

        class Plain(asyncio.Protocol):
            def connection_made(self, transport):
                s = transport.get_extra_info("socket")
                accepted.append(s.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY))
                transport.close()

        server = await asyncio.get_running_loop().create_server(Plain, sock=sock)
        reader, writer = await asyncio.open_connection("127.0.0.1", sock.getsockname()[1])
        await reader.read()
        writer.close()
        server.close()
        assert accepted and accepted[0] != 0

    asyncio.run(main())
    with serving(SHORT, protocol=Recording) as port:
        assert ask(port).startswith(b"HTTP/1.1 200")
    assert seen and seen[0] != 0


def test_a_large_body_arrives_whole_in_pieces_larger_than_the_loops_own_reads():
    """The server reads the socket a megabyte at a time (the event loop's own reads
    stop at 256 KiB): a large upload reaches the application whole, in order, in
    fewer pieces."""
    pieces: list[int] = []
    digest = hashlib.sha256()

    async def counting_app(scope, receive, send):
        if scope["type"] != "http":
            return
        more = True
        while more:
            message = await receive()
            body = message.get("body", b"")
            if body:
                pieces.append(len(body))
                digest.update(body)
            more = message.get("more_body", False)
        await send({"type": "http.response.start", "status": 200,
                    "headers": [(b"content-length", b"2")]})
        await send({"type": "http.response.body", "body": b"ok"})

    body = bytes(range(256)) * (128 << 10)          # 32 MiB
    with serving(Limits(), counting_app) as port:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        conn.request("POST", "/", body=body)
        assert conn.getresponse().read() == b"ok"
        conn.close()
    assert sum(pieces) == len(body) and digest.digest() == hashlib.sha256(body).digest()
    assert max(pieces) <= READ_BYTES
    assert max(pieces) > 256 << 10


async def summing_app(scope, receive, send):
    """Answers the length and hash of the body it read; on /early, answers at once
    and reads nothing."""
    if scope["type"] != "http":
        return
    digest, size, more = hashlib.sha256(), 0, scope["path"] != "/early"
    while more:
        message = await receive()
        digest.update(message.get("body", b""))
        size += len(message.get("body", b""))
        more = message.get("more_body", False) and message["type"] == "http.request"
    reply = f"{size}:{digest.hexdigest()[:16]}".encode()
    await send({"type": "http.response.start", "status": 200,
                "headers": [(b"content-length", str(len(reply)).encode())]})
    await send({"type": "http.response.body", "body": reply})


def summed(body: bytes) -> bytes:
    return f"{len(body)}:{hashlib.sha256(body).hexdigest()[:16]}".encode()


def post(body: bytes, path: str = "/", extra: bytes = b"") -> bytes:
    return (f"POST {path} HTTP/1.1\r\nHost: x\r\nContent-Length: {len(body)}\r\n".encode()
            + extra + b"\r\n")


BODY = bytes(range(256)) * 1600                     # 400 KiB


@pytest.mark.parametrize("sends,answers", [
    # Headers, then the body in pieces, the last with the next request on the same
    # connection, whose body came in part with the first's.
    ([post(BODY), BODY[:150_000], BODY[150_000:300_000],
      BODY[300_000:] + post(b"abc") + b"ab", b"c"], [summed(BODY), summed(b"abc")]),
    # A piece that is exactly the rest of the body, then a second request.
    ([post(BODY) + BODY[:1000], BODY[1000:200_000], BODY[200_000:], post(b"")],
     [summed(BODY), summed(b"")]),
    # The client waits to be told to go on before it sends the body.
    ([post(BODY, extra=b"Expect: 100-continue\r\n"), b"", BODY[:200_000], BODY[200_000:]],
     [summed(BODY)]),
    # Answered before its body was read: what follows is dropped, and the next
    # request on the connection is read where the body ends.
    ([post(BODY, "/early"), BODY[:100_000], BODY[100_000:300_000], BODY[300_000:],
      post(b"xyz") + b"xyz"], [summed(b""), summed(b"xyz")]),
])
def test_bodies_arriving_in_pieces_reach_the_application_whole(sends, answers):
    with serving(Limits(), summing_app) as port, \
            socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
        for piece in sends:
            if piece:
                conn.sendall(piece)
            else:
                assert conn.recv(4096).startswith(b"HTTP/1.1 100")
            # Separate reads on the server, most of the time; the answers may not
            # depend on it.
            time.sleep(0.05)
        seen = b""
        while seen.count(b"HTTP/1.1 200") < len(answers) or not seen.endswith(answers[-1]):
            data = conn.recv(65536)
            assert data, seen
            seen += data
        assert [part.rsplit(b"\r\n\r\n", 1)[-1] for part in seen.split(b"HTTP/1.1 200")[1:]] \
            == answers


def test_a_body_piece_read_alone_reaches_the_application_as_it_was_read():
    """Pieces of a body between its first and its last read are passed on as the
    objects read from the socket, not copies of them: a large upload's bytes are not
    copied over and over on the event loop's thread."""
    reads: list[bytes] = []
    bodies: list[bytes] = []

    class Recording(GuardedProtocol):
        def data_received(self, data):
            reads.append(data)
            super().data_received(data)

    async def keeping_app(scope, receive, send):
        if scope["type"] != "http":
            return
        more = True
        while more:
            message = await receive()
            bodies.append(message.get("body", b""))
            more = message.get("more_body", False)
        await send({"type": "http.response.start", "status": 200,
                    "headers": [(b"content-length", b"2")]})
        await send({"type": "http.response.body", "body": b"ok"})

    with serving(Limits(), keeping_app, protocol=Recording) as port, \
            socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
        conn.sendall(post(BODY))
        for at in range(0, len(BODY), 100_000):
            time.sleep(0.05)
            conn.sendall(BODY[at:at + 100_000])
        assert conn.recv(4096).startswith(b"HTTP/1.1 200")
    assert b"".join(bodies) == BODY
    middle = [body for body in bodies[:-1] if body and body is not bodies[0]]
    assert middle and all(any(body is read for read in reads) for body in middle)


def test_health_answers_while_a_thousand_half_sent_requests_wait(tmp_path):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard < 1400:
        pytest.skip("this test needs room for 1,400 open files")
    # The backend starts with the usual desktop allowance of 1,024 open files; this
    # test then takes more for its own clients.
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
    port = free_port()
    try:
        proc = start(tmp_path, port, tmp_path / "backend.log")
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 1400), hard))
    try:
        wait_healthy(port, proc)
        with ExitStack() as held:
            first_made = time.monotonic()
            deadline = first_made + 30
            for _ in range(1100):
                if time.monotonic() > deadline:
                    break
                try:
                    conn = held.enter_context(socket.create_connection(("127.0.0.1", port), timeout=2))
                    conn.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                except OSError:
                    pass
            started = time.monotonic()
            status, reply = call(port, "GET", "/health")
            assert status == 200 and reply["data"]["status"] == "ok"
            # Without room made for it, the probe would get in only once the header
            # time-out closed the first held connection; so it must answer well before
            # that (the shell gives up on one probe after 1 s, and tries again).
            limit = max(1.0, min(5.0, Limits().header_timeout_s - (started - first_made) - 0.5))
            assert time.monotonic() - started < limit
        assert proc.poll() is None
    finally:
        proc.kill()
        proc.wait()
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    assert (tmp_path / "backend.log").stat().st_size < 1_000_000


def test_a_failed_request_leaves_its_kept_alive_connection_usable(app):
    @app.get("/test-only/fails")
    def fails():
        raise RuntimeError("a fault inside the engine")

    with serving(Limits(), app) as port:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        headers = {"X-ORVEN-Token": app.state.runtime.token}
        conn.request("GET", "/test-only/fails", headers=headers)
        reply = conn.getresponse()
        body = reply.read()
        assert reply.status == 500 and reply.getheader("Connection") is None
        assert json.loads(body)["error_code"] == "internal" and b"fault inside" not in body
        kept = conn.sock
        # The next request goes over the same connection and is answered.
        conn.request("GET", "/projects", headers=headers)
        reply = conn.getresponse()
        assert reply.status == 200 and json.loads(reply.read())["success"] is True
        assert conn.sock is kept
        conn.close()

"""Request latency of the backend on one kept-alive connection and on a new connection
per request, beside a plain standard-library HTTP server answering the same reply.

Run with the backend's interpreter from the install tree:
    build/backend/_internal/bin/python bench/keepalive.py [build/backend/orven-backend]

Prints p50 and p99 in milliseconds of 2,000 requests each way, and the ratio of ours to
the plain server's. Everything stays on the loopback interface.
"""

from __future__ import annotations

import http.client
import http.server
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

COUNT = 2000
ROOT = Path(__file__).resolve().parent.parent


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def percentile(values: list[float], q: float) -> float:
    return statistics.quantiles(values, n=100, method="inclusive")[int(q) - 1]


def keep_alive(port: int) -> list[float]:
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    times = []
    for _ in range(COUNT):
        start = time.perf_counter()
        conn.request("GET", "/health")
        reply = conn.getresponse()
        reply.read()
        times.append((time.perf_counter() - start) * 1000)
        assert reply.status == 200, reply.status
    conn.close()
    return times


def new_connections(port: int) -> list[float]:
    times = []
    for _ in range(COUNT):
        start = time.perf_counter()
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        conn.request("GET", "/health", headers={"Connection": "close"})
        reply = conn.getresponse()
        reply.read()
        conn.close()
        times.append((time.perf_counter() - start) * 1000)
        assert reply.status == 200, reply.status
    return times


def plain_server(body: bytes) -> tuple[http.server.ThreadingHTTPServer, int]:
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Without this the plain server stalls ~40 ms per kept-alive reply too.
        disable_nagle_algorithm = True

        def do_GET(self) -> None:  # noqa: N802 - the library's name
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args: object) -> None:
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]


def main() -> int:
    launcher = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build" / "backend" / "orven-backend")
    with tempfile.TemporaryDirectory() as home:
        port = free_port()
        env = {k: v for k, v in os.environ.items() if not k.startswith("ORVEN_")}
        env.update(XDG_DATA_HOME=home, ORVEN_SIDECAR_PORT=str(port))
        proc = subprocess.Popen([launcher], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while True:
                try:
                    with urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=1) as r:
                        body = r.read()
                        break
                except OSError:
                    if time.monotonic() > deadline or proc.poll() is not None:
                        print("the backend did not start")
                        return 1
                    time.sleep(0.1)
            json.loads(body)
            plain, plain_port = plain_server(body)
            rows = []
            for name, run in (("keep-alive", keep_alive), ("new connection", new_connections)):
                ours = run(port)
                base = run(plain_port)
                rows.append((name, ours, base))
            plain.shutdown()
        finally:
            proc.terminate()
            proc.wait(20)
    print(f"{COUNT} requests each, GET /health, times in ms")
    print(f"{'':16}{'p50':>8}{'p99':>8}{'plain p50':>11}{'plain p99':>11}{'ratio p50':>11}")
    for name, ours, base in rows:
        p50, p99 = percentile(ours, 50), percentile(ours, 99)
        b50, b99 = percentile(base, 50), percentile(base, 99)
        print(f"{name:16}{p50:8.2f}{p99:8.2f}{b50:11.2f}{b99:11.2f}{p50 / b50:11.2f}")
    keep_p50 = percentile(rows[0][1], 50)
    print(f"keep-alive p50 {'meets' if keep_p50 < 2.0 else 'misses'} the 2 ms target")
    return 0


if __name__ == "__main__":
    sys.exit(main())

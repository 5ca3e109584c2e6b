"""A loopback HTTP file server for download tests: the engine archive, the
analysis-components pack and their signatures.

`serve(path, body, mode=...)` publishes bytes under a path: "ok" answers them (and the
rest of them to a range request), "cut" announces the full length and closes after
half. `chunk_delay_s` slows a reply down, chunk by chunk. Paths never published answer
404. Every request is recorded in `requests` as (path, Range header or None).

    with FileServer() as files:
        url = files.serve("/engine.tar.gz", archive_bytes)
"""

from __future__ import annotations

import re
import threading
import time
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler
from typing import Any

from loopback import LoopbackServer


@dataclass
class Published:
    body: bytes
    mode: str = "ok"
    chunk_delay_s: float = 0.0
    chunk: int = 4096


class FileServer(LoopbackServer):
    def __init__(self) -> None:
        self.files: dict[str, Published] = {}
        self.requests: list[tuple[str, str | None]] = []
        self._stopping = threading.Event()

    def start(self) -> FileServer:
        owner = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self) -> None:  # noqa: N802 (the server's naming)
                owner._answer(self)

            def log_message(self, *args: Any) -> None:
                pass

        return self._listen(Handler)

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}{path}"

    def serve(self, path: str, body: bytes, mode: str = "ok", chunk_delay_s: float = 0.0,
              chunk: int = 4096) -> str:
        self.files[path] = Published(body, mode, chunk_delay_s, chunk)
        return self.url(path)

    def _answer(self, handler: BaseHTTPRequestHandler) -> None:
        path = handler.path.split("?", 1)[0]
        wanted = handler.headers.get("Range")
        self.requests.append((path, wanted))
        published = self.files.get(path)
        if published is None:
            handler.send_response(404)
            handler.send_header("Content-Length", "9")
            handler.end_headers()
            handler.wfile.write(b"not found")
            return
        body, start = published.body, 0
        match = re.fullmatch(r"bytes=(\d+)-", wanted or "")
        if match and published.mode == "ok":
            start = int(match.group(1))
            if start >= len(body):
                handler.send_response(416)
                handler.send_header("Content-Length", "0")
                handler.end_headers()
                return
            handler.send_response(206)
            handler.send_header("Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}")
        else:
            handler.send_response(200)
        part = body[start:]
        handler.send_header("Content-Length", str(len(part)))
        handler.send_header("Content-Type", "application/octet-stream")
        handler.end_headers()
        if published.mode == "cut":
            part = part[: len(part) // 2]
            handler.close_connection = True
        try:
            for i in range(0, len(part), published.chunk):
                if published.chunk_delay_s and self._stopping.wait(published.chunk_delay_s):
                    return
                handler.wfile.write(part[i:i + published.chunk])
                handler.wfile.flush()
        except OSError:
            return
        if published.mode == "cut":
            time.sleep(0.01)

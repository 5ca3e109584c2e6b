"""A scripted stand-in for the local model engine, speaking its HTTP API on loopback.

By default it answers like a small engine: a version, the models it holds (`models`),
the models loaded in memory (`loaded`), streamed answers made of `reply_words`, a pull
that reports progress in steps and then holds the model, and embeddings that follow
from the text. `script(path, Script(...))` replaces the answer of one path: a status
and body of its own, lines streamed slowly, a stall after some lines, a dropped
connection, a wait before answering, an error line after some lines. A model that
answers a prompt stays loaded (`loaded`, with `vram_share` of it on the accelerator).
Every request is recorded in `requests`. A chat request that asks for a JSON `format`
(a query plan) is answered with the next entry of `plans` (a dict is sent as JSON, a
string as it stands), so a test scripts what the model plans, turn by turn; a dict
plan with "_delay_s" is sent that many seconds late. A separate process is scripted
the same way over HTTP: POST /_standin/plans {"plans": [...]} appends to `plans`, GET
/_standin/plans tells how many wait, DELETE /_standin/plans drops them; DELETE
/_standin/scripts drops every path's script, so each path answers as usual again.

    with StandinEngine() as engine:
        engine.script("/api/chat", Script(stall_after=2))
        ...  # point the backend at engine.port

Run as a program it is an engine executable: `standin_engine.py serve` listens on the
port of OLLAMA_HOST until it is stopped; ORVEN_STANDIN_PULL_DELAY_S slows its pulls,
and ORVEN_STANDIN_PULL_STALL_AFTER=N stops each pull after N lines until its client goes
away (until DELETE /_standin/scripts, after which pulls run through).
"""

from __future__ import annotations

import json
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler
from typing import Any

from loopback import LoopbackServer


@dataclass
class Script:
    """One path's scripted answer. Without `status`/`body`/`lines` the path keeps its
    usual answer and only the timing changes."""

    status: int | None = None
    body: Any = None
    lines: list[Any] | None = None
    delay_s: float = 0.0           # wait before the reply starts
    line_delay_s: float = 0.0      # wait before each streamed line
    stall_after: int | None = None  # send this many lines, then go silent
    drop_after: int | None = None   # send this many lines, then close the connection
    fail_after: int | None = None   # send this many lines, then an error line
    fail_text: str = "pull model manifest: file does not exist"


@dataclass
class Request:
    method: str
    path: str
    body: Any


@dataclass
class StandinEngine(LoopbackServer):
    version: str = "0.0.0-standin"
    models: list[dict[str, Any]] = field(default_factory=lambda: [
        {"name": "qwen2.5:3b", "model": "qwen2.5:3b", "size": 1_900_000_000}])
    loaded: list[dict[str, Any]] = field(default_factory=list)
    reply_words: list[str] = field(default_factory=lambda: ["The", " mean", " is", " 4."])
    pull_total: int = 4_000
    pull_steps: int = 4
    vram_share: float = 0.0
    bind_port: int = 0
    plans: list[Any] = field(default_factory=list)

    def __post_init__(self) -> None:
        self.requests: list[Request] = []
        self._scripts: dict[str, Script] = {}
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self.disconnected = threading.Event()

    # Setting up -----------------------------------------------------------------------

    def start(self) -> StandinEngine:
        engine = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self) -> None:  # noqa: N802 (the server's naming)
                engine._handle(self, "GET")

            def do_POST(self) -> None:  # noqa: N802
                engine._handle(self, "POST")

            def do_DELETE(self) -> None:  # noqa: N802
                engine._handle(self, "DELETE")

            def log_message(self, *args: Any) -> None:
                pass

        return self._listen(Handler, self.bind_port)

    def script(self, path: str, script: Script) -> None:
        with self._lock:
            self._scripts[path] = script

    def paths(self) -> list[str]:
        return [r.path for r in self.requests]

    # Answering ------------------------------------------------------------------------

    @staticmethod
    def _send_json(handler: BaseHTTPRequestHandler, data: bytes, status: int = 200) -> None:
        handler.send_response(status)
        handler.send_header("Content-Type", "application/json")
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)

    def _handle(self, handler: BaseHTTPRequestHandler, method: str) -> None:
        length = int(handler.headers.get("Content-Length") or 0)
        raw = handler.rfile.read(length) if length else b""
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            body = None
        path = handler.path.split("?", 1)[0]
        if path == "/_standin/plans" and method in ("POST", "GET", "DELETE"):
            with self._lock:
                if method == "POST":
                    self.plans.extend((body or {}).get("plans") or [])
                elif method == "DELETE":
                    self.plans.clear()
                data = json.dumps({"ok": True, "waiting": len(self.plans)}).encode()
            self._send_json(handler, data)
            return
        if path == "/_standin/scripts" and method == "DELETE":
            with self._lock:
                self._scripts.clear()
            self._send_json(handler, b'{"ok": true}')
            return
        with self._lock:
            self.requests.append(Request(method, path, body))
            script = self._scripts.get(path, Script())
        if script.delay_s and self._stopping.wait(script.delay_s):
            return
        status, payload, lines = self._answer(method, path, body, script)
        if lines is None:
            self._send_json(handler, json.dumps(payload).encode(), status)
            return
        # Streamed replies are newline-separated JSON, ended by closing the connection.
        handler.send_response(status)
        handler.send_header("Content-Type", "application/x-ndjson")
        handler.end_headers()
        model = str(body.get("model") if isinstance(body, dict) else None)
        holds = method == "POST" and path == "/api/pull" and script.lines is None
        loads = method == "POST" and path in ("/api/generate", "/api/chat")
        try:
            for i, line in enumerate(lines):
                if script.stall_after is not None and i >= script.stall_after:
                    handler.wfile.flush()
                    self._stall(handler)
                    return
                if script.drop_after is not None and i >= script.drop_after:
                    return
                if script.fail_after is not None and i >= script.fail_after:
                    handler.wfile.write(json.dumps({"error": script.fail_text}).encode() + b"\n")
                    handler.wfile.flush()
                    return
                if script.line_delay_s and self._stopping.wait(script.line_delay_s):
                    return
                if holds and i == len(lines) - 1:
                    # As the engine does, the manifest is written before "success" is sent.
                    self._hold(model)
                if loads and i == len(lines) - 1:
                    self._load(model)
                handler.wfile.write(json.dumps(line).encode() + b"\n")
                handler.wfile.flush()
        except OSError:
            self.disconnected.set()
            return

    def _stall(self, handler: BaseHTTPRequestHandler) -> None:
        """Stays silent until the client goes away or the stand-in stops."""
        handler.connection.settimeout(0.05)
        while not self._stopping.is_set():
            try:
                if handler.connection.recv(1) == b"":
                    self.disconnected.set()
                    return
            except TimeoutError:
                continue
            except OSError:
                self.disconnected.set()
                return

    def _answer(self, method: str, path: str, body: Any,
                script: Script) -> tuple[int, Any, list[Any] | None]:
        if script.status is not None or script.body is not None or script.lines is not None:
            return script.status or 200, script.body, script.lines
        request = body if isinstance(body, dict) else {}
        model = request.get("model")
        held = {m["name"] for m in self.models}
        if method == "GET" and path == "/api/version":
            return 200, {"version": self.version}, None
        if method == "GET" and path == "/api/tags":
            return 200, {"models": self.models}, None
        if method == "GET" and path == "/api/ps":
            return 200, {"models": self.loaded}, None
        if method == "POST" and path == "/api/pull":
            return 200, None, self._pull_lines()
        if method == "DELETE" and path == "/api/delete":
            if model not in held:
                return 404, {"error": f"model '{model}' not found"}, None
            with self._lock:
                self.models = [m for m in self.models if m["name"] != model]
            return 200, {}, None
        if method == "POST" and path in ("/api/generate", "/api/chat", "/api/embed"):
            if model not in held:
                return 404, {"error": f'model "{model}" not found, try pulling it first'}, None
            if path == "/api/embed":
                texts = request.get("input")
                texts = [texts] if isinstance(texts, str) else list(texts or [])
                return 200, {"model": model, "embeddings": [_vector(t) for t in texts]}, None
            words = None
            if path == "/api/chat" and request.get("format") is not None:
                with self._lock:
                    planned = self.plans.pop(0) if self.plans else None
                if isinstance(planned, dict) and "_delay_s" in planned:
                    planned = dict(planned)
                    if self._stopping.wait(float(planned.pop("_delay_s"))):
                        return 503, {"error": "stopping"}, None
                if planned is not None:
                    words = [planned if isinstance(planned, str) else json.dumps(planned)]
            return 200, None, self._answer_lines(path, str(model), words)
        return 404, {"error": "not found"}, None

    def _answer_lines(self, path: str, model: str, words: list[str] | None = None) -> list[Any]:
        stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        lines: list[Any] = []
        words = self.reply_words if words is None else words
        for word in words:
            piece: dict[str, Any] = {"model": model, "created_at": stamp, "done": False}
            if path == "/api/chat":
                piece["message"] = {"role": "assistant", "content": word}
            else:
                piece["response"] = word
            lines.append(piece)
        last: dict[str, Any] = {"model": model, "created_at": stamp, "done": True,
                                "done_reason": "stop", "eval_count": len(words)}
        if path == "/api/chat":
            last["message"] = {"role": "assistant", "content": ""}
        else:
            last["response"] = ""
        return lines + [last]

    def _pull_lines(self) -> list[Any]:
        digest = "sha256:" + "0" * 64
        lines: list[Any] = [{"status": "pulling manifest"}]
        for step in range(1, self.pull_steps + 1):
            lines.append({"status": f"pulling {digest[7:19]}", "digest": digest,
                          "total": self.pull_total,
                          "completed": self.pull_total * step // self.pull_steps})
        lines += [{"status": "verifying sha256 digest"}, {"status": "writing manifest"},
                  {"status": "success"}]
        return lines

    def _hold(self, model: str) -> None:
        """A finished pull leaves the model with the engine."""
        with self._lock:
            if model not in {m["name"] for m in self.models}:
                self.models.append({"name": model, "model": model, "size": self.pull_total})


    def _load(self, model: str) -> None:
        """A model that answered stays in memory, as the engine keeps it for a while."""
        with self._lock:
            if model in {m["name"] for m in self.loaded}:
                return
            size = next((m.get("size", 0) for m in self.models if m["name"] == model), 0)
            self.loaded.append({"name": model, "model": model, "size": size,
                                "size_vram": int(size * self.vram_share)})


def _vector(text: str) -> list[float]:
    """A small vector that follows from the text, so equal texts embed equally."""
    return [float(len(text)), float(sum(map(ord, text)) % 97), float(text.count(" "))]


def main(argv: list[str]) -> int:
    """`serve`: an engine on OLLAMA_HOST's port, holding the models named in
    ORVEN_STANDIN_MODELS (comma-separated; none by default), until SIGTERM."""
    import os
    import signal

    if argv[1:2] != ["serve"]:
        print("usage: standin_engine.py serve", flush=True)
        return 2
    port = int(os.environ.get("OLLAMA_HOST", "127.0.0.1:11434").rsplit(":", 1)[1])
    held = [m for m in os.environ.get("ORVEN_STANDIN_MODELS", "").split(",") if m]
    engine = StandinEngine(models=[{"name": m, "model": m, "size": 1_900_000_000} for m in held],
                           bind_port=port)
    delay = float(os.environ.get("ORVEN_STANDIN_PULL_DELAY_S", "0") or 0)
    stall = os.environ.get("ORVEN_STANDIN_PULL_STALL_AFTER", "")
    if delay or stall:
        engine.script("/api/pull", Script(line_delay_s=delay, stall_after=int(stall) if stall else None))
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    with engine:
        print(f"standin engine serving on {port}", flush=True)
        stop.wait()
    return 0


if __name__ == "__main__":
    import sys

    sys.exit(main(sys.argv))

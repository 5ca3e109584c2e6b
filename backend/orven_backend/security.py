"""The session-token check that guards every route but the two the shell and the page
need before they know the token."""

from __future__ import annotations

import hmac
import json
from typing import Callable

from starlette.types import ASGIApp, Receive, Scope, Send

TOKEN_HEADER = b"x-orven-token"

# Reachable without a token: the liveness probe and the token itself (the shell
# checks that an answering backend knows this session's token).
OPEN_ROUTES = frozenset({("GET", "/health"), ("HEAD", "/health"), ("GET", "/system/token")})


class TokenGuard:
    """Pure ASGI middleware: a request without the right X-ORVEN-Token gets 401."""

    def __init__(self, app: ASGIApp, token: Callable[[], str]) -> None:
        self.app = app
        self.token = token

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] not in ("http", "websocket"):
            await self.app(scope, receive, send)
            return
        method = scope.get("method", "GET")
        path = scope.get("path", "")
        if scope["type"] == "http" and (method, path.rstrip("/") or "/") in OPEN_ROUTES:
            await self.app(scope, receive, send)
            return
        sent = b""
        for name, value in scope.get("headers", ()):
            if name.lower() == TOKEN_HEADER:
                sent = value
                break
        expected = self.token().encode()
        if sent and hmac.compare_digest(sent, expected):
            await self.app(scope, receive, send)
            return
        if scope["type"] == "websocket":
            await send({"type": "websocket.close", "code": 4401})
            return
        message = "Missing or invalid session token." if sent else "Missing session token."
        body = json.dumps({"success": False, "error": message, "error_code": "unauthorized",
                           "detail": message}, separators=(",", ":")).encode()
        await send({"type": "http.response.start", "status": 401,
                    "headers": [(b"content-type", b"application/json"),
                                (b"content-length", str(len(body)).encode())]})
        await send({"type": "http.response.body", "body": body})

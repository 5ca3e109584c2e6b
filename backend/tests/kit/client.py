"""The kit's test client: Starlette's, with the requests whose reply is read whole made
in one call into the application's event loop.

Starlette's client hands each step of a request (its events, its stream, the start of
the application, each piece of the reply) from the test's thread to the loop's thread
on its own, some eight hand-overs a request, each waking both threads: about two
thousandths of a processor second, more than many a route takes to answer. A request
made with the client open (`with Client(app) as c`) whose reply is read whole (every
request but `client.stream(...)`) is instead made as httpx's ASGI transport makes it,
in one call on the loop: the same application, routes, middleware and lifespan, the
reply given back whole. A streamed request, a request whose body is a generator and
one made with the client closed go Starlette's way.
"""

from __future__ import annotations

from typing import Any

import httpx
from fastapi.testclient import TestClient

WHOLE = "orven_whole_reply"


class _WholeReplies(httpx.BaseTransport):
    def __init__(self, streamed: httpx.BaseTransport, owner: Client, app: Any) -> None:
        self._streamed = streamed
        self._owner = owner
        self._asgi = httpx.ASGITransport(
            app=app, raise_app_exceptions=owner.raise_server_exceptions,
            root_path=owner.root_path, client=owner.client_address)

    def handle_request(self, request: httpx.Request) -> httpx.Response:
        portal = self._owner.portal
        if (portal is None or not request.extensions.get(WHOLE)
                or request.url.scheme not in ("http", "https")
                or not isinstance(request.stream, httpx.AsyncByteStream)):
            return self._streamed.handle_request(request)
        status, headers, body = portal.call(self._whole, request)
        return httpx.Response(status, headers=headers, content=body)

    async def _whole(self, request: httpx.Request) -> tuple[int, list[tuple[bytes, bytes]], bytes]:
        reply = await self._asgi.handle_async_request(request)
        body = b"".join([part async for part in reply.stream])  # type: ignore[union-attr]
        return reply.status_code, reply.headers.raw, body

    def close(self) -> None:
        self._streamed.close()


class Client(TestClient):
    def __init__(self, app: Any, *args: Any, **kwargs: Any) -> None:
        super().__init__(app, *args, **kwargs)
        self.raise_server_exceptions = kwargs.get("raise_server_exceptions", True)
        self.root_path = kwargs.get("root_path", "")
        self.client_address = tuple(kwargs.get("client", ("testclient", 50000)))
        self._transport = _WholeReplies(self._transport, self, self.app)

    def send(self, request: httpx.Request, *, stream: bool = False, **kwargs: Any) -> httpx.Response:
        if not stream:
            request.extensions = {**request.extensions, WHOLE: True}
        return super().send(request, stream=stream, **kwargs)

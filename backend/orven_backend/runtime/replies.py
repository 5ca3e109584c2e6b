"""The one place every reply's envelope is made.

A success is {"success": true, "data": ...}; a few callers also read named fields at the
top level, which `ok` places beside `data`. A failure is {"success": false, "error":
<text>, "error_code": <code>, "detail": ...} with an HTTP status. `detail` is the text
again, or for a few kinds an object or list the page reads (the Terms gate's reason,
the list of fields a request got wrong), so that callers reading either form find the
reason. Our own errors, FastAPI's request validation, unknown paths and methods, the
token guard and unexpected failures all leave through `failure_response`.
"""

from __future__ import annotations

import functools
import json
import logging
import threading
import traceback
import typing
from collections.abc import Mapping, Sequence
from typing import Any, Generic, Literal, TypeVar

import orjson
from fastapi import FastAPI, Request
from fastapi.encoders import jsonable_encoder
from fastapi.exceptions import RequestValidationError
from fastapi.responses import JSONResponse, Response
from pydantic import BaseModel, ConfigDict
from starlette.exceptions import HTTPException as StarletteHTTPException
from starlette.types import ASGIApp, Message, Receive, Scope, Send
from typing_extensions import TypedDict

from ..core.envelope import failure_body, success_body
from ..core.errors import DomainError
from ..core.faults import DISK_FULL_TEXT, REOPENED_TEXT, is_disk_full, is_out_of_memory
from ..store import datasets, out_of_memory, table_size

log = logging.getLogger("orven.errors")

# Set in a request's scope once its unexpected failure has been logged here; the web
# server's wrapper (`http_server.KeepConnectionAfterError`) then does not log it again.
FAILURE_LOGGED = "orven.failure_logged"


class JSONReply(JSONResponse):
    """The one response class of every JSON reply, the envelope's and the failures'.
    orjson writes the same JSON several times quicker than the standard library. Keys
    that are not text are written as text, as the standard encoder does; a value it
    cannot write is first converted the way the framework converts replies."""

    media_type = "application/json"

    def render(self, content: Any) -> bytes:
        try:
            return orjson.dumps(content, option=orjson.OPT_NON_STR_KEYS)
        except TypeError:
            return orjson.dumps(jsonable_encoder(content), option=orjson.OPT_NON_STR_KEYS)


class Success(BaseModel):
    """The shape of every successful reply; extra fields sit beside `data`."""

    model_config = ConfigDict(extra="allow")
    success: Literal[True] = True
    data: Any = None


ReplyData = TypeVar("ReplyData")


class Envelope(TypedDict, Generic[ReplyData]):
    """The declared shape of a route's successful reply: `Envelope[Model]` names what
    `data` holds. A route whose reply also carries fields beside `data` declares its
    whole envelope (`success`, `data` and those fields) instead. The declaration
    describes the reply (the API description, the page's client, the tests' check of
    every reply); the reply itself leaves `ok` already encoded, so the framework neither
    checks nor filters it. A typed dictionary: naming one per route costs next to
    nothing at start-up, where a generic model would build a class per route."""

    __pydantic_config__ = ConfigDict(extra="forbid")  # type: ignore[misc]
    success: Literal[True]
    data: ReplyData


class _DeclaredReply(typing._GenericAlias, _root=True):  # type: ignore[name-defined, call-arg]
    """`Envelope[Model]`, whose validator is built the first time something asks for it.
    The framework builds a validator of every route's declared reply as it makes the
    route, and for a typed dictionary that is the whole schema of the reply again for
    each route: some two of the five processor seconds that making every route took on
    a slow machine, paid by each request that first needs a family. Nothing validates a
    reply against it while the backend serves (see `ok`); the API description and the
    tests' check of each reply build it when they first read it, to the same schema."""

    __pydantic_config__ = ConfigDict(defer_build=True)


_envelope_of = Envelope.__class_getitem__  # type: ignore[attr-defined]


@functools.cache
def _declared_reply(params: Any) -> Any:
    made = _envelope_of(params)
    return _DeclaredReply(made.__origin__, made.__args__)


Envelope.__class_getitem__ = _declared_reply  # type: ignore[attr-defined]


def file_reply(*media_types: str) -> dict[int | str, dict[str, Any]]:
    """The declared reply of a route that answers with a file or a stream, for the
    API description: its media types, each an opaque body."""
    return {200: {"description": "The file.",
                  "content": {m: {"schema": {"type": "string", "format": "binary"}}
                              for m in media_types}}}


class Failure(BaseModel):
    """The shape of every failed reply."""

    model_config = ConfigDict(extra="forbid")
    success: Literal[False] = False
    error: str
    error_code: str
    detail: Any




# A reply holding a list longer than this is encoded where it was made. The web
# framework otherwise converts and encodes a route's reply on the event loop, and a
# few large lists at once would hold up every other request, /health included.
LARGE_REPLY_ITEMS = 1000


def _large(value: Any) -> bool:
    if isinstance(value, (list, tuple)):
        return len(value) > LARGE_REPLY_ITEMS
    if isinstance(value, dict):
        return any(isinstance(v, (list, tuple)) and len(v) > LARGE_REPLY_ITEMS
                   for v in value.values())
    return False


def ok(data: Any = None, **top_level: Any) -> Response:
    """The success envelope, already encoded. A few callers read fields at the top
    level too; those are passed as keyword arguments. The route's declared reply model
    (an `Envelope`) describes this shape, but the reply is not passed through it: a
    finished response leaves the route as it is, so a model that lags behind the code
    can never turn a good answer into a failure or drop a field, and small replies skip
    the framework's value-by-value conversion. A large reply is encoded a slice at a
    time, in the worker thread of the plain `def` route that made it."""
    envelope = success_body(data, **top_level)
    if _large(data) or any(_large(v) for v in top_level.values()):
        return Response(_encode(envelope), media_type="application/json")
    return JSONReply(envelope)


# The C encoder holds the interpreter's lock for the whole of one call, so a long
# list is encoded a slice at a time: between slices the event loop (and /health) gets
# its turn. Two large replies at a time keep the processor busy enough.
_ENCODING = threading.BoundedSemaphore(2)
_SLICE = 500


def _encode(envelope: dict[str, Any]) -> bytes:
    """The reply's JSON as the framework would write it. Plain values go straight to the
    C encoder, which is many times quicker than converting them one by one first;
    dates, ids and the like take the framework's conversion."""
    with _ENCODING:
        try:
            text = _dump(envelope)
        except TypeError:
            text = _dump(jsonable_encoder(envelope))
    return text.encode("utf-8")


def _dumps(value: Any) -> str:
    return json.dumps(value, ensure_ascii=False, allow_nan=False, separators=(",", ":"))


def _dump(value: Any, depth: int = 0) -> str:
    if isinstance(value, (list, tuple)) and len(value) > _SLICE:
        parts = (_dumps(list(value[i:i + _SLICE]))[1:-1] for i in range(0, len(value), _SLICE))
        return "[" + ",".join(parts) + "]"
    if isinstance(value, dict) and depth < 2 and all(isinstance(k, str) for k in value):
        return "{" + ",".join(f"{_dumps(str(k))}:{_dump(v, depth + 1)}"
                              for k, v in value.items()) + "}"
    return _dumps(value)


def failure_response(status: int, message: str, code: str, detail: Any = None,
                     headers: Mapping[str, str] | None = None) -> JSONReply:
    """A failed reply. It is also a complete ASGI application, so middleware that
    refuses a request before routing answers with it too."""
    return JSONReply(failure_body(message, code, detail), status_code=status,
                     headers=headers)


# A request that gets many fields wrong is told about the first few; the rest is a count.
MAX_VALIDATION_ITEMS = 20
_LOCATIONS = ("body", "query", "path", "header", "cookie")


def _field_name(loc: Sequence[Any]) -> str:
    parts = [str(p) for p in loc]
    if parts and parts[0] == "body":
        parts = parts[1:]
    return ".".join(parts) or "request body"


def validation_detail(errors: Sequence[Any]) -> tuple[str, list[dict[str, Any]]]:
    """The readable text and the field list of a refused request. Only the place, the
    message and the kind of each problem are kept: the values sent are never repeated
    back, so a large or private input does not come back in the reply (or a log)."""
    items: list[dict[str, Any]] = []
    for err in list(errors)[:MAX_VALIDATION_ITEMS]:
        loc = [p if isinstance(p, int) else str(p) for p in err.get("loc", ())]
        items.append({"loc": loc, "msg": str(err.get("msg", "invalid value")),
                      "type": str(err.get("type", "value_error"))})
    texts = [f"{_field_name(i['loc'])}: {i['msg']}" for i in items]
    more = len(errors) - len(items)
    if more > 0:
        texts.append(f"and {more} more problem{'s' if more != 1 else ''}")
    return "; ".join(texts) or "The request is not valid.", items


_HTTP_TEXTS = {
    404: ("No such address.", "not_found"),
    405: ("This address does not take that method.", "method_not_allowed"),
}


def install_error_handlers(app: FastAPI) -> None:
    @app.exception_handler(DomainError)
    async def _domain(_request: Request, exc: DomainError) -> JSONResponse:
        return failure_response(exc.status, exc.message, exc.code, exc.detail, exc.headers)

    @app.exception_handler(RequestValidationError)
    async def _invalid(_request: Request, exc: RequestValidationError) -> JSONResponse:
        message, items = validation_detail(exc.errors())
        return failure_response(422, message, "invalid_request", items)

    @app.exception_handler(StarletteHTTPException)
    async def _http(_request: Request, exc: StarletteHTTPException) -> JSONResponse:
        message, code = _HTTP_TEXTS.get(exc.status_code, (None, f"http_{exc.status_code}"))
        if message is None:
            message = exc.detail if isinstance(exc.detail, str) and exc.detail else "Request failed."
        return failure_response(exc.status_code, message, code, headers=exc.headers)

    # The last resort, for a failure outside every middleware: the framework answers
    # it outside the CORS layer too, so `UnexpectedErrors` catches the rest first.
    @app.exception_handler(Exception)
    async def _unexpected(request: Request, exc: Exception) -> JSONResponse:
        return unexpected_failure(request, exc)


def unexpected_failure(request: Request, exc: Exception) -> JSONReply:
    """The reply to a failure nothing else handled."""
    # The traceback goes to our own output (backend.log), never to the caller.
    log.error("unhandled error on %s %s:\n%s", request.method, request.url.path,
              "".join(traceback.format_exception(exc)))
    request.scope[FAILURE_LOGGED] = True
    # A full disk or a database the engine gave up on is said as such, and the
    # store stops taking writes until it is over.
    store = getattr(getattr(request.app.state, "runtime", None), "store", None)
    if store is not None:
        store.note_error(exc)
        if store.fault is not None:
            return failure_response(503, store.fault, "disk_full" if store.fault == DISK_FULL_TEXT
                                    else "database_unavailable")
    if is_disk_full(exc):
        return failure_response(503, DISK_FULL_TEXT, "disk_full")
    if is_out_of_memory(exc):
        refused = out_of_memory(_request_work(request, store))
        return failure_response(refused.status, refused.message, refused.code)
    if store is not None and store.closed_under(exc):
        return failure_response(503, REOPENED_TEXT, "database_reopened")
    return failure_response(500, "Something went wrong inside ORVEN's engine.", "internal")


def _request_work(request: Request, store: Any) -> str:
    """The work a request asked for, in words, with the dataset it names and its size
    when it names one: "Remove duplicates on sales (10,000,000 rows, 12 columns)"."""
    route = request.scope.get("route")
    name = getattr(route, "name", None)
    work = name.replace("_", " ").capitalize() if isinstance(name, str) and name \
        else f"{request.method} {request.url.path}"
    dataset_id = request.path_params.get("dataset_id") or request.query_params.get("dataset_id")
    if store is None or not dataset_id:
        return work
    try:
        found = datasets.get(store, str(dataset_id))
        return (f"{work} on {found['display_name']} "
                f"({table_size(found.get('row_count'), found.get('col_count'))})")
    except Exception:  # the reply says what it can; the failure is told either way
        return work


class UnexpectedErrors:
    """Pure ASGI middleware just inside the CORS layer: a failure that nothing else
    handled is answered here, so its reply passes through CORS like every other one.
    Answered outside (the framework's way), it would lack the CORS headers and reach
    the page as a network failure, which the page takes for an engine not yet started."""

    def __init__(self, app: ASGIApp) -> None:
        self.app = app

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            await self.app(scope, receive, send)
            return
        started = False

        async def watched(message: Message) -> None:
            nonlocal started
            if message["type"] == "http.response.start":
                started = True
            await send(message)

        try:
            await self.app(scope, receive, watched)
        except Exception as exc:
            if started:
                # Part of a reply is out already; no readable failure can follow it.
                raise
            await unexpected_failure(Request(scope), exc)(scope, receive, send)

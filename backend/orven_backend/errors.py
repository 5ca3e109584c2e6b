"""Domain errors and the one place every reply's envelope is made.

A success is {"success": true, "data": ...}; a few callers also read named fields at the
top level, which `ok` places beside `data`. A failure is {"success": false, "error":
<text>, "error_code": <code>, "detail": ...} with an HTTP status. `detail` is the text
again, or for a few kinds an object or list the page reads (the Terms gate's reason,
the list of fields a request got wrong), so that callers reading either form find the
reason. Our own errors, FastAPI's request validation, unknown paths and methods, the
token guard and unexpected failures all leave through `failure_response`.
"""

from __future__ import annotations

import logging
import traceback
from collections.abc import Mapping, Sequence
from typing import Any, Literal

from fastapi import FastAPI, Request
from fastapi.exceptions import RequestValidationError
from fastapi.responses import JSONResponse
from pydantic import BaseModel, ConfigDict
from starlette.exceptions import HTTPException as StarletteHTTPException

log = logging.getLogger("orven.errors")


class Success(BaseModel):
    """The shape of every successful reply; extra fields sit beside `data`."""

    model_config = ConfigDict(extra="allow")
    success: Literal[True] = True
    data: Any = None


class Failure(BaseModel):
    """The shape of every failed reply."""

    model_config = ConfigDict(extra="forbid")
    success: Literal[False] = False
    error: str
    error_code: str
    detail: Any


ENVELOPE_KEYS = frozenset(Failure.model_fields) | frozenset(Success.model_fields)


class DomainError(Exception):
    status = 400
    code = "bad_request"

    def __init__(self, message: str, *, code: str | None = None, detail: Any = None,
                 headers: dict[str, str] | None = None):
        super().__init__(message)
        self.message = message
        if code is not None:
            self.code = code
        self.detail = detail
        self.headers = headers


class NotFound(DomainError):
    status = 404
    code = "not_found"


class Invalid(DomainError):
    status = 422
    code = "invalid"


class Conflict(DomainError):
    status = 409
    code = "conflict"


class Unavailable(DomainError):
    status = 503
    code = "unavailable"


class TermsRequired(DomainError):
    """The Terms of Use have not been accepted; the page shows its gate again."""

    status = 402
    code = "terms_required"

    def __init__(self) -> None:
        message = "Accept the Terms of Use to continue."
        super().__init__(message, detail={"reason": "terms_required", "message": message})


def ok(data: Any = None, **top_level: Any) -> dict[str, Any]:
    """The success envelope. A few callers read fields at the top level too; those are
    passed as keyword arguments. The reply stays a plain dict so that large payloads
    are not copied on their way out; `Success` describes its shape."""
    clash = ENVELOPE_KEYS & top_level.keys()
    if clash:
        raise ValueError(f"top-level fields would hide the envelope's own: {sorted(clash)}")
    return {"success": True, "data": data, **top_level}


def failure_body(message: str, code: str, detail: Any = None) -> dict[str, Any]:
    return Failure(error=message, error_code=code,
                   detail=detail if detail is not None else message).model_dump()


def failure_response(status: int, message: str, code: str, detail: Any = None,
                     headers: Mapping[str, str] | None = None) -> JSONResponse:
    """A failed reply. It is also a complete ASGI application, so middleware that
    refuses a request before routing answers with it too."""
    return JSONResponse(failure_body(message, code, detail), status_code=status,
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

    @app.exception_handler(Exception)
    async def _unexpected(request: Request, exc: Exception) -> JSONResponse:
        # The traceback goes to our own output (backend.log), never to the caller.
        log.error("unhandled error on %s %s:\n%s", request.method, request.url.path,
                  "".join(traceback.format_exception(exc)))
        return failure_response(500, "Something went wrong inside ORVEN's engine.", "internal")


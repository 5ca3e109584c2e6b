"""Domain errors and the one place that turns them into HTTP replies.

Replies follow one envelope: {"success": true, "data": ...} on success. A failure
carries {"success": false, "error": <text>, "error_code": <code>} together with
an HTTP status and a "detail" field, so that callers reading either form find the
reason.
"""

from __future__ import annotations

import logging
import traceback
from typing import Any

from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse

log = logging.getLogger("orven.errors")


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
        super().__init__("Accept the Terms of Use to continue.")


def ok(data: Any = None, **top_level: Any) -> dict[str, Any]:
    """The success envelope. A few callers read fields at the top level too; those are
    passed as keyword arguments."""
    return {"success": True, "data": data, **top_level}


def failure_body(message: str, code: str, detail: Any = None) -> dict[str, Any]:
    return {
        "success": False,
        "error": message,
        "error_code": code,
        "detail": detail if detail is not None else message,
    }


def install_error_handlers(app: FastAPI) -> None:
    @app.exception_handler(DomainError)
    async def _domain(_request: Request, exc: DomainError) -> JSONResponse:
        detail = exc.detail
        if isinstance(exc, TermsRequired):
            detail = {"reason": "terms_required", "message": exc.message}
        return JSONResponse(failure_body(exc.message, exc.code, detail),
                            status_code=exc.status, headers=exc.headers)

    @app.exception_handler(Exception)
    async def _unexpected(request: Request, exc: Exception) -> JSONResponse:
        # The traceback goes to our own output (backend.log), never to the caller.
        log.error("unhandled error on %s %s:\n%s", request.method, request.url.path,
                  "".join(traceback.format_exception(exc)))
        return JSONResponse(
            failure_body("Something went wrong inside ORVEN's engine.", "internal"),
            status_code=500)

"""The FastAPI application."""

from __future__ import annotations

from contextlib import asynccontextmanager

from fastapi import FastAPI
from fastapi.middleware.cors import CORSMiddleware
from starlette.concurrency import run_in_threadpool

from . import __version__
from .api import FAMILIES
from .api._routing import Routes
from .core.settings import Settings
from .core.ticker import Ticker
from .enrichment import UserActivityMiddleware
from .framework.routers import join
from .predict.deep_idle import IdleResume
from .runtime.boot import Runtime
from .runtime.replies import JSONReply, UnexpectedErrors, install_error_handlers
from .runtime.request_guard import RequestBodyGuard
from .runtime.security import LOCAL_HOSTS, LocalHostOnly, SameUserOnly, TokenGuard, cors_options
from .runtime.warmup import WarmUp
from .runtime.work_slots import WorkSlots


def _runner_of(state):
    # The model-search family is built when first asked, not for the idle check.
    from .api.automl_deep import runner_of

    return runner_of(state)


def _described(app: FastAPI, routes: Routes) -> dict:
    """The API description of every family's routes, as FastAPI makes it."""
    if app.openapi_schema is None:
        whole = FastAPI(title=app.title, version=app.version, docs_url=None, redoc_url=None,
                        openapi_url=None, default_response_class=JSONReply)
        whole.router.routes.extend(app.router.routes)
        join(whole.router, [routes.every()])
        app.openapi_schema = whole.openapi()
    return app.openapi_schema


def create_app(settings: Settings, runtime: Runtime | None = None, *,
               every_family: bool = False) -> FastAPI:
    """Builds the application. Without a runtime it opens one (data directory, lock,
    database, token) right away; the application's lifespan closes it.

    The families' routes are built when a request first reaches them; with
    `every_family` they are all built now and served from the application's own
    router, as one table (which is how the served routes are checked against it)."""
    rt = runtime if runtime is not None else Runtime.open(settings)
    routes = Routes(FAMILIES)

    @asynccontextmanager
    async def lifespan(_app: FastAPI):
        # "ready" is said by the server's front (`StartingApp`) as it starts taking
        # requests, which is before this runs.
        idle_resume = Ticker("orven-deep-idle", IdleResume(
            lambda: rt.store, lambda: _runner_of(_app.state),
            lambda: rt.enrichment.user_idle_s() if rt.enrichment else 0.0,
            settings.data_dir).tick, every_s=30.0)
        warm_up = Ticker("orven-warm-up", WarmUp(
            lambda: rt.enrichment.activity if rt.enrichment else None, routes.segment,
            jobs_running=lambda: bool(rt.jobs.active()) if rt.jobs else False),
            every_s=0.25, first_after_s=1.0)
        if settings.background:
            idle_resume.start()
            if settings.warm_up:
                warm_up.start()
        try:
            yield
        finally:
            warm_up.close()
            idle_resume.close(wait_s=5.0)
            # Model searches stop between trials; what they finished is already kept.
            searches = getattr(_app.state, "deep_runner", None)
            if searches is not None:
                await run_in_threadpool(searches.stop_all)
            await run_in_threadpool(rt.close)

    app = FastAPI(title="ORVEN backend", version=__version__, lifespan=lifespan,
                  docs_url=None, redoc_url=None, openapi_url=None,
                  default_response_class=JSONReply)
    app.state.runtime = rt
    app.state.analysis_slots = WorkSlots()
    install_error_handlers(app)
    if every_family:
        join(app.router, [routes.every()])
    else:
        # What the application's router does not take (all but the routes added to it
        # directly) goes to the families' routes, built as their paths are first asked.
        app.router.default = routes
        routes.segment("health")
        app.openapi = lambda: _described(app, routes)  # type: ignore[method-assign]
    # Innermost, so only requests that passed the guards count as the user's.
    app.add_middleware(UserActivityMiddleware,
                       activity=lambda: rt.enrichment.activity if rt.enrichment else None)
    # The last middleware added runs first: CORS answers preflight requests (which
    # never carry the token) and labels every reply, the 401s included.
    # Innermost: a request is refused for its token before its body is read.
    app.add_middleware(RequestBodyGuard)
    if settings.check_token_peer:
        app.add_middleware(SameUserOnly, paths=frozenset({"/system/token"}))
    app.add_middleware(TokenGuard, token=lambda: rt.token)
    # Just inside CORS: an unexpected failure's reply is labelled like any other.
    app.add_middleware(UnexpectedErrors)
    app.add_middleware(CORSMiddleware, **cors_options(settings.allowed_origins))
    app.add_middleware(LocalHostOnly, hosts=LOCAL_HOSTS)
    return app

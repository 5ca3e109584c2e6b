"""Engine setup: makes sure the local model engine runs and holds the chat model and
the embedding model.

Stage "ollama": when an engine already answers on the private port (the shell starts
one whenever it finds its executable), this stage is done at once. Otherwise the
backend starts one: the bundled executable, an earlier install under the stock
folder, or a new install downloaded from the configured source, checked against the
release key and unpacked into the stock folder. It is started with `serve` on the
private port; `engine_starting` is true until it answers.

Stage "model": the chat model, then the embedding model, are pulled through the
engine. A failure of the embedding model leaves chat usable: it is reported in
`embed_error` and `role_errors` and the setup still ends "ready".

Cancelling stops the download under way and keeps what was downloaded: the engine
keeps the layers it has, an archive download keeps its part."""

from __future__ import annotations

import os
import subprocess
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import IO, Any

from .. import hardware, model_catalogue
from ..engine import EngineCancelled, EngineProbe, engine_port
from ..engine.pulls import PullFailed, PullRegistry
from ..errors import DomainError
from ..settings import Settings
from . import fetch, unpack
from .common import OFFLINE_TEXT, Cancelled, SetupFailed, State, fetch_verified

ENGINE_NAMES = ("orven-engine", "ollama")
MAX_ARCHIVE_BYTES = 4 << 30
START_TIMEOUT_S = 90.0
DOWNLOAD_SHARE = 95.0

IDLE = {"stage": "idle", "percent": 0, "error": None, "detail": None, "current_model": None,
        "current_model_display_name": None, "model_role": None, "chat_model_ready": False,
        "embed_error": None, "role_errors": {}, "cancelled": False, "retryable": True,
        "engine_starting": False}


@dataclass(frozen=True)
class Plan:
    """What one run of the setup installs, read from the settings when it starts."""

    chat_model: str
    embed_model: str | None
    offline: bool


def find_engine_exe(folder: Path) -> Path | None:
    for name in ENGINE_NAMES:
        candidate = folder / name
        if candidate.is_file():
            return candidate
    return None


def find_engine_exe_deep(folder: Path, depth: int = 2) -> Path | None:
    found = find_engine_exe(folder)
    if found is not None or depth == 0:
        return found
    try:
        children = sorted(p for p in folder.iterdir() if p.is_dir() and not p.name.startswith("."))
    except OSError:
        return None
    for child in children:
        found = find_engine_exe_deep(child, depth - 1)
        if found is not None:
            return found
    return None


class EngineSetup:
    def __init__(self, settings: Settings, probe: EngineProbe, pulls: PullRegistry,
                 start_timeout_s: float = START_TIMEOUT_S) -> None:
        self.settings = settings
        self.probe = probe
        self.pulls = pulls
        self.start_timeout_s = start_timeout_s
        self.state = State(IDLE)
        self._lock = threading.Lock()
        self._thread: threading.Thread | None = None
        self._cancel = threading.Event()
        self.process: subprocess.Popen[bytes] | None = None

    @property
    def stock_dir(self) -> Path:
        return self.settings.stock_ollama_dir or self.settings.data_dir / "ollama"

    def status(self) -> dict[str, Any]:
        return self.state.snapshot()

    def running(self) -> bool:
        return self._thread is not None and self._thread.is_alive()

    def start(self, plan: Plan) -> dict[str, Any]:
        with self._lock:
            if not self.running():
                self._cancel = threading.Event()
                self.state.reset(stage="ollama")
                self._thread = threading.Thread(target=self._run, args=(plan, self._cancel),
                                                name="orven-engine-setup", daemon=True)
                self._thread.start()
        return self.status()

    def cancel(self) -> dict[str, Any]:
        self._cancel.set()
        thread = self._thread
        if thread is not None:
            thread.join(timeout=5.0)
        return self.status()

    def close(self) -> None:
        self._cancel.set()

    def stop_engine(self) -> bool:
        """Stops the engine this setup started, if it still runs."""
        process = self.process
        if process is None or process.poll() is not None:
            return False
        process.terminate()
        try:
            process.wait(timeout=10.0)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=5.0)
        return True

    # The run ------------------------------------------------------------------------

    def _run(self, plan: Plan, cancel: threading.Event) -> None:
        try:
            self._engine_stage(plan, cancel)
            self._model_stage(plan, cancel)
            chat = model_catalogue.get(plan.chat_model)
            self.state.update(stage="ready", percent=100, engine_starting=False, error=None,
                              model_role="chat", current_model=plan.chat_model,
                              current_model_display_name=chat.display_name if chat
                              else plan.chat_model)
        except (Cancelled, EngineCancelled):
            self.state.update(stage="idle", cancelled=True, retryable=True,
                              engine_starting=False)
        except SetupFailed as exc:
            self.state.update(stage="error", error=str(exc), retryable=exc.retryable,
                              engine_starting=False)
        except Exception as exc:  # a thread of its own: the failure must reach the status
            self.state.update(stage="error", error=f"The AI engine setup failed: {exc}",
                              retryable=True, engine_starting=False)

    def _answers(self) -> bool:
        try:
            self.probe.client.version(timeout_s=1.0)
            return True
        except DomainError:
            return False

    def _engine_stage(self, plan: Plan, cancel: threading.Event) -> None:
        if self._answers():
            self.state.update(percent=100)
            return
        exe = self.settings.bundled_ollama
        if exe is None or not exe.is_file():
            exe = find_engine_exe_deep(self.stock_dir)
        if exe is None:
            exe = self._install(plan, cancel)
        self.state.update(percent=100, detail="Starting the AI engine")
        self._serve(exe, cancel)

    def _install(self, plan: Plan, cancel: threading.Event) -> Path:
        source = self.settings.engine_source
        if plan.offline:
            raise SetupFailed(OFFLINE_TEXT, retryable=False)
        if not source:
            raise SetupFailed("No download source for the AI engine is set up on this "
                              "computer, so it cannot be installed here.", retryable=False)
        downloads = self.settings.data_dir / "downloads"
        downloads.mkdir(parents=True, exist_ok=True)
        archive = downloads / "engine.tar"

        def progress(done: int, total: int | None) -> None:
            if total:
                self.state.update(percent=round(DOWNLOAD_SHARE * done / total, 1))

        self.state.update(detail="Downloading the AI engine")
        fetch_verified(source, archive, what="AI engine download",
                       release_key=self.settings.release_key, max_bytes=MAX_ARCHIVE_BYTES,
                       cancel=cancel, progress=progress)
        self.state.update(detail="Unpacking the AI engine")
        self.stock_dir.mkdir(parents=True, exist_ok=True)
        # Unpacked beside the stock folder, never inside it: the shell looks for an
        # engine program in there and must never find a half-unpacked one.
        staging = self.stock_dir.with_name(f".{self.stock_dir.name}.staging")
        fetch.remove(staging)

        def check() -> None:
            if cancel.is_set():
                raise Cancelled()

        try:
            unpack.unpack(archive, staging, max_bytes=3 * MAX_ARCHIVE_BYTES, check=check)
            if find_engine_exe_deep(staging, depth=1) is None:
                raise SetupFailed("The AI engine download holds no engine program.",
                                  retryable=False)
        except unpack.UnsafeArchive as exc:
            fetch.remove(staging, archive)
            raise SetupFailed(f"The AI engine download was refused: {exc}", retryable=False) from exc
        except BaseException:
            fetch.remove(staging)
            raise
        current = self.stock_dir / "current"
        fetch.remove(current)
        staging.rename(current)
        fetch.remove(archive)
        exe = find_engine_exe_deep(current, depth=1)
        assert exe is not None
        return exe

    def _serve(self, exe: Path, cancel: threading.Event) -> None:
        data_dir = self.settings.data_dir
        env = dict(os.environ)
        env.update(hardware.profile()["ollama_env"])
        env.update({"OLLAMA_HOST": f"127.0.0.1:{engine_port(data_dir)}",
                    "OLLAMA_MODELS": str(data_dir / "ollama_models"),
                    "OLLAMA_NOPRUNE": "1", "OLLAMA_NO_CLOUD": "1"})
        (data_dir / "logs").mkdir(parents=True, exist_ok=True)
        self.state.update(engine_starting=True)
        log: IO[bytes]
        with open(data_dir / "logs" / "engine.log", "ab") as log:
            try:
                self.process = subprocess.Popen([str(exe), "serve"], env=env,
                                                stdin=subprocess.DEVNULL, stdout=log,
                                                stderr=subprocess.STDOUT, close_fds=True)
            except OSError as exc:
                raise SetupFailed(f"The AI engine could not be started: {exc.strerror or exc}.",
                                  retryable=True) from exc
        deadline = time.monotonic() + self.start_timeout_s
        while not self._answers():
            code = self.process.poll()
            if code is not None:
                raise SetupFailed(f"The AI engine stopped right after starting (exit code "
                                  f"{code}); logs/engine.log says why.", retryable=True)
            if time.monotonic() > deadline:
                raise SetupFailed("The AI engine did not answer within "
                                  f"{self.start_timeout_s:g} s of starting.", retryable=True)
            if cancel.wait(0.1):
                raise Cancelled()
        self.state.update(engine_starting=False)

    def _model_stage(self, plan: Plan, cancel: threading.Event) -> None:
        try:
            held = {m.get("name") for m in self.probe.client.tags()}
        except DomainError as exc:
            raise SetupFailed(str(exc), retryable=True) from exc
        self._pull(plan, plan.chat_model, "chat", held, cancel)
        self.state.update(chat_model_ready=True)
        if plan.embed_model and plan.embed_model != plan.chat_model:
            try:
                self._pull(plan, plan.embed_model, "embedding", held, cancel)
            except SetupFailed as exc:
                roles = dict(self.state.get("role_errors") or {})
                roles["embedding"] = str(exc)
                self.state.update(embed_error=str(exc), role_errors=roles)

    def _pull(self, plan: Plan, model: str, role: str, held: set[Any],
              cancel: threading.Event) -> None:
        entry = model_catalogue.get(model)
        self.state.update(stage="model", model_role=role, current_model=model, percent=0,
                          current_model_display_name=entry.display_name if entry else model,
                          detail=None)
        if model in held or f"{model}:latest" in held:
            self.state.update(percent=100)
            return
        if plan.offline:
            raise SetupFailed(OFFLINE_TEXT, retryable=False)
        try:
            self.pulls.run(model, cancel, lambda p: self.state.update(percent=p))
        except (PullFailed, DomainError) as exc:
            raise SetupFailed(str(exc), retryable=True) from exc
        self.state.update(percent=100)

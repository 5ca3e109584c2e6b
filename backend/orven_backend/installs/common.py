"""What the engine setup and the analysis-components install share: the texts of
failures that are not the download's own, a state guarded by a lock, and the way an
archive is downloaded, checked and unpacked into a staging folder."""

from __future__ import annotations

import threading
from pathlib import Path
from typing import Any, Callable

from . import fetch, unpack

SIGNATURE_MAX_BYTES = 4096
OFFLINE_TEXT = ("Offline mode is on, so ORVEN downloads nothing. Switch it off in "
                "Settings to install this.")


class SetupFailed(Exception):
    def __init__(self, message: str, retryable: bool) -> None:
        super().__init__(message)
        self.retryable = retryable


class Cancelled(Exception):
    pass


class State:
    """A status dictionary that threads update and routes copy."""

    def __init__(self, initial: dict[str, Any]) -> None:
        self._lock = threading.Lock()
        self._initial = dict(initial)
        self._data = dict(initial)

    def reset(self, **changes: Any) -> None:
        with self._lock:
            self._data = {**self._initial, **changes}

    def update(self, **changes: Any) -> None:
        with self._lock:
            self._data.update(changes)

    def get(self, key: str) -> Any:
        with self._lock:
            return self._data.get(key)

    def snapshot(self) -> dict[str, Any]:
        with self._lock:
            return {k: (dict(v) if isinstance(v, dict) else v) for k, v in self._data.items()}


def download_target(data_dir: Path, name: str, *, source: str | None, offline: bool,
                    no_source_text: str) -> tuple[str, Path]:
    """The source to download from and the archive path to download to, or the reason
    nothing can be downloaded here."""
    if offline:
        raise SetupFailed(OFFLINE_TEXT, retryable=False)
    if not source:
        raise SetupFailed(no_source_text, retryable=False)
    downloads = data_dir / "downloads"
    downloads.mkdir(parents=True, exist_ok=True)
    return source, downloads / name


def fetch_verified(source: str, dest: Path, *, what: str, release_key: str, max_bytes: int,
                   cancel: threading.Event, progress: fetch.Progress) -> None:
    """Fetches an archive and its signature and checks one against the other. A file
    that fails the check is removed, so it is never resumed or unpacked."""
    # The signature library loads only when a download needs it, not at start-up.
    from . import minisign

    sig_path = dest.with_name(dest.name + ".minisig")
    try:
        fetch.fetch(source, dest, what=what, progress=progress, cancel=cancel,
                    max_bytes=max_bytes)
        fetch.fetch(fetch.signature_source(source), sig_path, what=f"{what}'s signature",
                    progress=lambda _d, _t: None, cancel=cancel,
                    max_bytes=SIGNATURE_MAX_BYTES)
    except fetch.FetchCancelled as exc:
        raise Cancelled() from exc
    except fetch.FetchFailed as exc:
        raise SetupFailed(str(exc), exc.retryable) from exc
    try:
        key = minisign.public_key(release_key)
        minisign.verify(dest, sig_path.read_text(encoding="utf-8", errors="replace"), key)
    except (minisign.SignatureInvalid, OSError) as exc:
        fetch.remove(dest, sig_path)
        raise SetupFailed(f"The {what} failed its signature check, so it was not installed "
                          f"({exc})", retryable=False) from exc
    finally:
        fetch.remove(sig_path)


def unpack_staged(archive: Path, staging: Path, *, what: str, max_bytes: int,
                  cancel: threading.Event, verify: Callable[[Path], None]) -> None:
    """Unpacks a checked archive into `staging` and runs `verify` on what came out. A
    refused archive is removed with the staging folder; any other failure removes the
    staging folder and keeps the archive."""
    fetch.remove(staging)

    def check() -> None:
        if cancel.is_set():
            raise Cancelled()

    try:
        unpack.unpack(archive, staging, max_bytes=max_bytes, check=check)
        verify(staging)
    except unpack.UnsafeArchive as exc:
        fetch.remove(staging, archive)
        raise SetupFailed(f"The {what} was refused: {exc}", retryable=False) from exc
    except BaseException:
        fetch.remove(staging)
        raise

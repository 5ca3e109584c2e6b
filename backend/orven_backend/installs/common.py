"""What the engine setup and the analysis-components install share: the texts of
failures that are not the download's own, and a state guarded by a lock."""

from __future__ import annotations

import threading
from pathlib import Path
from typing import Any

from . import fetch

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

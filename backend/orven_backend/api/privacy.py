"""/system privacy facts: whether the data folder's disk is encrypted, and whether the
database itself can be."""

from __future__ import annotations

import importlib.util

from pydantic import BaseModel

from .. import disk_encryption
from ..deps import StoreDep, TermsAccepted
from ..errors import Conflict, ok
from ._routing import family_router

router = family_router(prefix="/system", tags=["system"])
work = family_router(prefix="/system", tags=["system"], dependencies=[TermsAccepted])


@router.get("/disk-encryption")
def disk(store: StoreDep):
    return ok(disk_encryption.detect(store.data_dir))


def _keyring_reason() -> str | None:
    if importlib.util.find_spec("secretstorage") is None:
        return "the login keyring cannot be reached: the secretstorage module is not installed"
    try:
        import secretstorage
        conn = secretstorage.dbus_init()
        try:
            collection = secretstorage.get_default_collection(conn)
            if collection.is_locked():
                return "the login keyring is locked"
        finally:
            conn.close()
    except Exception as exc:
        return f"the login keyring cannot be reached ({str(exc).splitlines()[0] or type(exc).__name__})"
    return None


def status(store) -> dict:
    if "httpfs" not in store.extensions_loaded:
        reason = ("DuckDB's signed httpfs extension, whose OpenSSL module writes encrypted "
                  "databases, is not loaded"
                  + (f" ({store.extension_errors['httpfs']})"
                     if "httpfs" in store.extension_errors else ""))
    else:
        reason = _keyring_reason() or ("switching the database file to an encrypted one is "
                                       "not part of this version")
    return {"available": False, "enabled": False, "reason": reason,
            "database_file": str(store.path)}


@router.get("/db-encryption")
def db_encryption(store: StoreDep):
    return ok(status(store))


class Toggle(BaseModel):
    enabled: bool


@work.post("/db-encryption")
def db_encryption_set(body: Toggle, store: StoreDep):
    found = status(store)
    raise Conflict(f"Database encryption is not available: {found['reason']}. "
                   f"The database file {found['database_file']} is unchanged.",
                   code="encryption_unavailable")


@work.post("/db-encryption/purge-plaintext")
def purge_plaintext(store: StoreDep):
    # While the database itself is plaintext, its backups and rollback copy are the
    # only other copies of the data: removing them would protect nothing.
    if not status(store)["enabled"]:
        raise Conflict("The database is not encrypted, so there are no plaintext copies "
                       "left over from encrypting it. Nothing was removed.",
                       code="not_encrypted")
    return ok({"removed": []})

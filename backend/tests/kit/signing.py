"""A minisign signer for tests: a key of the test's own, its public key file, and
signatures in minisign's format (the prehashed "ED" form the tool writes)."""

from __future__ import annotations

import base64
import hashlib
import io
import os
import tarfile
from typing import Any

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat


class Signer:
    def __init__(self) -> None:
        self.secret = Ed25519PrivateKey.generate()
        self.key_id = os.urandom(8)

    @property
    def public_key_file(self) -> str:
        raw = self.secret.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        return ("untrusted comment: minisign public key of a test\n"
                + base64.b64encode(b"Ed" + self.key_id + raw).decode() + "\n")

    def sign(self, data: bytes, trusted: str = "timestamp:0\tfile:test") -> str:
        signature = self.secret.sign(hashlib.blake2b(data, digest_size=64).digest())
        global_signature = self.secret.sign(signature + trusted.encode())
        return ("untrusted comment: signature from a test key\n"
                + base64.b64encode(b"ED" + self.key_id + signature).decode() + "\n"
                + f"trusted comment: {trusted}\n"
                + base64.b64encode(global_signature).decode() + "\n")


def publish_signed(files: Any, path: str, body: bytes, signer: Signer, *,
                   sign: bytes | None = None, **options: Any) -> str:
    """Serves `body` at `path` on the file server and a signature of `sign` (the body
    unless given) beside it; answers the archive's address."""
    url = files.serve(path, body, **options)
    files.serve(f"{path}.minisig", signer.sign(body if sign is None else sign).encode())
    return url


def tar_gz(files: dict[str, bytes | str], *, executable: tuple[str, ...] = (),
           links: dict[str, str] | None = None) -> bytes:
    """A gzipped tar of the given files (text or bytes), some executable, and links
    (name → target) when a test needs an archive no honest packer writes."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, content in files.items():
            data = content.encode() if isinstance(content, str) else content
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o755 if name in executable else 0o644
            tar.addfile(info, io.BytesIO(data))
        for name, target in (links or {}).items():
            info = tarfile.TarInfo(name)
            info.type = tarfile.SYMTYPE
            info.linkname = target
            tar.addfile(info)
    return out.getvalue()

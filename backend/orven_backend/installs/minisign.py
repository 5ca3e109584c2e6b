"""Checks a file against a minisign signature (Ed25519), in the standard minisign
file formats.

A public key file is a comment line and the base64 of "Ed", the 8-byte key id and the
32-byte key. A signature file is a comment line, the base64 of the algorithm ("ED":
the signature is over the BLAKE2b-512 hash of the file; "Ed": over the file itself),
the key id and the 64-byte signature, then "trusted comment: <text>" and the base64 of
a second signature over the first signature followed by that text. Both signatures
must hold and the key ids must match."""

from __future__ import annotations

import base64
import binascii
import hashlib
from dataclasses import dataclass
from pathlib import Path

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

TRUSTED_PREFIX = "trusted comment: "


class SignatureInvalid(Exception):
    """The file, the signature or the key is not what a signed release is."""


@dataclass(frozen=True)
class PublicKey:
    key_id: bytes
    key: Ed25519PublicKey


def _b64(text: str, what: str) -> bytes:
    try:
        return base64.b64decode(text.strip(), validate=True)
    except (binascii.Error, ValueError) as exc:
        raise SignatureInvalid(f"The {what} is not valid base64.") from exc


def _data_lines(text: str) -> list[str]:
    return [line.rstrip("\r") for line in text.splitlines()]


def public_key(text: str) -> PublicKey:
    """A key from the text of a public key file, or from its base64 line alone."""
    lines = [line for line in _data_lines(text)
             if line.strip() and not line.startswith("untrusted comment:")]
    if len(lines) != 1:
        raise SignatureInvalid("The release key is not a minisign public key.")
    raw = _b64(lines[0], "release key")
    if len(raw) != 42 or raw[:2] != b"Ed":
        raise SignatureInvalid("The release key is not a minisign Ed25519 public key.")
    return PublicKey(raw[2:10], Ed25519PublicKey.from_public_bytes(raw[10:]))


def verify(path: Path, signature_text: str, key: PublicKey) -> str:
    """Raises SignatureInvalid unless the file at `path` carries a good signature of
    `key`; answers the trusted comment."""
    lines = _data_lines(signature_text)
    if len(lines) < 4 or not lines[0].startswith("untrusted comment:") \
            or not lines[2].startswith(TRUSTED_PREFIX):
        raise SignatureInvalid("The signature file is not in minisign's format.")
    raw = _b64(lines[1], "signature")
    if len(raw) != 74 or raw[:2] not in (b"ED", b"Ed"):
        raise SignatureInvalid("The signature is not a minisign Ed25519 signature.")
    algorithm, key_id, signature = raw[:2], raw[2:10], raw[10:]
    if key_id != key.key_id:
        raise SignatureInvalid("The download was signed with a key other than ORVEN's release key.")
    if algorithm == b"ED":
        digest = hashlib.blake2b(digest_size=64)
        with open(path, "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                digest.update(chunk)
        message = digest.digest()
    else:
        message = path.read_bytes()
    trusted = lines[2][len(TRUSTED_PREFIX):]
    global_signature = _b64(lines[3], "trusted comment's signature")
    try:
        key.key.verify(signature, message)
        key.key.verify(global_signature, signature + trusted.encode())
    except InvalidSignature as exc:
        raise SignatureInvalid("The download does not match its signature.") from exc
    return trusted

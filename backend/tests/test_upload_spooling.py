"""Uploaded files written straight to their spool folder as the body arrives
(framework/uploads.py), checked against this FastAPI: it reads the form through the
request its route handler is given, hands the files over as they are and closes the
form when the request ends."""

from __future__ import annotations

import hashlib
import threading
from collections import deque
from types import SimpleNamespace
from typing import Annotated

import anyio
import pytest
from fastapi import FastAPI, File, Form, Request, UploadFile
from fastapi.testclient import TestClient

from orven_backend.framework.uploads import (
    WRITE_BYTES,
    SpooledUpload,
    SpoolingRequest,
    SpoolingRoute,
    Writer,
)
from orven_backend.ingest import spool

BOUNDARY = "b0undary-of-the-test"


def body(parts: list[tuple[str, str | None, bytes]]) -> bytes:
    """A multipart body of (field name, file name or None for a text field, content)."""
    out = b""
    for name, filename, content in parts:
        disposition = f'form-data; name="{name}"' + (f'; filename="{filename}"' if filename else "")
        out += f"--{BOUNDARY}\r\nContent-Disposition: {disposition}\r\n\r\n".encode() + content + b"\r\n"
    return out + f"--{BOUNDARY}--\r\n".encode()


def in_pieces(data: bytes, size: int):
    for i in range(0, len(data), size):
        yield data[i:i + size]


@pytest.fixture
def spooling_app(tmp_path):
    class Route(SpoolingRoute):
        @staticmethod
        def writer_opener(request: Request):
            def open_writer(name: str) -> Writer:
                return spool.SpoolWriter(tmp_path, name)
            return open_writer

    api = FastAPI()
    api.router.route_class = Route
    seen: dict = {}

    @api.post("/take")
    def take(file: Annotated[UploadFile, File()], note: Annotated[str, Form()],
             setup: Annotated[UploadFile | None, File()] = None,
             keep: Annotated[str, Form()] = "yes"):
        assert isinstance(file, SpooledUpload)
        files = [file] + ([setup] if setup is not None else [])
        seen["read"] = [f.file.read() for f in files]
        if keep == "yes":
            seen["kept"] = [f.claim() for f in files]
        return {"note": note, "names": [f.filename for f in files]}

    return api, seen


def in_pieces_of(app, size: int):
    """The app, given its request body in pieces of `size` bytes: the test client hands
    it over whole."""
    async def piecewise(scope, receive, send):
        pending: deque[dict] = deque()

        async def next_piece():
            if not pending:
                message = await receive()
                if message["type"] != "http.request":
                    return message
                data = message.get("body", b"")
                pending.extend({"type": "http.request", "body": data[i:i + size],
                                "more_body": True} for i in range(0, len(data), size))
                if not pending:
                    pending.append({"type": "http.request", "body": b""})
                pending[-1]["more_body"] = message.get("more_body", False)
            return pending.popleft()

        await app(scope, next_piece if scope["type"] == "http" else receive, send)
    return piecewise


# Every four bytes differ, so a block written out of order shows.
NUMBERED = b"".join(i.to_bytes(4, "big") for i in range((WRITE_BYTES * 2 + 1000) // 4))
# Lines ended by a line feed alone, with carriage returns only where something almost
# a boundary begins: pieces with none pass the parser by, unless one goes on something
# it holds back.
NEAR_MISSES = (b"1,2\n" * 300 + b"\r\n--" + BOUNDARY[:11].encode() + b"\n") * 20


# One piece holds the whole body; 7-byte pieces cut every boundary and header; pieces
# just over a write put a part's end and the next part's start in one piece.
@pytest.mark.parametrize("piece,big", [(1 << 30, NUMBERED), (7, b"a,b\r\n1,2\r\n" * 50),
                                       (WRITE_BYTES + 3, NUMBERED), (5, NEAR_MISSES),
                                       (4099, NEAR_MISSES)])
def test_files_arrive_whole_hashed_and_in_their_spool_folders(spooling_app, tmp_path, piece,
                                                              big):
    api, seen = spooling_app
    setup = b"--not a boundary--\r\n\r\n" * 3
    data = body([("note", None, "é text".encode()), ("file", "data.csv", big),
                 ("setup", "setup.sps", setup)])
    with TestClient(in_pieces_of(api, piece)) as client:
        reply = client.post("/take", content=data,
                            headers={"Content-Type": f"multipart/form-data; boundary={BOUNDARY}"})
    assert reply.status_code == 200, reply.text
    assert reply.json() == {"note": "é text", "names": ["data.csv", "setup.sps"]}
    assert seen["read"] == [big, setup]
    for kept, content, name in zip(seen["kept"], [big, setup], ["data.csv", "setup.sps"],
                                   strict=True):
        assert kept.name == name and kept.size == len(content)
        assert kept.sha256 == hashlib.sha256(content).hexdigest()
        assert kept.path.read_bytes() == content
        assert kept.path.parent.parent == spool.uploads_root(tmp_path)


def test_a_write_that_fails_ends_the_upload_and_leaves_nothing_behind(tmp_path):
    writes = []

    class FullDisk(spool.SpoolWriter):
        def write(self, data: bytes | memoryview) -> None:
            writes.append(len(data))
            if len(writes) == 2:
                raise OSError(28, "No space left on device")
            super().write(data)

    # The body arrives in pieces, as from the network: several blocks are written.
    pieces = list(in_pieces(body([("file", "data.csv", b"1,2\r\n" * WRITE_BYTES)]), 1 << 16))

    async def receive():
        if pieces:
            return {"type": "http.request", "body": pieces.pop(0), "more_body": bool(pieces)}
        return {"type": "http.disconnect"}

    scope = {"type": "http", "method": "POST", "headers": [
        (b"content-type", f"multipart/form-data; boundary={BOUNDARY}".encode())]}
    request = SpoolingRequest(Request(scope, receive), lambda name: FullDisk(tmp_path, name))

    async def read() -> None:
        with pytest.raises(OSError, match="No space left"):
            await request.form()

    anyio.run(read)
    # Nothing is written after the write that failed, and nothing written stays.
    assert len(writes) == 2
    root = spool.uploads_root(tmp_path)
    assert not root.exists() or list(root.iterdir()) == []


@pytest.mark.parametrize("case", ["unclaimed", "refused", "broken"])
def test_a_file_no_route_takes_leaves_nothing_behind(spooling_app, tmp_path, case):
    api, _ = spooling_app
    parts = [("file", "data.csv", b"1,2\r\n" * 1000)]
    if case == "unclaimed":
        parts.append(("keep", None, b"no"))
    if case != "refused":
        parts.append(("note", None, b"x"))     # "refused" lacks a field the route needs
    data = body(parts)
    if case == "broken":
        data = data[: len(data) // 2]           # the body ends inside the file part
    with TestClient(api) as client:
        reply = client.post("/take", content=in_pieces(data, 1000),
                            headers={"Content-Type": f"multipart/form-data; boundary={BOUNDARY}"})
    assert reply.status_code == {"unclaimed": 200, "refused": 422, "broken": 422}[case], reply.text
    root = spool.uploads_root(tmp_path)
    assert not root.exists() or list(root.iterdir()) == []



@pytest.mark.parametrize("filename", ["..", "a/.."])
def test_an_upload_whose_name_is_refused_leaves_nothing_behind(client, ready_project, store,
                                                                filename):
    reply = client.post("/janitor/upload", files={"file": (filename, b"a,b\n1,2\n")})
    assert reply.status_code == 422 and reply.json()["error_code"] == "file_required", reply.text
    root = spool.uploads_root(store.data_dir)
    assert not root.exists() or list(root.iterdir()) == []


def test_the_writes_never_wait_for_the_hash_which_is_of_the_bytes_written(tmp_path, monkeypatch):
    """A large upload is received at the pace of its writes: the hash follows on its own
    thread, and is what the file holds once it has caught up."""
    held = threading.Event()
    sha256 = hashlib.sha256

    class SlowHash:
        def __init__(self) -> None:
            self.real = sha256()

        def update(self, data: bytes) -> None:
            held.wait(10)
            self.real.update(data)

        def hexdigest(self) -> str:
            return self.real.hexdigest()

    monkeypatch.setattr(spool, "hashlib", SimpleNamespace(sha256=SlowHash))
    blocks = [bytes([i]) * (WRITE_BYTES // 4) for i in range(6)]
    writer = spool.SpoolWriter(tmp_path, "data.csv")
    received = threading.Thread(target=lambda: [writer.write(b) for b in blocks])
    received.start()
    received.join(5)
    assert not received.is_alive()
    kept = writer.finish()
    assert kept.size == sum(map(len, blocks))
    held.set()
    assert kept.sha256 == sha256(b"".join(blocks)).hexdigest()

    # A discarded upload's hashing ends with it; nothing is left.
    held.clear()
    gone = spool.SpoolWriter(tmp_path, "gone.csv")
    gone.write(blocks[0])
    gone.discard()
    held.set()
    assert not gone.path.parent.exists()

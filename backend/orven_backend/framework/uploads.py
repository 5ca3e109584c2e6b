"""Multipart uploads written once, straight to where the backend keeps them.

The framework's own form parsing writes each uploaded file to a temporary file
outside the data folder, a threadpool hop for every network chunk, and the route
then copies it where it is kept, hashing it: on a 1.5 GB file, two full writes and
some 20,000 hops. A route class made from `SpoolingRoute` reads a multipart body
itself instead: each file part goes to a writer the route class gives
(`open_writer`), a few megabytes per hop to a thread, as it arrives; text fields stay text.
The endpoint receives the file as a `SpooledUpload`, takes what the writer made with
`claim()`, and a file no endpoint claimed is discarded with the request, as the
framework's temporary files are.

What this relies on, beyond FastAPI's public API (its documented custom route
class): that FastAPI reads a form body by calling `request.form(max_files=...,
max_fields=..., max_part_size=...)` on the request its route handler was given,
passes the `UploadFile`s of that form to the endpoint as they are, and closes the
form when the request ends. tests/test_upload_spooling.py checks these against this
FastAPI.
"""

from __future__ import annotations

import asyncio
import contextlib
from pathlib import Path
from typing import Any, Callable, Coroutine, Protocol

import anyio
from fastapi import Request, Response
from fastapi.routing import APIRoute
from python_multipart.exceptions import FormParserError
from python_multipart.multipart import MultipartParser, MultipartState, parse_options_header
from starlette.datastructures import FormData, Headers, UploadFile
from starlette.formparsers import MultiPartException

# File data gathered before it goes to the writer's thread: few thread hops, little
# memory held.
WRITE_BYTES = 4 << 20


class Writer(Protocol):
    """Where one uploaded file goes: `write` is called off the event loop, in order,
    with the file's bytes (or views of them) a piece at a time; `finish` answers the
    record the endpoint claims; `discard` removes what was written, finished or not."""

    path: Path

    def write(self, data: bytes | memoryview) -> None: ...

    def finish(self) -> Any: ...

    def discard(self) -> None: ...


class SpooledUpload(UploadFile):
    """An uploaded file its writer has finished, open for reading."""

    def __init__(self, writer: Writer, record: Any, headers: Headers,
                 filename: str, size: int) -> None:
        super().__init__(open(writer.path, "rb"), size=size, filename=filename,
                         headers=headers)
        self._writer = writer
        self._record = record
        self._claimed = False

    def claim(self) -> Any:
        """The writer's record; what it wrote is the caller's to remove from now on."""
        self._claimed = True
        return self._record

    async def close(self) -> None:
        await super().close()
        if not self._claimed:
            await anyio.to_thread.run_sync(self._writer.discard)


class _Block:
    """Pieces of a file part's bytes, handed to the writer's thread together."""

    def __init__(self) -> None:
        self.pieces: list[memoryview] = []
        self.size = 0

    def add(self, piece: memoryview) -> None:
        self.pieces.append(piece)
        self.size += len(piece)

    def write_to(self, writer: Writer) -> None:
        # Piece by piece: joined first, every byte of an upload would be copied once
        # more on the writer's thread, which sets the pace of a large upload's receive
        # once the event loop's thread no longer does.
        for piece in self.pieces:
            writer.write(piece)


class _Part:
    def __init__(self) -> None:
        self.headers: list[tuple[bytes, bytes]] = []
        self.disposition = b""
        self.name = ""
        self.filename = ""
        self.data = bytearray()
        self.writer: Writer | None = None
        self.size = 0
        self.ended = False


class SpoolingRequest(Request):
    """A request whose multipart form is read here, each file given to a writer
    from `open_writer(filename)`."""

    def __init__(self, request: Request, open_writer: Callable[[str], Writer]) -> None:
        super().__init__(request.scope, request.receive)
        self._open_writer = open_writer

    def form(self, *, max_files: int | float = 1000, max_fields: int | float = 1000,
             max_part_size: int = 1024 * 1024) -> Any:
        content_type, _ = parse_options_header(self.headers.get("Content-Type"))
        if content_type != b"multipart/form-data" or self._form is not None:
            return super().form(max_files=max_files, max_fields=max_fields,
                                max_part_size=max_part_size)
        return self._spooled_form(max_files, max_fields, max_part_size)

    async def _spooled_form(self, max_files: int | float, max_fields: int | float,
                            max_part_size: int) -> FormData:
        _, params = parse_options_header(self.headers["Content-Type"])
        boundary = params.get(b"boundary")
        if not boundary:
            raise MultiPartException("Missing boundary in multipart.")
        parts: list[_Part] = []
        header = {"name": b"", "value": b""}
        counts = {"files": 0, "fields": 0}
        # A file part's bytes not yet handed to its writer: pieces of the request's
        # chunks, which are not copied on the event loop; the writer's thread joins
        # them into one block.
        pending: dict[int, _Block] = {}
        # The write each file part has running: a part's blocks are written one at a
        # time and in order, each while the request's next bytes are read and parsed.
        writing: dict[int, asyncio.Future[None]] = {}

        def on_part_begin() -> None:
            parts.append(_Part())

        def on_part_data(data: bytes, start: int, end: int) -> None:
            part = parts[-1]
            if part.writer is None:
                if len(part.data) + end - start > max_part_size:
                    raise MultiPartException(
                        f"Part exceeded maximum size of {int(max_part_size / 1024)}KB.")
                part.data += data[start:end]
            else:
                block = pending.setdefault(len(parts) - 1, _Block())
                # A chunk that could change later is copied; bytes are kept as they are.
                block.add(memoryview(data if isinstance(data, bytes) else bytes(data))[start:end])
                part.size += end - start

        def on_header_field(data: bytes, start: int, end: int) -> None:
            header["name"] += data[start:end]

        def on_header_value(data: bytes, start: int, end: int) -> None:
            header["value"] += data[start:end]

        def on_header_end() -> None:
            part = parts[-1]
            name = header["name"].lower()
            if name == b"content-disposition":
                part.disposition = header["value"]
            part.headers.append((name, header["value"]))
            header["name"], header["value"] = b"", b""

        def on_headers_finished() -> None:
            part = parts[-1]
            _, options = parse_options_header(part.disposition)
            if b"name" not in options:
                raise MultiPartException(
                    'The Content-Disposition header field "name" must be provided.')
            part.name = options[b"name"].decode("utf-8", "replace")
            if b"filename" in options:
                counts["files"] += 1
                if counts["files"] > max_files:
                    raise MultiPartException(
                        f"Too many files. Maximum number of files is {max_files}.")
                part.filename = options[b"filename"].decode("utf-8", "replace")
                part.writer = self._open_writer(part.filename)
            else:
                counts["fields"] += 1
                if counts["fields"] > max_fields:
                    raise MultiPartException(
                        f"Too many fields. Maximum number of fields is {max_fields}.")

        def on_part_end() -> None:
            parts[-1].ended = True

        async def written(index: int) -> None:
            """Waits for the part's running write, if any; raises what it raised. A
            request cancelled meanwhile leaves the write running, and waited for."""
            running = writing.get(index)
            if running is None:
                return
            await asyncio.wait([running])
            del writing[index]
            running.result()

        async def flush(at_least: int) -> None:
            for index in sorted(pending):
                block = pending[index]
                if block.size >= at_least or parts[index].ended:
                    writer = parts[index].writer
                    assert writer is not None
                    del pending[index]   # the block is the writer's now
                    await written(index)
                    writing[index] = asyncio.get_running_loop().run_in_executor(
                        None, block.write_to, writer)

        parser = MultipartParser(boundary, {
            "on_part_begin": on_part_begin, "on_part_data": on_part_data,
            "on_part_end": on_part_end, "on_header_field": on_header_field,
            "on_header_value": on_header_value, "on_header_end": on_header_end,
            "on_headers_finished": on_headers_finished})
        uploads: list[SpooledUpload] = []
        try:
            async for chunk in self.stream():
                if _inside_part(parser, chunk):
                    on_part_data(chunk, 0, len(chunk))
                else:
                    parser.write(chunk)
                await flush(WRITE_BYTES)
            parser.finalize()
            await flush(0)
            for index in list(writing):
                await written(index)
            form: list[tuple[str, str | UploadFile]] = []
            for part in parts:
                if not part.ended:
                    # A body that stopped inside a part: the part is not in the form
                    # (its writer is discarded below), as the framework leaves it out.
                    continue
                if part.writer is None:
                    form.append((part.name, part.data.decode("utf-8", "replace")))
                    continue
                record = await anyio.to_thread.run_sync(part.writer.finish)
                upload = SpooledUpload(part.writer, record, Headers(raw=part.headers),
                                       part.filename, part.size)
                uploads.append(upload)
                form.append((part.name, upload))
        except BaseException as exc:
            # A request cancelled (its client gone) still removes what it wrote.
            with anyio.CancelScope(shield=True):
                # No write may still be running when its file is removed.
                for index in list(writing):
                    with contextlib.suppress(Exception):
                        await written(index)
                for upload in uploads:
                    await upload.close()
                for part in parts:
                    if part.writer is not None:
                        await anyio.to_thread.run_sync(part.writer.discard)
            if isinstance(exc, FormParserError):
                raise MultiPartException("Invalid multipart data.") from exc
            raise
        for part in parts:
            if part.writer is not None and not part.ended:
                await anyio.to_thread.run_sync(part.writer.discard)
        self._form = FormData(form)
        return self._form


def _inside_part(parser: MultipartParser, chunk: bytes) -> bool:
    """Whether the whole chunk is data of the part being read: the parser is inside a
    part's data with nothing held back, and the chunk has no carriage return, with
    which every boundary begins. The parser's own search for the boundary costs the
    event loop's thread about a millisecond a megabyte; the search for the carriage
    return, a small fraction of that. What the parser would do with such a chunk is
    just this: hand it all to the part and wait for more."""
    return (parser.state == MultipartState.PART_DATA and parser.index == 0
            and parser.flags == 0 and parser.marks.get("part_data") == 0
            and b"\r" not in chunk)


class SpoolingRoute(APIRoute):
    """A route whose uploaded files go to `open_writer`'s writers as they arrive. A
    subclass names where: `writer_opener(request)` answers the opener, or None to
    leave the form to the framework."""

    @staticmethod
    def writer_opener(request: Request) -> Callable[[str], Writer] | None:
        return None

    def get_route_handler(self) -> Callable[[Request], Coroutine[Any, Any, Response]]:
        handler = super().get_route_handler()
        opener = self.writer_opener

        async def spooling(request: Request) -> Response:
            open_writer = opener(request)
            if open_writer is None:
                return await handler(request)
            return await handler(SpoolingRequest(request, open_writer))

        return spooling

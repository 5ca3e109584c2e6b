"""Plain text of any encoding, made into UTF-8 for DuckDB.

DuckDB reads UTF-8 only. A text file is looked at in three steps:

1. Its first bytes (decompressed for .gz) must be text: a file that starts like a
   known binary format, holds NUL bytes outside UTF-16/UTF-32, or that no text
   encoding explains is not a text file, and the reader says so (`NotThisFormat`).
2. The encoding: a byte-order mark decides; else a head that is valid UTF-8 is UTF-8;
   else charset-normalizer names the encoding from a head sample. A user's choice
   overrides all of this.
3. UTF-8 is read where it lies (DuckDB skips a UTF-8 byte-order mark and opens gzip
   itself). Any other encoding is decoded by a streaming codec into a UTF-8 spool file
   in the data folder's staging area, a megabyte at a time; bytes the encoding cannot
   decode become U+FFFD and are counted. The spool folder goes with `Spool.close`.
"""

from __future__ import annotations

import codecs
import gzip
import shutil
import tempfile
import threading
import uuid
import zlib
from dataclasses import dataclass, field
from pathlib import Path
from typing import IO, Any, Callable, cast

from ..core.errors import Invalid
from .formats import NotThisFormat
from .reading import too_large
from .staging import staging_root

DETECT_BYTES = 1 << 20          # what charset-normalizer and the binary check look at
HEAD_BYTES = 8 << 20            # what a preview reads: the page sends no more of a text file
CHUNK = 1 << 20

# Encodings the import wizard offers, with their labels (the codec name is the key).
LABELS = {
    "utf8": "UTF-8", "latin1": "Latin-1 (ISO-8859-1)", "cp1252": "Windows-1252",
    "cp950": "Traditional Chinese (Big5)", "big5hkscs": "Traditional Chinese, Hong Kong",
    "gb18030": "Simplified Chinese (GB18030)", "cp932": "Japanese (Shift-JIS)",
    "cp949": "Korean (EUC-KR)", "cp1256": "Arabic (Windows-1256)",
    "utf16": "UTF-16", "utf32": "UTF-32",
}

# Detected names folded onto the wizard's: a superset codec decodes everything its
# subset does, so Shift-JIS text is read as cp932, GBK as GB18030 and so on.
_FOLD = {
    "utf-8": "utf8", "utf_8": "utf8", "ascii": "utf8", "iso8859-1": "latin1", "latin-1": "latin1",
    "shift_jis": "cp932", "big5": "cp950", "euc_kr": "cp949", "gb2312": "gb18030",
    "gbk": "gb18030", "utf-16": "utf16", "utf-32": "utf32", "windows-1252": "cp1252",
}

_MAGIC = [
    (b"PK\x03\x04", "it is a zip archive or an Excel workbook"),
    (b"%PDF", "it is a PDF document"),
    (b"\xd0\xcf\x11\xe0", "it is an old Office document"),
    (b"SQLite format 3\x00", "it is an SQLite database"),
    (b"PAR1", "it is a Parquet file"),
    (b"\x89PNG", "it is a PNG image"),
    (b"\xff\xd8\xff", "it is a JPEG image"),
    (b"\x1f\x8b", "it is compressed"),
    (b"$FL2", "it is an SPSS data file"),
    (b"$FL3", "it is an SPSS data file"),
]


def canonical(name: str) -> str:
    """The wizard's name for a codec; raises ValueError for anything not a text codec."""
    try:
        info = codecs.lookup(name)
    except LookupError as exc:
        raise ValueError(name) from exc
    if not getattr(info, "_is_text_encoding", True):
        raise ValueError(name)
    folded = _FOLD.get(info.name, info.name)
    if folded in ("utf-16-le", "utf-16-be"):
        return "utf16"
    return folded


def chosen(encoding: str | None) -> str | None:
    """The user's encoding as a codec name; None for automatic detection."""
    if not encoding or encoding.strip().lower() in ("auto", "auto-detect"):
        return None
    try:
        return canonical(encoding.strip())
    except ValueError:
        raise Invalid(f"ORVEN does not know the text encoding {encoding!r}.",
                      code="invalid_encoding") from None


def label(encoding: str) -> str:
    return LABELS.get(encoding, encoding)


def _opener(path: Path, gz: bool) -> IO[bytes]:
    if gz:
        return cast(IO[bytes], gzip.open(path, "rb"))
    return open(path, "rb")


def read_head(path: Path, gz: bool, size: int, format_name: str) -> tuple[bytes, bool]:
    """The first `size` bytes of the (decompressed) text and whether that is all of it."""
    try:
        with _opener(path, gz) as raw:
            head = raw.read(size)
            complete = not raw.read(1)
    except (gzip.BadGzipFile, EOFError, zlib.error) as exc:
        raise NotThisFormat(format_name, path, "it is not gzip-compressed text") from exc
    except OSError as exc:
        raise NotThisFormat(format_name, path, f"it could not be read: {exc.strerror or exc}") from exc
    return head, complete


def _bom(head: bytes) -> str | None:
    if head.startswith(codecs.BOM_UTF8):
        return "utf8"
    if head.startswith(codecs.BOM_UTF32_LE) or head.startswith(codecs.BOM_UTF32_BE):
        return "utf32"
    if head.startswith(codecs.BOM_UTF16_LE) or head.startswith(codecs.BOM_UTF16_BE):
        return "utf16"
    return None


def _is_utf8(head: bytes, complete: bool) -> bool:
    try:
        head.decode("utf-8")
        return True
    except UnicodeDecodeError as exc:
        # A multi-byte character cut by the end of the sample is no evidence against.
        return not complete and exc.start >= len(head) - 3 and exc.reason == "unexpected end of data"


def detect(head: bytes, complete: bool, path: Path, format_name: str) -> str:
    """The encoding of a text head, or NotThisFormat when it is no text at all."""
    bom = _bom(head)
    if bom is None:
        for magic, why in _MAGIC:
            if head.startswith(magic):
                raise NotThisFormat(format_name, path, why)
    if bom is not None:
        return bom
    sample = head[:DETECT_BYTES]
    sample_complete = complete and len(head) <= DETECT_BYTES
    if b"\x00" not in sample and _is_utf8(sample, sample_complete):
        return "utf8"
    # loads the encoding detector only for a text that is not UTF-8
    import charset_normalizer
    best = charset_normalizer.from_bytes(sample).best()
    if best is None:
        raise NotThisFormat(format_name, path, "it holds binary data, not text")
    encoding = _prefer_cp1252(canonical(best.encoding), sample)
    if b"\x00" in sample and encoding not in ("utf16", "utf32"):
        raise NotThisFormat(format_name, path, "it holds binary data, not text")
    text = str(best)
    controls = sum(1 for ch in text if ord(ch) < 32 and ch not in "\t\r\n\f")
    if controls > max(2, len(text) // 100):
        raise NotThisFormat(format_name, path, "it holds binary data, not text")
    return encoding


# Single-byte encodings of Latin script. On a short sample their guesses differ only
# in a few letters; Windows-1252, by far the commonest of them in exported tables, is
# taken whenever it decodes the sample.
_LATIN_SINGLE = {"latin1", "cp1250", "cp1252", "cp1257", "cp850", "cp437", "mac-roman", "mac_roman",
                 "iso8859-2", "iso8859-15", "iso8859-9", "cp1254", "iso8859-13", "iso8859-4"}


def _prefer_cp1252(encoding: str, sample: bytes) -> str:
    if encoding not in _LATIN_SINGLE or encoding == "cp1252":
        return encoding
    try:
        sample.decode("cp1252")
    except UnicodeDecodeError:
        return encoding
    return "cp1252"


def _codec(encoding: str) -> str:
    return {"utf16": "utf-16", "utf32": "utf-32", "utf8": "utf-8-sig"}.get(encoding, encoding)


# Bytes a codec cannot decode become U+FFFD; the handler counts them for the notice.
_counter = threading.local()


def _replace_and_count(exc: UnicodeError) -> tuple[str, int]:
    if not isinstance(exc, UnicodeDecodeError):
        raise exc
    _counter.value = getattr(_counter, "value", 0) + 1
    return "\ufffd", exc.end


codecs.register_error("orven-count-replace", _replace_and_count)


@dataclass
class Spool:
    """Where a reader's temporary files go; removed whole by `close`."""
    folder: Path
    files: list[Path] = field(default_factory=list)

    @classmethod
    def make(cls, data_dir: Path | None, beside: Path, scratch: Path | None = None) -> Spool:
        if scratch is not None or data_dir is not None:
            root = scratch or staging_root(cast(Path, data_dir))
            root.mkdir(parents=True, exist_ok=True, mode=0o700)
            folder = root / f"spool-{uuid.uuid4().hex}"
            folder.mkdir(mode=0o700)
        else:
            folder = Path(tempfile.mkdtemp(prefix="orven-spool-"))
        return cls(folder)

    def path(self, name: str) -> Path:
        target = self.folder / name
        self.files.append(target)
        return target

    def close(self) -> None:
        shutil.rmtree(self.folder, ignore_errors=True)


# Room left on the disk once the rows of a compressed file are stored.
DISK_MARGIN = 256 << 20


def _fits_disk(path: Path, folder: Path, check: Callable[[], None] | None) -> None:
    """Refuses a compressed text that unpacks to more than the free disk: its rows are
    stored, and a few megabytes can unpack to terabytes. Counted by unpacking it once,
    stopping as soon as the count passes the room there is."""
    # loads the gzip reader when a compressed text is first read
    from isal import igzip

    room = shutil.disk_usage(folder).free - DISK_MARGIN
    total = 0
    with igzip.open(path, "rb") as unpacked:
        while block := unpacked.read(8 * CHUNK):
            total += len(block)
            if total > room:
                raise too_large(path, max(0, room))
            if check is not None:
                check()


def decode_head(head: bytes, complete: bool, encoding: str) -> str:
    """The head as text, cut after its last line break when more of the file follows
    (a character cut by the end of the head is left out, not counted as unreadable)."""
    _counter.value = 0
    decoder = codecs.getincrementaldecoder(_codec(encoding))(errors="orven-count-replace")
    text = decoder.decode(head, final=complete)
    if not complete:
        text = text[: _last_whole_line(text)]
    return text


def _last_whole_line(text: str) -> int:
    """Where the head ends after its last whole line: after a line break outside double
    quotes, so a quoted value spanning lines is not cut in two (up to 1,000 breaks back)."""
    quotes_after = 0
    end = len(text)
    total = text.count('"')
    for _ in range(1000):
        cut = max(text.rfind("\n", 0, end), text.rfind("\r", 0, end))
        if cut < 0:
            break
        quotes_after += text.count('"', cut + 1, end)
        if (total - quotes_after) % 2 == 0:
            return cut + 1
        end = cut
    cut = max(text.rfind("\n"), text.rfind("\r"))
    return cut + 1 if cut >= 0 else len(text)


def transcode(path: Path, gz: bool, encoding: str, target: Path,
              check: Callable[[], None] | None = None) -> int:
    """Decodes the whole file into UTF-8 at `target`, a chunk at a time; returns how
    many undecodable byte sequences became U+FFFD."""
    _counter.value = 0
    decoder = codecs.getincrementaldecoder(_codec(encoding))(errors="orven-count-replace")
    with _opener(path, gz) as src, open(target, "w", encoding="utf-8", newline="") as out:
        while True:
            if check is not None:
                check()
            chunk = src.read(CHUNK)
            if not chunk:
                out.write(decoder.decode(b"", final=True))
                break
            out.write(decoder.decode(chunk))
    return int(getattr(_counter, "value", 0))


def replaced_count() -> int:
    return int(getattr(_counter, "value", 0))


@dataclass
class Prepared:
    """A text as UTF-8 DuckDB can read, and what it took to get there."""
    path: Path                    # the UTF-8 text
    encoding: str                 # what it was read as
    complete: bool                # the whole file, not a head of it
    spool: Spool | None
    replaced: int = 0             # undecodable byte sequences shown as U+FFFD
    compressed: bool = False      # `path` is still gzip-compressed (DuckDB opens it)

    @property
    def compression(self) -> str:
        return "gzip" if self.compressed else "none"

    def lines(self, count: int) -> list[str]:
        """The first lines of the text."""
        out: list[str] = []
        raw = gzip.open(self.path, "rt", encoding="utf-8-sig", errors="replace", newline="") \
            if self.compressed else open(self.path, encoding="utf-8-sig", errors="replace", newline="")
        with raw as fh:
            for line in fh:
                out.append(line)
                if len(out) >= count:
                    break
        return out

    def close(self) -> None:
        if self.spool is not None:
            self.spool.close()

    def notices(self) -> list[dict[str, Any]]:
        out: list[dict[str, Any]] = []
        if self.encoding != "utf8":
            out.append({"kind": "encoding_notice", "encoding": self.encoding,
                        "message": f"Read as {label(self.encoding)} (not UTF-8)."})
        if self.replaced:
            out.append({"kind": "undecodable_bytes", "count": self.replaced,
                        "message": f"{self.replaced:,} character(s) could not be read as "
                                   f"{label(self.encoding)} and show as \ufffd."})
        return out


def prepare(path: Path, format_name: str, *, gz: bool, head_only: bool, chosen: str | None,
            partial: bool, data_dir: Path | None, check: Callable[[], None] | None = None,
            scratch: Path | None = None) -> Prepared:
    """The file itself when it is UTF-8 (for a head, only when it is small and plain),
    else a spool file holding the decoded head or the whole decoded text."""
    head, complete = read_head(path, gz, HEAD_BYTES, format_name)
    detected = detect(head, complete, path, format_name)
    encoding = chosen or detected
    whole = complete and not partial
    if gz and not complete and not head_only:
        _fits_disk(path, scratch or data_dir or path.parent, check)
    if encoding == "utf8" and (not head_only or (complete and not gz)):
        return Prepared(path, encoding, whole, None, compressed=gz)
    spool = Spool.make(data_dir, path, scratch)
    try:
        target = spool.path("text.csv")
        if head_only:
            text = decode_head(head, complete, encoding)
            replaced = replaced_count()
            target.write_text(text, encoding="utf-8", newline="")
        else:
            replaced = transcode(path, gz, encoding, target, check)
    except BaseException:
        spool.close()
        raise
    return Prepared(target, encoding, whole, spool, replaced)

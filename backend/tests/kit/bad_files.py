"""Small crafted files that break a reader, built here byte by byte: workbooks whose
cells or strings unpack to far more than the file, a CSV wider than any table, and a
plain large workbook that takes its reader a few seconds (for reads that must be
seen running)."""

from __future__ import annotations

import functools
import io
import zipfile
from typing import Iterable, Iterator

_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
_PKG = "http://schemas.openxmlformats.org/package/2006"
_OFFICE = "application/vnd.openxmlformats-officedocument.spreadsheetml"


def _workbook(sheet_parts: Iterable[bytes], shared: Iterable[bytes] | None = None,
              level: int = 6) -> bytes:
    """An xlsx of one sheet named Data whose worksheet part (and shared-strings part,
    when given) is written from the pieces, deflated as they come."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=level) as z:
        strings = (f'<Override PartName="/xl/sharedStrings.xml" ContentType="{_OFFICE}.'
                   'sharedStrings+xml"/>') if shared is not None else ""
        z.writestr("[Content_Types].xml",
                   f'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="{_PKG}/content-types">'
                   f'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
                   'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
                   f'<Override PartName="/xl/workbook.xml" ContentType="{_OFFICE}.sheet.main+xml"/>'
                   f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{_OFFICE}.'
                   f'worksheet+xml"/>{strings}</Types>')
        z.writestr("_rels/.rels",
                   f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{_PKG}/'
                   f'relationships"><Relationship Id="rId1" Type="{_REL}/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml",
                   f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{_MAIN}" '
                   f'xmlns:r="{_REL}"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>'
                   "</sheets></workbook>")
        more = (f'<Relationship Id="rId2" Type="{_REL}/sharedStrings" Target="sharedStrings.xml"/>'
                if shared is not None else "")
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{_PKG}/'
                   f'relationships"><Relationship Id="rId1" Type="{_REL}/worksheet" '
                   f'Target="worksheets/sheet1.xml"/>{more}</Relationships>')
        with z.open("xl/worksheets/sheet1.xml", "w") as part:
            for piece in sheet_parts:
                part.write(piece)
        if shared is not None:
            with z.open("xl/sharedStrings.xml", "w") as part:
                for piece in shared:
                    part.write(piece)
    return out.getvalue()


def _sheet(rows: Iterable[bytes], dimension: str | None = None) -> Iterator[bytes]:
    yield (f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{_MAIN}">'.encode())
    if dimension is not None:
        yield f'<dimension ref="{dimension}"/>'.encode()
    yield b"<sheetData>"
    yield from rows
    yield b"</sheetData></worksheet>"


def far_cell_xlsx(dimension: str | None = None) -> bytes:
    """Two cells, A1 and XFD1048576: a reader that holds the sheet's whole extent asks
    for half a terabyte. Without `dimension` the file does not say how far it spans."""
    return _workbook(_sheet([b'<row r="1"><c r="A1"><v>1</v></c></row>',
                             b'<row r="1048576"><c r="XFD1048576"><v>2</v></c></row>'],
                            dimension))


def shared_string_xlsx(megabytes: int) -> bytes:
    """One cell holding one shared string of `megabytes` MiB of the same letter: a few
    hundred KiB on disk."""
    block = b"a" * (1 << 20)

    def shared() -> Iterator[bytes]:
        yield (f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{_MAIN}" count="1" '
               'uniqueCount="1"><si><t>').encode()
        for _ in range(megabytes):
            yield block
        yield b"</t></si></sst>"
    return _workbook(_sheet([b'<row r="1"><c r="A1" t="s"><v>0</v></c></row>']), shared(), level=9)


def cell_xml_xlsx(rows: int, columns: int = 50) -> bytes:
    """`rows` x `columns` cells of the same number: small deflated, vast unpacked."""
    def cells() -> Iterator[bytes]:
        row = b"<row>" + b"<c><v>7</v></c>" * columns + b"</row>"
        for _ in range(rows // 1000):
            yield row * 1000
    return _workbook(_sheet(cells()), level=9)


@functools.lru_cache(maxsize=2)
def large_xlsx(rows: int) -> bytes:
    """A plain workbook of a header and `rows` rows of six columns (numbers, text and
    booleans), as a large real one looks."""
    def lines() -> Iterator[bytes]:
        names = ["id", "amount", "code", "category", "share", "flag"]
        yield ('<row r="1">' + "".join(f'<c t="inlineStr"><is><t>{n}</t></is></c>' for n in names)
               + "</row>").encode()
        batch = []
        for i in range(rows):
            batch.append(f'<row r="{i + 2}"><c><v>{i}</v></c><c><v>{(i * 37) % 1000 / 7:.4f}</v></c>'
                         f'<c><v>{(i * 7919) % 100000}</v></c><c t="inlineStr"><is><t>category_'
                         f'{i % 97}</t></is></c><c><v>{(i % 1000) / 1000}</v></c><c t="b"><v>'
                         f'{int(i % 3 == 0)}</v></c></row>')
            if len(batch) == 10_000:
                yield "".join(batch).encode()
                batch = []
        yield "".join(batch).encode()
    return _workbook(_sheet(lines()), level=1)


def wide_csv(columns: int, rows: int = 10) -> bytes:
    """A header of `columns` names and `rows` rows of numbers."""
    header = ",".join(f"c{i}" for i in range(columns))
    line = ",".join("1" for _ in range(columns))
    return (header + "\n" + "\n".join(line for _ in range(rows)) + "\n").encode()

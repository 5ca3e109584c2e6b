"""ZIP archives: entries listed and read by their own readers, unsafe ones refused."""

from __future__ import annotations

import zipfile

import pyarrow as pa
import pyarrow.parquet as pq
import pytest
from kit.ingest import dataset_count, import_file

from orven_backend.ingest import formats


@pytest.fixture
def archive(tmp_path):
    table = tmp_path / "t.parquet"
    pq.write_table(pa.table({"n": [1, 2, 3]}), table)
    path = tmp_path / "bundle.zip"
    with zipfile.ZipFile(path, "w") as z:
        z.write(table, "data/counts.parquet")
        z.writestr("../escape.parquet", table.read_bytes())
        z.writestr("/abs/evil.parquet", table.read_bytes())
        z.writestr("inner.zip", b"PK\x05\x06" + b"\x00" * 18)
        z.writestr("readme.pdf", b"%PDF-1.4")
        z.writestr("broken.parquet", b"not parquet at all")
        z.writestr("__MACOSX/data/._counts.parquet", b"junk")
        z.writestr("empty-folder/", b"")
    return path


def test_entries_are_listed_with_what_can_be_imported(archive, store):
    options = formats.ReadOptions(data_dir=store.data_dir)
    listed = {s.name: s for s in formats.reader_for(archive).sheets(archive, options)}
    assert list(listed) == ["data/counts.parquet", "../escape.parquet", "/abs/evil.parquet", "inner.zip",
                            "readme.pdf", "broken.parquet"]
    counts = listed["data/counts.parquet"]
    assert (counts.status, counts.row_count, counts.column_count) == ("ok", 3, 1)
    assert listed["broken.parquet"].status == "unsupported"
    assert "is not a Parquet file" in listed["broken.parquet"].extra["reason"]
    assert listed["../escape.parquet"].status == "unsupported"
    assert listed["../escape.parquet"].extra["reason"] == "unsafe_name"
    assert listed["inner.zip"].status == "nested_archive"
    assert listed["readme.pdf"].status == "unsupported"
    assert not [p for p in (store.data_dir / "staging").rglob("*") if p.is_file()]


def test_an_entry_is_read_by_its_own_reader_and_its_copy_removed(archive, store, ready_project):
    got = import_file(store, ready_project["id"], archive, "data/counts.parquet")
    assert got.rows == [(1,), (2,), (3,)]
    assert not [p for p in (store.data_dir / "staging").rglob("*") if p.is_file()]


@pytest.mark.parametrize("entry,code", [("../escape.parquet", "unsafe_archive_entry"),
                                        ("/abs/evil.parquet", "unsafe_archive_entry"),
                                        ("inner.zip", "nested_archive"),
                                        ("readme.pdf", "unsupported_format")])
def test_unsafe_nested_and_unknown_entries_are_refused(archive, store, ready_project, entry, code):
    with pytest.raises(formats.Invalid) as refused:
        import_file(store, ready_project["id"], archive, entry)
    assert refused.value.code == code
    assert dataset_count(store, ready_project["id"]) == 0
    assert not (archive.parent.parent / "escape.parquet").exists()
    assert not [p for p in (store.data_dir / "staging").rglob("*") if p.is_file()]

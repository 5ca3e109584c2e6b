"""A file that is not what its extension says is refused by name, and nothing is stored."""

from __future__ import annotations

import re

import pytest
from kit.ingest import dataset_count, import_file

from orven_backend.ingest import formats

# Each file is refused and leaves nothing: the tests share one application.
pytestmark = pytest.mark.shared_app

CASES = [(".xlsx", "an Excel workbook"), (".xlsm", "an Excel workbook"), (".xlsb", "an Excel workbook"),
         (".xls", "an Excel 97-2003 workbook"), (".ods", "an OpenDocument spreadsheet"),
         (".sav", "an SPSS data file"), (".zsav", "an SPSS data file"), (".dta", "a Stata data file"),
         (".sas7bdat", "a SAS data file"), (".xpt", "a SAS transport file"),
         (".parquet", "a Parquet file"), (".json", "a JSON file"), (".ndjson", "a JSON Lines file"),
         (".zip", "a ZIP archive"), (".sqlite", "an SQLite database"), (".db", "an SQLite database"),
         (".rds", "an R data file"), (".rda", "an R data file")]


@pytest.mark.parametrize("ext,name", CASES)
def test_a_text_file_under_another_extension_is_refused(tmp_path, store, ready_project, ext, name):
    path = tmp_path / f"really_a_csv{ext}"
    path.write_text("age,town\n34,Leeds\n51,York\n")
    reader = formats.reader_for(path)
    assert reader.format_name == name
    with pytest.raises(formats.NotThisFormat, match=re.escape(f"really_a_csv{ext} is not {name}")):
        reader.sheets(path, formats.ReadOptions())
    with pytest.raises(formats.NotThisFormat) as refused:
        import_file(store, ready_project["id"], path)
    assert refused.value.code == "wrong_format" and refused.value.detail == {"format": name}
    assert dataset_count(store, ready_project["id"]) == 0
    assert not [p for p in (store.data_dir / "staging").rglob("*") if p.is_file()]


def test_a_workbook_named_as_an_spss_file_is_refused_too(tmp_path):
    path = tmp_path / "book.sav"
    path.write_bytes(b"PK\x03\x04" + b"\x00" * 200)
    with pytest.raises(formats.NotThisFormat, match="not an SPSS data file"):
        formats.reader_for(path).preview(path, None, formats.ReadOptions(), 5)

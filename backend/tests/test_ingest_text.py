"""Delimited text files through their reader and the import path.

Expected values come from Python's own csv module reading the same text, a route
that shares nothing with the reader's DuckDB one.
"""

from __future__ import annotations

import csv
import gzip
import io

import pytest
from kit.ingest_files import import_file, incoming, spool_left

from orven_backend.ingest import formats
from orven_backend.ingest import text as text_reader
from orven_backend.ingest.formats import NotThisFormat, ReadOptions
from orven_backend.store import datasets, tables

# Each test reads or changes only what it imports: they share one application.
pytestmark = pytest.mark.shared_app

# One table per script, each written in an encoding that can hold it.
TOWNS = {
    "cp1252": [("Zoë Müller", "Tromsø"), ("François Lefèvre", "Besançon"), ("Íñigo Peña", "Logroño"),
               ("Søren Ærø", "Århus"), ("Œdipe Façade", "Crème brûlée")],
    "gb18030": [("张伟", "北京市朝阳区"), ("王芳", "上海市浦东新区"), ("李娜", "广州市天河区"),
                ("刘洋", "深圳市南山区"), ("陈静", "杭州市西湖区")],
    "shift_jis": [("山田太郎", "東京都新宿区"), ("佐藤花子", "大阪府大阪市"), ("鈴木一郎", "北海道札幌市"),
                  ("高橋美咲", "福岡県福岡市"), ("田中健太", "愛知県名古屋市")],
    "cp949": [("김민준", "서울특별시 강남구"), ("이서연", "부산광역시 해운대구"),
              ("박지훈", "대구광역시 수성구"), ("최수아", "인천광역시 남동구"),
              ("정도윤", "광주광역시 서구")],
    "cp950": [("陳志明", "臺北市大安區"), ("林美玲", "新北市板橋區"), ("黃建國", "臺中市西屯區"),
              ("張淑芬", "高雄市前鎮區"), ("李國華", "臺南市東區")],
    "cp1256": [("محمد أحمد", "القاهرة"), ("فاطمة علي", "الرياض"), ("عبد الله حسن", "دبي"),
               ("مريم خالد", "عمّان"), ("يوسف إبراهيم", "بيروت")],
    "utf-16": [("Zoë", "Tromsø"), ("张伟", "北京"), ("山田", "東京"), ("Ωμέγα", "Αθήνα"),
               ("Андрей", "Москва")],
}
TOWNS["utf-8-sig"] = TOWNS["utf-16"]


def _csv_text(people: list[tuple[str, str]], repeat: int = 8) -> str:
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(["name", "town", "score"])
    for i in range(repeat):
        for j, (name, town) in enumerate(people):
            writer.writerow([name, town, f"{i * 10 + j}.5"])
    return out.getvalue()


@pytest.mark.parametrize("encoding", sorted(TOWNS))
def test_every_encoding_imports_the_text_as_written(store, ready_project, encoding):
    text = _csv_text(TOWNS[encoding])
    path = incoming(store, f"people_{encoding}.csv", text.encode(encoding))
    dataset, rows, opened = import_file(store, ready_project["id"], path)

    expected = list(csv.reader(io.StringIO(text)))
    assert tables.relation(store, dataset).columns == expected[0]
    assert [(r[0], r[1], r[2]) for r in rows] == [(e[0], e[1], float(e[2])) for e in expected[1:]]
    notice = [n for n in opened.notices if n["kind"] == "encoding_notice"]
    assert bool(notice) == (encoding not in ("utf-8-sig",))
    assert spool_left(store) == []


# A file of this size is read on several of the engine's threads.
@pytest.mark.engine_threads(2)
@pytest.mark.parametrize("folded", [True, False], ids=["read-as-check", "checked-first"])
def test_a_large_file_keeps_its_row_order(store, ready_project, folded):
    # Text columns are looked at for words meaning "missing"; a test written as an IN of
    # five or more words made DuckDB join, and a file of this size came out rotated.
    lines = "".join(f"{i},town {i % 997}\n" for i in range(600_000))
    path = incoming(store, "ordered.csv", "id,town\n" + lines)
    options = ReadOptions(extra={text_reader.FOLD_CHECK: True} if folded else {})
    _, rows, _ = import_file(store, ready_project["id"], path, options)
    assert [r[0] for r in rows] == list(range(600_000))
    assert rows[-1][1] == f"town {599_999 % 997}"


@pytest.mark.parametrize("name, encoding, delimiter", [
    ("people.csv.gz", "cp1252", ","), ("people.tsv.gz", "utf-8", "\t"), ("people.gz", "utf-8", ","),
])
def test_gzip_text_imports(store, ready_project, name, encoding, delimiter):
    text = _csv_text(TOWNS["cp1252"]).replace(",", delimiter)
    path = incoming(store, name, gzip.compress(text.encode(encoding)))
    _, rows, _ = import_file(store, ready_project["id"], path)
    expected = list(csv.reader(io.StringIO(text), delimiter=delimiter))[1:]
    assert [(r[0], r[1]) for r in rows] == [(e[0], e[1]) for e in expected]


def test_an_excel_delimiter_line_names_the_delimiter_and_is_not_data(store, ready_project):
    path = incoming(store, "excel.csv", "sep=;\r\nname;amount\r\nAnn;1\r\nBo;2\r\n")
    dataset, rows, _ = import_file(store, ready_project["id"], path)
    assert tables.relation(store, dataset).columns == ["name", "amount"]
    assert rows == [("Ann", 1), ("Bo", 2)]


# It looks at everything the application holds, so it has an application of its own.
@pytest.mark.shared_app(False)
def test_short_rows_are_padded_and_long_rows_refused(store, ready_project):
    path = incoming(store, "ragged.csv", "a,b,c\n1,2,3\n4,5\n6,7,8\n")
    _, rows, _ = import_file(store, ready_project["id"], path)
    assert rows == [(1, 2, 3), (4, 5, None), (6, 7, 8)]
    # a longer row among the first rows widens the table; one far below them is refused
    wide = incoming(store, "wide.csv", "a,b\n1,2\n3,4,5\n")
    assert import_file(store, ready_project["id"], wide)[1] == [(1, 2, None), (3, 4, 5)]
    bad = incoming(store, "long.csv", "a,b\n1,2\n" + "3,4\n" * 30_000 + "5,6,7,8\n")
    from orven_backend.core.errors import Invalid
    with pytest.raises(Invalid) as refused:
        import_file(store, ready_project["id"], bad)
    assert refused.value.code == "unreadable_text"
    assert sorted(d["display_name"] for d in datasets.list_for_project(store, ready_project["id"])) \
        == ["ragged", "wide"]
    assert spool_left(store) == []


@pytest.mark.parametrize("count", [2, 3, 40, 200])
def test_line_breaks_inside_quoted_values_stay_in_their_value(store, ready_project, count):
    notes = [f"seen {i}\nthen again" for i in range(count)]
    written = "id,note,score\n" + "".join(
        f'{i},"{note}",{i * 2}\n' for i, note in enumerate(notes))
    path = incoming(store, f"notes{count}.csv", written)
    assert import_file(store, ready_project["id"], path)[1] == [
        (i, note, i * 2) for i, note in enumerate(notes)]
    # A short row as well: the padded read keeps the breaks too.
    ragged = incoming(store, f"ragged{count}.csv", written + '9999,"last\nnote"\n')
    assert import_file(store, ready_project["id"], ragged)[1][-1] == (9999, "last\nnote", None)


# It looks at everything the application holds, so it has an application of its own.
@pytest.mark.shared_app(False)
def test_a_cancel_while_decoding_leaves_no_spool_and_no_dataset(store, ready_project):
    path = incoming(store, "legacy.csv", _csv_text(TOWNS["cp1252"]).encode("cp1252"))

    class Stop(Exception):
        pass

    def check():
        raise Stop()

    with pytest.raises(Stop):
        import_file(store, ready_project["id"], path, ReadOptions(check=check))
    assert spool_left(store) == []
    assert datasets.list_for_project(store, ready_project["id"]) == []


MERGED = (",Academic,,,Personal,\r\n"
          "ID,GPA,Credits,Major,Age,Town\r\n"
          "1,3.5,90,Math,21,Oslo\r\n"
          "2,3.1,80,Art,22,Bergen\r\n"
          "3,2.9,,Bio,,Tromsø\r\n"
          "4,3.8,70,Law,25,Bodø\r\n")


def test_two_row_merged_header_combines_category_first(store, ready_project):
    path = incoming(store, "grades.csv", MERGED)
    preview = formats.reader_for(path).preview(path, None, ReadOptions(), 5)
    assert preview.detected["detected_header_rows"] == 2
    names = ["ID", "Academic_GPA", "Academic_Credits", "Academic_Major", "Personal_Age", "Personal_Town"]
    assert preview.columns == names
    assert preview.detected["raw_headers"][1] == ["ID", "GPA", "Credits", "Major", "Age", "Town"]

    dataset, rows, _ = import_file(store, ready_project["id"], path, ReadOptions(header_rows=2))
    reference = list(csv.reader(io.StringIO(MERGED)))[2:]
    assert rows == [(int(r[0]), float(r[1]), int(r[2]) if r[2] else None, r[3],
                     int(r[4]) if r[4] else None, r[5]) for r in reference]


@pytest.mark.parametrize("rows, expected", [
    # category spans stop where a higher row starts a new one
    ([["A", "", "B", ""], ["x", "y", "", "z"]], ["A_x", "A_y", "B", "B_z"]),
    ([["Year", "", ""], ["2020", "", "2021"], ["n", "mean", "n"]],
     ["Year_2020_n", "Year_2020_mean", "Year_2021_n"]),
    ([["", "Q", ""], ["", "", ""]], ["__UNNAMED__1", "Q", "Q"]),
])
def test_header_rows_fill_merged_cells_within_their_span(rows, expected):
    from orven_backend.ingest import headers
    assert headers.combine(rows) == expected


def test_blank_and_duplicate_names_reach_the_preview_as_they_are(store):
    path = incoming(store, "dupes.csv", "id,x,,x\n1,2,3,4\n5,6,7,8\n")
    preview = formats.reader_for(path).preview(path, None, ReadOptions(), 5)
    assert preview.columns == ["id", "x", "__UNNAMED__3", "x"]
    assert preview.rows[0] == [1, 2, 3, 4]


NULLS = ("id,kind,amount\n"
         "1,NULL,1.5\n"
         "2,a,NA\n"
         "3,n/a,2.5\n"
         "4,b,\n"
         "5,null,#N/A\n")


def test_null_words_are_missing_and_counted_unless_kept(store, ready_project):
    path = incoming(store, "nulls.csv", NULLS)
    preview = formats.reader_for(path).preview(path, None, ReadOptions(), 5)
    assert preview.types["amount"] == "DOUBLE"
    assert preview.detected["null_word_columns"] == ["amount", "kind"]

    _, rows, opened = import_file(store, ready_project["id"], path)
    assert rows == [(1, None, 1.5), (2, "a", None), (3, None, 2.5), (4, "b", None), (5, None, None)]
    assert opened.columns["kind"].nan_text_cells == 3
    assert opened.columns["amount"].nan_text_cells == 2
    assert opened.counts["nan_text_cells"] == 5

    _, kept, opened = import_file(store, ready_project["id"], path, ReadOptions(keep_null_columns=["kind"]))
    assert [r[1] for r in kept] == ["NULL", "a", None, "b", "null"]
    assert opened.columns["kind"].nan_text_cells == 1


@pytest.mark.parametrize("words", [
    None,
    # first characters past ASCII, or that a character past ASCII upper-cases to
    # (ſ to S, ı to I), and punctuation next to the quote and at the end of ASCII
    ["skip", "id", "ärger", "'q", "~", "&", "ß"],
])
def test_the_word_test_finds_every_cell_trimming_and_upper_casing_would(words):
    # The test looks at a cell's first byte before it trims and upper-cases the cell;
    # whatever that first look lets go must not be a word.
    import duckdb
    words = text_reader._null_words(ReadOptions(null_words=words))
    spellings = {v for w in words for v in (w, w.lower(), w.title(), w.replace("S", "ſ"),
                                            w.replace("I", "ı"), w.lower().replace("s", "ſ"))}
    pads = ["", " ", "  ", "\u00a0", "\u3000", "\u2007", "\t", "\n", "x", "\ufeff"]
    cells = [a + s + b for s in spellings for a in pads for b in pads[:4]]
    cells += ["grp_00", "city_6", "", "N", "nope", "#", "a word", "\u00e9t\u00e9", "NAB", "–NA"]
    conn = duckdb.connect()
    conn.execute("CREATE TABLE t (c VARCHAR)")
    conn.executemany("INSERT INTO t VALUES (?)", [[c] for c in cells])
    test = text_reader._is_word("c", words)
    quick = {r[0] for r in conn.execute(f"SELECT c FROM t WHERE {test}").fetchall()}
    full = {r[0] for r in conn.execute("SELECT c FROM t WHERE list_contains(?, upper(trim(c)))",
                                       [words]).fetchall()}
    assert quick == full
    # leading and trailing spaces of every kind, lower case and look-alike letters
    assert {" " + words[0].lower(), "\u3000" + words[0] + "\u00a0"} <= full
    assert len(full) > len(words) * 10


@pytest.mark.parametrize("text, options, column, expected", [
    # a chosen type applies with TRY_CAST semantics where every value fits
    ("id,code\n1,007\n2,010\n", ReadOptions(column_types={"code": "integer"}), "code", [7, 10]),
    # a chosen type some value does not fit is refused: the column stays text
    ("id,code\n1,007\n2,x10\n", ReadOptions(column_types={"code": "integer"}), "code", ["007", "x10"]),
    ("id,when\n1,03/04/2020\n2,05/06/2021\n", ReadOptions(column_types={"when": "date"},
                                                         date_orders={"when": "DMY"}),
     "when", ["2020-04-03", "2021-06-05"]),
    ("id,when\n1,03/04/2020\n2,05/06/2021\n", ReadOptions(column_types={"when": "date"},
                                                         date_orders={"when": "MDY"}),
     "when", ["2020-03-04", "2021-05-06"]),
    ("id;amount\n1;1.234,56\n2;7,5\n", ReadOptions(decimal_comma=True), "amount", [1234.56, 7.5]),
    ("id,amount\n1,\"1.234,56\"\n2,\"7,5\"\n",
     ReadOptions(column_types={"amount": "float"}, decimal_comma_columns=["amount"]),
     "amount", [1234.56, 7.5]),
])
def test_type_choices(store, ready_project, text, options, column, expected):
    path = incoming(store, "typed.csv", text)
    dataset, rows, _ = import_file(store, ready_project["id"], path, options)
    preview = formats.reader_for(path).preview(path, None, options, 5)
    index = preview.columns.index(column)
    refused = [w for w in preview.detected["type_override_warnings"] if w["level"] == "refused"]
    assert bool(refused) == (expected == ["007", "x10"])
    if refused:
        assert refused[0]["message"] == "code: 1 value(s) are not whole numbers, so the column stays text."
    values = [r[index] for r in rows]
    assert [v.isoformat() if hasattr(v, "isoformat") else v for v in values] == expected


def test_ambiguous_slash_dates_are_reported_as_assumed(store):
    path = incoming(store, "dates.csv", "id,when\n1,03/04/2020\n2,05/06/2021\n3,07/08/2022\n")
    preview = formats.reader_for(path).preview(path, None, ReadOptions(), 5)
    warning = [w for w in preview.detected["type_override_warnings"] if w["column"] == "when"]
    assert warning and warning[0]["level"] == "read_as" and warning[0]["ambiguous"] is True
    assert warning[0]["message"].endswith("(03/04/2020 is 3 April 2020).") \
        or warning[0]["message"].endswith("(03/04/2020 is 4 March 2020).")
    clear = incoming(store, "dates2.csv", "id,when\n1,13/04/2020\n2,05/06/2021\n")
    preview = formats.reader_for(clear).preview(clear, None, ReadOptions(), 5)
    warning = [w for w in preview.detected["type_override_warnings"] if w["column"] == "when"]
    assert warning[0]["ambiguous"] is False and preview.rows[0][1] == "2020-04-13"
    assert warning[0]["message"] == "when: dates read day first (05/06/2021 is 5 June 2021)."
    empty = incoming(store, "dates3.csv", "id,when\n1,\n2,\n")
    preview = formats.reader_for(empty).preview(empty, None, ReadOptions(column_types={"when": "date"}), 5)
    assert [w["level"] for w in preview.detected["type_override_warnings"]] == ["unchecked"]


# It looks at everything the application holds, so it has an application of its own.
@pytest.mark.shared_app(False)
@pytest.mark.parametrize("name, data", [
    ("picture.csv", b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4),
    ("book.csv", b"PK\x03\x04" + bytes(200)),
    ("noise.txt", bytes(range(256)) * 40),
    ("fake.csv.gz", b"id,name\n1,a\n"),
])
def test_a_binary_file_named_as_text_is_refused_and_nothing_is_stored(store, ready_project, name, data):
    path = incoming(store, name, data)
    reader = formats.reader_for(path)
    with pytest.raises(NotThisFormat) as refused:
        reader.preview(path, None, ReadOptions(data_dir=store.data_dir), 5)
    assert refused.value.code == "wrong_format" and name in refused.value.message
    with pytest.raises(NotThisFormat):
        import_file(store, ready_project["id"], path)
    assert datasets.list_for_project(store, ready_project["id"]) == []
    assert spool_left(store) == []


def test_fixed_width_looking_text_is_flagged_and_delimited_text_is_not(store):
    lines = [f"{i:05d}{'Name' + str(i):<12}{i * 3.5:>10.2f}  X" for i in range(30)]
    fixed = incoming(store, "fixed.txt", "\n".join(lines) + "\n")
    preview = formats.reader_for(fixed).preview(fixed, None, ReadOptions(), 5)
    assert preview.detected["fixed_width_suspected"] is True
    assert len(preview.columns) == 1
    plain = incoming(store, "plain.txt", "a\tb\n1\t2\n3\t4\n")
    preview = formats.reader_for(plain).preview(plain, None, ReadOptions(), 5)
    assert preview.detected["fixed_width_suspected"] is False
    assert preview.detected["detected_delimiter"] == "\t"


def test_a_head_reports_a_minimum_row_count(store, monkeypatch, readers_in_process):
    from orven_backend.ingest import text_encoding
    body = "id,label\n" + "".join(f"{i},name {i}\n" for i in range(5000))
    path = incoming(store, "long.csv", body)
    reader = formats.reader_for(path)
    whole = reader.preview(path, None, ReadOptions(), 3)
    assert (whole.row_count, whole.row_count_exact) == (5000, True)
    assert reader.preview(path, None, ReadOptions(partial=True), 3).row_count_exact is False
    monkeypatch.setattr(text_encoding, "HEAD_BYTES", 1000)
    head = reader.preview(path, None, ReadOptions(), 3)
    assert head.row_count_exact is False and 0 < head.row_count < 5000
    assert head.rows[:3] == [[0, "name 0"], [1, "name 1"], [2, "name 2"]]
    # a head that would end inside a quoted value spanning lines ends before that value
    quoted = incoming(store, "quoted.csv", "id,note\n" + "".join(
        f'{i},"line one\nline two of {i}"\n' for i in range(200)))
    cut = reader.preview(quoted, None, ReadOptions(), 3)
    assert cut.rows[0] == [0, "line one\nline two of 0"] and cut.row_count_exact is False


@pytest.mark.parametrize("options", [
    ReadOptions(delimiter="a"), ReadOptions(encoding="rot13"), ReadOptions(quote="x"),
    ReadOptions(column_types={"a": "blob; DROP TABLE datasets"}),
])
def test_unsafe_or_unknown_choices_are_refused(store, options):
    from orven_backend.core.errors import Invalid
    path = incoming(store, "ok.csv", "a,b\n1,2\n")
    with pytest.raises(Invalid):
        formats.reader_for(path).preview(path, None, options, 5)


def test_quotes_in_names_and_null_words_cannot_change_the_query(store, ready_project):
    text = 'id,"we""ird",x\n1,a,O\'Brien\n2,b,it\'s\n'
    path = incoming(store, "quotes.csv", text)
    _, rows, _ = import_file(store, ready_project["id"], path,
                             ReadOptions(null_words=["it's", "') OR 1=1 --"]))
    assert rows == [(1, "a", "O'Brien"), (2, "b", None)]


QUESTIONS = ("id,age,visits,comment\n"
             "Respondent number,How old are you?,How often did you visit the clinic last year?,"
             "Anything else?\n"
             "1,34,2,fine\n2,51,5,long wait\n3,29,1,\n")


def test_a_question_row_is_proposed_and_taken_as_descriptions_when_chosen(store, ready_project):
    path = incoming(store, "survey.csv", QUESTIONS)
    reader = formats.reader_for(path)
    proposed = reader.preview(path, None, ReadOptions(), 5)
    assert proposed.detected["detected_header_rows"] == 1
    assert proposed.detected["question_row_proposal"] == {"confirmed": False, "examples": [
        {"name": "id", "text": "Respondent number"}, {"name": "age", "text": "How old are you?"},
        {"name": "visits", "text": "How often did you visit the clinic last year?"}]}
    assert proposed.types["age"] == "VARCHAR"          # until confirmed it stays in the data

    dataset, rows, opened = import_file(store, ready_project["id"], path,
                                        ReadOptions(header_rows=1, question_row=True))
    assert rows == [(1, 34, 2, "fine"), (2, 51, 5, "long wait"), (3, 29, 1, None)]
    assert opened.columns["age"].label == "How old are you?"
    plain = incoming(store, "plain.csv", "id,age\n1,34\n2,51\n3,29\n")
    assert reader.preview(plain, None, ReadOptions(), 5).detected["question_row_proposal"] is None


def test_the_wizard_settings_reach_the_reader(store, ready_project):
    text = "sep=;\r\nid;when;amount;kind\r\n1;03/04/2020;1.234,5;NULL\r\n2;13/05/2021;7,25;a\r\n"
    path = incoming(store, "wizard.csv", text.encode("cp1252"))
    options = ReadOptions.from_wizard({
        "headerRows": 1, "encoding": "cp1252", "separator": ";", "orientation": "row-major",
        "type_overrides": {"when": {"type": "date", "date_order": "day_first"},
                           "amount": {"type": "float", "decimal": ","},
                           "kind": {"type": "text", "keep_null": True}}})
    _, rows, _ = import_file(store, ready_project["id"], path, options)
    assert [(r[0], r[1].isoformat(), r[2], r[3]) for r in rows] == [
        (1, "2020-04-03", 1234.5, "NULL"), (2, "2021-05-13", 7.25, "a")]


@pytest.mark.parametrize("body, status, rows, columns", [
    ("", "empty", 0, 0), ("\n\n", "empty", 0, 0), ("a,b\n", "header_only", 0, 2),
    ("a,b\n1,2\n3,4\n", "ok", 2, 2),
])
def test_a_text_file_lists_one_table_with_its_status(store, body, status, rows, columns):
    path = incoming(store, "listing.csv", body)
    [sheet] = formats.reader_for(path).sheets(path, ReadOptions())
    assert (sheet.name, sheet.status) == ("listing", status)
    assert (sheet.row_count, sheet.column_count) == (rows, columns)


@pytest.mark.parametrize("rows, expected", [
    ([["id", "age"], ["1", "30"], ["2", "41"], ["3", "22"]], 1),
    ([["", "Scores", ""], ["id", "math", "art"], ["1", "3", "4"], ["2", "5", "1"], ["3", "2", "2"],
      ["4", "1", "5"]], 2),
    # a first data row with a missing number is data, not a second header row
    ([["name", "age"], ["Ann", ""], ["Bo", "41"], ["Cy", "22"], ["Di", "30"]], 1),
    ([["name", "town"], ["Ann", "Oslo"], ["Bo", "Rome"]], 1),
    ([["Group", "", ""], ["A", "", "B"], ["n", "mean", "n"], ["4", "2.5", "7"], ["5", "3.5", "1"],
      ["6", "1.5", "2"], ["3", "2.0", "9"], ["8", "4.5", "3"], ["1", "0.5", "4"]], 3),
    ([["when", "n"], ["2020-01-02", "NA"], ["2020-01-03", "4"], ["2020-01-05", "2"]], 1),
])
def test_header_row_detection(rows, expected):
    from orven_backend.ingest.text import detect_header_rows
    assert detect_header_rows(rows) == expected


def test_question_headers_become_short_names_with_the_question_as_description(store, ready_project):
    text = ("id,How satisfied were you with the course overall?,How satisfied were you with the "
            "course materials?,age\n1,4,5,30\n2,3,2,41\n")
    path = incoming(store, "questions.csv", text)
    preview = formats.reader_for(path).preview(path, None, ReadOptions(), 5)
    assert preview.columns == ["id", "satisfied_course_overall", "satisfied_course_materials", "age"]
    assert preview.detected["sentence_headers_detected"] is True
    _, rows, opened = import_file(store, ready_project["id"], path)
    assert rows == [(1, 4, 5, 30), (2, 3, 2, 41)]
    assert opened.columns["satisfied_course_overall"].label == \
        "How satisfied were you with the course overall?"
    from orven_backend.ingest import headers
    assert headers.shorten(["What is your age?", "What is your age, exactly?", "age"])[0] == \
        ["age_2", "age_exactly", "age"]


FAR_DOWN = 30_000   # below the rows the type detection looks at
WORD = f"w{FAR_DOWN % 7}"


def _far_down(odd: str, column: str) -> str:
    """A file of whole numbers, dates and words whose row FAR_DOWN holds `odd` in
    `column` (n, when or word)."""
    lines = ["n,when,word"]
    for i in range(FAR_DOWN + 10):
        n, when, word = str(i), f"2020-01-{1 + i % 28:02d}", f"w{i % 7}"
        if i == FAR_DOWN:
            n, when, word = [odd if c == column else v
                             for c, v in (("n", n), ("when", when), ("word", word))]
        lines.append(f"{n},{when},{word}")
    return "\n".join(lines) + "\n"


def _run_import(store, project, name: str, text: str) -> tuple[dict, list[float]]:
    """The upload's import job on the file; its result and the progress it reported."""
    import hashlib

    from orven_backend.ingest import importing
    from orven_backend.ingest.spool import Spooled
    data = text.encode()
    path = incoming(store, name, data)
    request = importing.ImportRequest(
        project_id=project["id"], options=ReadOptions(data_dir=store.data_dir),
        file=Spooled(path, name, hashlib.sha256(data).hexdigest(), len(data)))
    heard: list[float] = []
    result = importing.run_import(store, request, name, lambda: None,
                                  lambda share, message: heard.append(share))
    return result, heard


def test_an_import_waits_for_its_upload_hash_only_where_the_hash_is_needed(store, ready_project):
    """The upload's hash may still be under way when its import starts: a free name is
    promised without it, the rows are read meanwhile, and the file is recorded with the
    hash once it is known. A second import of the name is told it is the same file."""
    import hashlib
    import threading
    from concurrent.futures import Future

    from orven_backend.core.errors import Conflict
    from orven_backend.ingest import importing
    from orven_backend.ingest.spool import Spooled
    from orven_backend.store.files import uploads
    data = b"a,b\n1,2\n3,4\n"
    digest: Future[str] = Future()

    def request() -> importing.ImportRequest:
        return importing.ImportRequest(
            project_id=ready_project["id"], options=ReadOptions(data_dir=store.data_dir),
            file=Spooled(incoming(store, "late.csv", data), "late.csv", digest, len(data)))

    first = request()
    claim = importing.settle_name(store, first)
    done: dict = {}
    job = threading.Thread(target=lambda: done.update(importing.run_import(
        store, first, claim.name, lambda: None, lambda share, message: None)))
    job.start()
    with pytest.raises(Conflict) as taken:
        threading.Timer(0.5, digest.set_result, [hashlib.sha256(data).hexdigest()]).start()
        importing.settle_name(store, request())
    # Still being imported, or imported already by now: either way, the same file.
    assert "same file" in taken.value.message
    job.join(60)
    claim.release()
    recorded = uploads.file(store, done["file_id"])
    assert recorded["sha256"] == hashlib.sha256(data).hexdigest()
    assert done["row_count"] == 2


def test_an_import_of_short_rows_reads_them_padded(store, ready_project):
    result, heard = _run_import(store, ready_project, "ragged.csv", "a,b,c\n1,2,3\n4,5\n")
    rows = tables.relation(store, datasets.get(store, result["dataset_id"])).fetchall()
    assert rows == [(1, 2, 3), (4, 5, None)]
    assert heard == sorted(heard)


@pytest.mark.parametrize("odd, column, n_type, n_value, word_value, alert", [
    # every value fits: read once, typed as detected
    ("", "n", "BIGINT", None, WORD, None),
    ("7", "n", "BIGINT", 7, WORD, None),
    # read as a number by the file reader itself, as the cast reads it
    (" +7e0 ", "n", "BIGINT", 7, WORD, None),
    # a blank cell stops the typed read; read again, checked, it is empty
    ("   ", "n", "BIGINT", None, WORD, None),
    # a value far below the detected rows that its column cannot hold: the column
    # stays text and the import says how many values did not fit
    ("x7", "n", "VARCHAR", "x7", WORD, ("type_refused", "n", "1 value(s)")),
    # a word for a missing value, in a number column and in a text column: empty, counted
    ("NA", "n", "BIGINT", None, WORD, ("null_words", "n", "1 cell in n")),
    (" n/a ", "word", "BIGINT", FAR_DOWN, None, ("null_words", "word", "1 cell in word")),
])
def test_an_import_checks_every_value_in_its_own_read(store, ready_project, odd, column, n_type,
                                                      n_value, word_value, alert):
    result, heard = _run_import(store, ready_project, "far.csv", _far_down(odd, column))
    dataset = datasets.get(store, result["dataset_id"])
    rel = tables.relation(store, dataset)
    assert dict(zip(rel.columns, map(str, rel.types), strict=True))["n"] == n_type
    rows = rel.fetchall()
    assert len(rows) == result["row_count"] == FAR_DOWN + 10
    assert rows[FAR_DOWN][0] == n_value and rows[FAR_DOWN][2] == word_value
    assert rows[FAR_DOWN + 1][0] in (FAR_DOWN + 1, str(FAR_DOWN + 1))
    assert str(rows[-1][1]) == f"2020-01-{1 + (FAR_DOWN + 9) % 28:02d}"
    # the hidden row key numbers the rows in the file's order
    from orven_backend.sql import ROW_KEY, quote_ident
    keys = store.cursor().execute(f"SELECT {quote_ident(ROW_KEY)} FROM "
                                  f"{quote_ident(dataset['table_name'])} ORDER BY rowid").fetchall()
    assert [k[0] for k in keys] == list(range(FAR_DOWN + 10))
    found = [(a["check"], a["column"]) for a in result["validation"]["alerts"]
             if a["check"] in ("type_refused", "null_words")]
    if alert is None:
        assert found == []
    else:
        check, col, text = alert
        assert found == [(check, col)]
        message = next(a["message"] for a in result["validation"]["alerts"] if a["check"] == check)
        assert text in message
    assert heard == sorted(heard) and heard[-1] == 99.0 and len(heard) >= 4


@pytest.mark.parametrize("odd, when_type, when_value, alert", [
    # read by the file reader in the detected format, spaces and all
    (" 2020-03-04 ", "DATE", "2020-03-04", None),
    # a blank cell stops the typed read; read again, checked, it is empty
    ("  ", "DATE", None, None),
    # not a day of the calendar: the column stays text
    ("2020-02-30", "VARCHAR", "2020-02-30", ("type_refused", "when", "1 value(s)")),
    # another date format than the one detected: the column stays text
    ("03/04/2020", "VARCHAR", "03/04/2020", ("type_refused", "when", "1 value(s)")),
    ("n/a", "DATE", None, ("null_words", "when", "1 cell in when")),
])
def test_an_import_reads_a_date_column_far_down_as_its_check_would(
        store, ready_project, odd, when_type, when_value, alert):
    result, _ = _run_import(store, ready_project, "far.csv", _far_down(odd, "when"))
    rel = tables.relation(store, datasets.get(store, result["dataset_id"]))
    assert dict(zip(rel.columns, map(str, rel.types), strict=True))["when"] == when_type
    rows = rel.fetchall()
    assert len(rows) == FAR_DOWN + 10 and rows[FAR_DOWN][0] == FAR_DOWN
    assert (None if rows[FAR_DOWN][1] is None else str(rows[FAR_DOWN][1])) == when_value
    assert str(rows[FAR_DOWN + 1][1]) == f"2020-01-{1 + (FAR_DOWN + 1) % 28:02d}"
    found = [(a["check"], a["column"], a["message"]) for a in result["validation"]["alerts"]
             if a["check"] in ("type_refused", "null_words")]
    assert [(c, col) for c, col, _ in found] == ([] if alert is None else [alert[:2]])
    assert alert is None or alert[2] in found[0][2]


SPELLINGS = ["12", " 12 ", "+12", "-12", "007", "1e3", "1.5", "2.5", "-2.5", ".5", "1.", "0x1F",
             "1_000", "1,000", "9223372036854775807", "9223372036854775808", "2147483648",
             "NaN", "nan", "inf", "-Infinity", "1e400", "4.9e-324", "-0", "1.5e", "--1", "1d",
             "TRUE", "1 2", "\t12", "0.30000000000000004", "123456789012345678901234567890"]


@pytest.mark.parametrize("dtype", text_reader.READ_TYPED)
def test_the_file_reader_reads_numbers_as_the_cast_reads_their_text(tmp_path, dtype):
    """The folded read takes these types from the file reader and the rest as text
    cast afterwards: the two must agree on every value, or the reader must refuse it
    (the file is then read again as text and checked)."""
    import duckdb
    conn = duckdb.connect()
    for spelling in SPELLINGS:
        path = tmp_path / "one.csv"
        path.write_text(f'"{spelling}"\n')
        cast = conn.execute(f"SELECT TRY_CAST(? AS {dtype})", [spelling]).fetchall()[0][0]
        try:
            read = conn.execute(
                "SELECT c0 FROM read_csv(?, delim = ',', quote = '\"', escape = '\"', header = "
                "false, columns = ?, auto_detect = false, nullstr = [''])",
                [str(path), {"c0": dtype}]).fetchall()[0][0]
        except duckdb.Error:
            continue
        assert read == cast or (read != read and cast != cast), (dtype, spelling, read, cast)


DATE_SPELLINGS = ["2020-01-05", " 2020-01-05 ", "2020-1-5", "2020-01-32", "2019-02-29",
                  "2020-02-29", "20-01-05", "2020-01-05 10:00", "2020-01-05T00:00", "05/01/2020",
                  "5/1/2020", "05/01/20", "1.2.2020", "01.02.2020", "0001-01-01", "9999-12-31",
                  "+2020-01-01", "\t2020-01-05", "2020/01/05", "20200105", "1e3", "NULL", "-"]


@pytest.mark.parametrize("date_format", ["%Y-%m-%d", "%d/%m/%Y", "%m/%d/%y", "%d.%m.%Y",
                                         "%Y%m%d"])
def test_the_file_reader_reads_dates_as_the_conversion_reads_their_text(tmp_path, date_format):
    """A date column read in one format comes from the file reader in the folded read
    and through try_strptime of the trimmed text otherwise: the two agree on every
    value, or the reader refuses it."""
    import duckdb
    conn = duckdb.connect()
    for spelling in DATE_SPELLINGS:
        path = tmp_path / "one.csv"
        path.write_text(f'"{spelling}"\n')
        converted = conn.execute("SELECT TRY_CAST(try_strptime(trim(?), [?]) AS DATE)",
                                 [spelling, date_format]).fetchall()[0][0]
        try:
            read = conn.execute(
                "SELECT c0 FROM read_csv(?, delim = ',', quote = '\"', escape = '\"', header = "
                "false, columns = ?, auto_detect = false, nullstr = [''], dateformat = ?)",
                [str(path), {"c0": "DATE"}, date_format]).fetchall()[0][0]
        except duckdb.Error:
            continue
        assert read == converted, (date_format, spelling, read, converted)

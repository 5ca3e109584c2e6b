"""Users' files are read in the child reader: a file that crashes its reader, asks for
more memory than one file may have or passes a limit no real file meets is refused
with a 422 that says which, nothing of the read is left behind, and the backend and
every other request go on."""

from __future__ import annotations

import gzip
import os
import socket
import threading
import time
import uuid
from pathlib import Path

import pytest
import uvicorn
from fastapi.testclient import TestClient
from kit import bad_files, fuzz_files
from kit.waiting import wait_until
from small_disk import small_disk
from test_process import free_port

from orven_backend.core.settings import Settings
from orven_backend.ingest import child_reader
from orven_backend.main import create_app
from orven_backend.store.settings import legal

GIB = 1 << 30


def preview(client, name: str, data: bytes, route: str = "preview"):
    return client.post(f"/janitor/{route}", files={"file": (name, data)})


def left_behind(data_dir: Path) -> list[Path]:
    """What reads and uploads left in the data folder."""
    return [*sorted((data_dir / "staging").glob("read-*")),
            *sorted((data_dir / "uploads").glob("*/*"))]


def job_of(client, reply) -> dict:
    assert reply.status_code == 200, reply.text
    job_id = reply.json()["data"]["job_id"]

    def ended():
        job = client.get(f"/jobs/{job_id}").json()["data"]
        return job if job["status"] not in ("pending", "running") else None
    return wait_until(ended, f"job {job_id}", 60.0, paced=True)


@pytest.mark.parametrize("name, build, code, said", [
    # calamine holds the extent A1:XFD1048576 and asks for 512 GiB.
    ("far.xlsx", bad_files.far_cell_xlsx, "file_needs_too_much_memory",
     "This file could not be read: it asks for more memory than ORVEN allows for one file"),
    # The same, saying so in its dimension: refused before calamine looks.
    ("grid.xlsx", lambda: bad_files.far_cell_xlsx("A1:XFD1048576"), "too_many_cells",
     "The sheet 'Data' of grid.xlsx declares 17,179,869,184 cells (A1:XFD1048576)"),
    # A damaged SPSS file on which readstat reads outside its buffers.
    ("crash.sav", lambda: fuzz_files.case("sav", 48)[1], "file_damaged",
     "This file could not be read: the file is damaged or is not an SPSS data file."),
    # 12.5 MB of header and a few rows: refused before DuckDB's sniffer sees it.
    ("wide.csv", lambda: bad_files.wide_csv(100_000), "too_many_columns",
     "wide.csv has 100,000 columns. ORVEN reads up to 16,384 columns per table"),
])
def test_a_file_that_breaks_its_reader_is_refused_and_the_backend_goes_on(
        client, store, ready_project, name, build, code, said):
    started = time.monotonic()
    reply = preview(client, name, build())
    assert reply.status_code == 422, reply.text
    assert reply.json()["error_code"] == code and said in reply.json()["error"]
    assert time.monotonic() - started < 30
    assert left_behind(store.data_dir) == []
    health = client.get("/health")
    assert health.status_code == 200, health.text
    fine = preview(client, "fine.csv", b"a,b\n1,x\n2,y\n")
    assert fine.status_code == 200, fine.text
    assert fine.json()["data"]["row_count"] == 2


def test_a_sheet_declaring_too_many_cells_is_listed_as_not_importable(client, ready_project):
    reply = preview(client, "grid.xlsx", bad_files.far_cell_xlsx("A1:XFD1048576"), "sheets")
    [sheet] = reply.json()["data"]["sheets"]
    assert sheet["status"] == "unsupported" and "ORVEN reads sheets of up to" in sheet["reason"]


def test_a_string_of_hundreds_of_megabytes_stops_at_the_memory_limit(client, store, ready_project,
                                                                     reader_limits):
    reader_limits(memory_bytes=3 * GIB // 2)
    reply = preview(client, "strings.xlsx", bad_files.shared_string_xlsx(384))
    assert reply.status_code == 422, reply.text
    assert reply.json()["error_code"] == "file_needs_too_much_memory"
    assert "(1.5 GiB)" in reply.json()["error"]
    assert left_behind(store.data_dir) == []


@pytest.mark.parametrize("limit, allowed", [({"cpu_s": 1}, "(1 second)"),
                                            ({"wall_s": 1.0}, "(1 second)")])
def test_a_read_past_its_time_is_stopped(client, store, ready_project, reader_limits, limit,
                                         allowed):
    reader_limits(**limit)
    # Each of its reads takes a few seconds of CPU.
    workbook = bad_files.large_xlsx(400_000)
    started = time.monotonic()
    reply = preview(client, "large.xlsx", workbook)
    assert reply.status_code == 422, reply.text
    assert reply.json()["error_code"] == "file_read_too_long" and allowed in reply.json()["error"]
    if "wall_s" in limit:
        # Counted from the start of the read, whatever else the machine is doing; a
        # second of CPU may take many seconds on a crowded one.
        assert time.monotonic() - started < 15
    assert left_behind(store.data_dir) == []


def child_readers() -> list[int]:
    """The child readers this process started that are still running."""
    found = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            parent = int(stat.read_text().rsplit(")", 1)[1].split()[1])
            command = (stat.parent / "cmdline").read_bytes()
        except (OSError, IndexError, ValueError):
            continue
        if parent == os.getpid() and b"child_main" in command:
            found.append(int(stat.parent.name))
    return found


def test_a_child_reader_idle_too_long_is_let_go(client, ready_project, reader_limits):
    reader_limits(idle_s=0.5)
    assert preview(client, "fine.csv", b"a,b\n1,x\n").status_code == 200
    wait_until(lambda: child_readers() == [], "the idle child reader to end", 20)
    # The next read starts one again.
    assert preview(client, "fine.csv", b"a,b\n1,x\n").status_code == 200


def test_the_start_warms_a_child_reader_only_ahead_of_the_first_read():
    """An upload gets a child ready as it arrives; the start's own warm-up firing while
    that child reads starts no second one beside it (which took 160 to 230 MB during
    an import begun just after the start)."""
    child_reader.shutdown()
    try:
        child_reader.warm()  # an upload begins
        pool = child_reader._pool()
        wait_until(lambda: pool._idle or None, "the upload's child reader to be ready", 60)
        reading = pool._take(lambda: None)  # its import reads with it
        try:
            child_reader.warm(first=True)  # the start's timer fires meanwhile
            time.sleep(1.0)
            assert len(child_readers()) == 1
        finally:
            pool._release(reading, keep=True)
        # Ahead of the first read, the timer does start one.
        child_reader.shutdown()
        child_reader.warm(first=True)
        wait_until(lambda: len(child_readers()) == 1 or None, "a child reader started ahead", 60)
    finally:
        child_reader.shutdown()


def test_an_upload_wider_than_any_table_fails_its_job_with_the_limit(client, store, ready_project):
    job = job_of(client, client.post("/janitor/upload", files={
        "file": ("wide.csv", bad_files.wide_csv(20_000))}, data={"project_id": ready_project["id"]}))
    assert job["status"] == "error" and "ORVEN reads up to 16,384 columns" in job["error"]
    assert client.get(f"/projects/{ready_project['id']}/datasets").json()["data"] == []
    assert left_behind(store.data_dir) == []


def test_a_crash_in_the_child_reader_leaves_a_concurrent_read_whole(client, store, ready_project):
    large = bad_files.large_xlsx(300_000)
    answers: dict = {}

    def read_large() -> None:
        answers["large"] = preview(client, "large.xlsx", large)
        answers["large_done"] = time.monotonic()

    reading = threading.Thread(target=read_large)
    reading.start()
    wait_until(lambda: (store.data_dir / "staging").exists()
               and any((store.data_dir / "staging").glob("read-*")), "the large read to start", 30)
    crash = preview(client, "far.xlsx", bad_files.far_cell_xlsx())
    crashed = time.monotonic()
    reading.join(120)
    assert crash.status_code == 422 and crash.json()["error_code"] == "file_needs_too_much_memory"
    # The crash was answered while the other read was still going, and that read ends whole.
    assert crashed < answers["large_done"]
    shown = answers["large"]
    assert shown.status_code == 200, shown.text
    assert shown.json()["data"]["row_count"] == 300_000
    assert shown.json()["data"]["sample_rows"][0]["category"] == "category_0"
    assert left_behind(store.data_dir) == []


def test_a_cancelled_import_stops_its_read_at_once(client, store, ready_project):
    reply = client.post("/janitor/upload", files={"file": ("large.xlsx", bad_files.large_xlsx(400_000))},
                        data={"project_id": ready_project["id"]})
    job_id = reply.json()["data"]["job_id"]
    wait_until(lambda: any((store.data_dir / "staging").glob("read-*")), "the read to start", 30)
    asked = time.monotonic()
    client.post(f"/janitor/upload/cancel/{job_id}")
    job = job_of(client, reply)
    assert job["status"] == "cancelled"
    assert time.monotonic() - asked < 3
    assert left_behind(store.data_dir) == []
    assert client.get(f"/projects/{ready_project['id']}/datasets").json()["data"] == []


def test_a_read_for_a_client_that_went_away_is_stopped(tmp_path):
    settings = Settings(data_dir=tmp_path / "orven_data", check_token_peer=False)
    app = create_app(settings)
    rt = app.state.runtime
    legal.accept(rt.store, legal.CURRENT_TERMS_VERSION)
    port = free_port()
    server = uvicorn.Server(uvicorn.Config(app, host="127.0.0.1", port=port, log_level="error"))
    serving = threading.Thread(target=server.run, daemon=True)
    serving.start()
    try:
        wait_until(lambda: server.started, "the server to start", 30)
        body, boundary = _multipart("large.xlsx", bad_files.large_xlsx(400_000))
        sock = socket.create_connection(("127.0.0.1", port))
        sock.sendall((f"POST /janitor/preview HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                      f"X-ORVEN-Token: {rt.token}\r\n"
                      f"Content-Type: multipart/form-data; boundary={boundary}\r\n"
                      f"Content-Length: {len(body)}\r\n\r\n").encode() + body)
        staging = settings.data_dir / "staging"
        wait_until(lambda: any(staging.glob("read-*")), "the read to start", 30)
        sock.close()
        left = time.monotonic()
        # The read takes seconds; once the client is gone it ends at the next look.
        wait_until(lambda: left_behind(settings.data_dir) == [], "the read to stop", 10)
        assert time.monotonic() - left < 2.5
    finally:
        server.should_exit = True
        serving.join(10)
        rt.close()


def _multipart(name: str, data: bytes) -> tuple[bytes, str]:
    boundary = uuid.uuid4().hex
    head = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{name}\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n").encode()
    return head + data + f"\r\n--{boundary}--\r\n".encode(), boundary


def test_a_compressed_text_larger_than_the_free_disk_is_refused(tmp_path):
    with small_disk(tmp_path / "disk", "64m") as disk:
        app = create_app(Settings(data_dir=disk / "orven_data", check_token_peer=False))
        with TestClient(app, base_url="http://127.0.0.1:8000") as client:
            rt = app.state.runtime
            client.headers["X-ORVEN-Token"] = rt.token
            legal.accept(rt.store, legal.CURRENT_TERMS_VERSION)
            project = client.post("/projects", json={"name": "Small disk"}).json()["data"]
            # 128 MiB of rows in about a hundred kilobytes.
            bomb = gzip.compress(b"a,b\n" + b"1,2\n" * (32 << 20), compresslevel=9)
            job = job_of(client, client.post("/janitor/upload", files={"file": ("rows.csv.gz", bomb)},
                                             data={"project_id": project["id"]}))
            assert job["status"] == "error"
            assert "it unpacks to more than the free disk space" in job["error"]
            assert left_behind(rt.store.data_dir) == []

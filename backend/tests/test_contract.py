"""The rules every caller relies on: the session token, the reply envelope, the
Terms gate and the origins allowed to call."""

from __future__ import annotations

import stat

import pytest

GUARDED = [
    ("GET", "/projects"),
    ("GET", "/system/in-flight-work"),
    ("POST", "/system/shutdown"),
    ("POST", "/system/checkpoint"),
    ("GET", "/legal/status"),
    ("GET", "/settings/offline"),
    ("POST", "/activity/watch-alerts/check"),
    ("GET", "/jobs/abc"),
    ("GET", "/no-such-route"),
]


@pytest.mark.parametrize("method,path", GUARDED)
@pytest.mark.parametrize("token", [None, "wrong-token", ""])
def test_token_is_required_and_checked(client, runtime, method, path, token):
    headers = {} if token is None else {"X-ORVEN-Token": token}
    del client.headers["X-ORVEN-Token"]
    reply = client.request(method, path, headers=headers)
    assert reply.status_code == 401
    assert reply.json()["success"] is False
    assert runtime.shutdown.committed is False


def test_health_and_token_need_no_token_and_the_token_matches_the_file(client, settings):
    del client.headers["X-ORVEN-Token"]
    assert client.get("/health").json()["success"] is True
    token = client.get("/system/token").json()["data"]["token"]
    assert settings.token_path.read_text() == token
    assert stat.S_IMODE(settings.token_path.stat().st_mode) == 0o600
    assert client.get("/projects", headers={"X-ORVEN-Token": token}).status_code == 200


def test_a_new_start_writes_a_new_token(settings, app, client):
    from orven_backend.main import create_app
    first = settings.token_path.read_text()
    client.__exit__(None, None, None)  # release the data directory
    second_app = create_app(settings)
    try:
        assert settings.token_path.read_text() == second_app.state.runtime.token != first
    finally:
        second_app.state.runtime.close()


def test_envelopes(client, project):
    good = client.get("/projects").json()
    assert good["success"] is True and isinstance(good["data"], list)

    missing = client.get("/projects/nope/datasets")
    assert missing.status_code == 404
    body = missing.json()
    assert body["success"] is False and body["error_code"] == "project_not_found"
    assert body["detail"] == body["error"]

    invalid = client.post("/hints/dismiss", json={"ids": "not-a-list"})
    assert invalid.status_code == 422
    assert isinstance(invalid.json()["detail"], list) and invalid.json()["detail"][0]["msg"]


def test_terms_gate_answers_402_until_accepted(client):
    refused = client.post("/projects", json={"name": "Trial"})
    assert refused.status_code == 402
    assert refused.json()["detail"]["reason"] == "terms_required"

    status = client.get("/legal/status").json()
    assert status["accepted"] is False and status["accepted_version"] is None
    accepted = client.post("/legal/accept", json={"version": status["current_version"],
                                                   "age_confirmed": True}).json()
    assert accepted["accepted"] is True
    assert accepted["accepted_version"] == status["current_version"]

    created = client.post("/projects", json={"name": "Trial"})
    assert created.status_code == 200 and created.json()["data"]["name"] == "Trial"


@pytest.mark.parametrize("body,code", [
    ({"version": "1999-01", "age_confirmed": True}, "terms_version_mismatch"),
    ({"version": "2026-01", "age_confirmed": False}, "age_not_confirmed"),
])
def test_terms_acceptance_is_refused_when_incomplete(client, body, code):
    reply = client.post("/legal/accept", json=body)
    assert reply.status_code == 422 and reply.json()["error_code"] == code
    assert client.get("/legal/status").json()["accepted"] is False


@pytest.mark.parametrize("origin,allowed", [
    ("orven://localhost", True),
    ("http://localhost:5173", True),
    ("http://localhost:5174", False),
    ("https://example.com", False),
    ("null", False),
])
def test_cors_admits_exactly_the_page_origins(client, origin, allowed):
    del client.headers["X-ORVEN-Token"]
    preflight = client.options("/projects", headers={
        "Origin": origin, "Access-Control-Request-Method": "GET",
        "Access-Control-Request-Headers": "x-orven-token,x-orven-project"})
    assert (preflight.headers.get("access-control-allow-origin") == origin) is allowed
    assert (preflight.status_code == 200) is allowed
    # A refused request still says who may read it, so the page can tell 401 apart.
    refused = client.get("/projects", headers={"Origin": origin})
    assert refused.status_code == 401
    assert (refused.headers.get("access-control-allow-origin") == origin) is allowed


@pytest.mark.parametrize("host,status", [
    ("127.0.0.1:8000", 200), ("localhost:8000", 200), ("evil.example", 400),
    ("127.0.0.1.evil.example:8000", 400),
])
def test_requests_must_name_this_machine(client, host, status):
    # A site that re-points its own name at 127.0.0.1 sends that name as Host.
    assert client.get("/system/token", headers={"Host": host}).status_code == status


def test_peer_uid_reads_the_owner_of_the_client_socket(tmp_path):
    import os
    import socket
    from orven_backend.security import peer_uid
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen()
        with socket.create_connection(server.getsockname()) as conn:
            assert peer_uid(conn.getsockname(), server.getsockname()) == os.getuid()
    table = tmp_path / "tcp"
    table.write_text(
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
        "   0: 0100007F:D431 0100007F:1F40 01 00000000:00000000 00:00000000 00000000  1001 0 1\n")
    assert peer_uid(("127.0.0.1", 0xD431), ("127.0.0.1", 8000), str(table)) == 1001
    assert peer_uid(("127.0.0.1", 0xD432), ("127.0.0.1", 8000), str(table)) is None
    assert peer_uid(("testclient", 1), ("127.0.0.1", 8000), str(table)) is None

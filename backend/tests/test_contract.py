"""The rules every caller relies on: the session token, the reply envelope, the
Terms gate and the origins allowed to call."""

from __future__ import annotations

import re
import stat

import pytest
from fastapi.testclient import TestClient
from kit.client import Client

from orven_backend.api.route_table import route_table
from orven_backend.core.envelope import ENVELOPE_KEYS, failure_body, success_body
from orven_backend.runtime.replies import Failure, Success
from orven_backend.runtime.security import OPEN_ROUTES

# For the tests that only ask the application without the Terms and leave it as they
# found it: each takes the one the test before left, so that few of them start one.
answers_only = pytest.mark.seeded(reused=True)


def _concrete(path: str) -> str:
    """A path the router matches: each parameter filled with a plain value."""
    return re.sub(r"\{[^}]+\}", "x1", path)


# Every route the application serves, read from its route table so that a new route is
# covered without editing this list, plus a path nothing serves.
GUARDED = [(r["method"], _concrete(r["path"])) for r in route_table()
           if (r["method"], r["path"]) not in OPEN_ROUTES] + [("GET", "/no-such-route")]


def test_the_guarded_list_follows_the_route_table():
    assert ("POST", "/system/shutdown") in GUARDED and ("GET", "/projects") in GUARDED
    assert not {("GET", "/health"), ("GET", "/system/token")} & set(GUARDED)


@pytest.fixture(scope="module")
def tokenless(tmp_path_factory):
    """One application for the whole route walk, reached without the session token.
    Nothing may get through, so the walk cannot change what later cases see."""
    from orven_backend.core.settings import Settings
    from orven_backend.main import create_app
    app = create_app(Settings(data_dir=tmp_path_factory.mktemp("walk") / "orven_data",
                              check_token_peer=False, background=False))
    with Client(app, base_url="http://127.0.0.1:8000") as c:
        yield c, app.state.runtime


@pytest.mark.parametrize("method,path", GUARDED)
@pytest.mark.parametrize("token", [None, "wrong-token", ""])
def test_token_is_required_and_checked(tokenless, method, path, token):
    client, runtime = tokenless
    headers = {} if token is None else {"X-ORVEN-Token": token}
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


def test_the_framework_free_envelope_keeps_the_reply_models_shape():
    # The liveness answer and the start's stand-in build replies without the reply
    # models; the two must not drift apart.
    assert ENVELOPE_KEYS == set(Failure.model_fields) | set(Success.model_fields)
    assert Failure.model_validate(failure_body("Gone.", "gone")).detail == "Gone."
    assert Success.model_validate(success_body([1], total=1)).model_dump() == {
        "success": True, "data": [1], "total": 1}
    with pytest.raises(ValueError, match="error_code"):
        success_body(None, error_code="x")


# Each kind of failure a caller can meet, and what it answers.
FAILURES = [
    ("foreign host name", dict(method="GET", url="/projects", headers={"Host": "evil.example"}),
     400, "invalid_host"),
    ("no token", dict(method="GET", url="/projects", headers={"X-ORVEN-Token": ""}),
     401, "unauthorized"),
    ("terms not accepted", dict(method="POST", url="/projects", json={"name": "Trial"}),
     402, "terms_required"),
    ("unknown record", dict(method="GET", url="/projects/nope/datasets"),
     404, "project_not_found"),
    ("unknown path", dict(method="GET", url="/no-such-route"), 404, "not_found"),
    ("wrong method", dict(method="DELETE", url="/projects"), 405, "method_not_allowed"),
    ("wrong field type", dict(method="POST", url="/hints/dismiss", json={"ids": "x"}),
     422, "invalid_request"),
    ("unreadable body", dict(method="POST", url="/hints/dismiss", content=b"{ids",
                             headers={"Content-Type": "application/json"}),
     422, "invalid_request"),
    ("missing field", dict(method="POST", url="/system/shell-pid", json={}),
     422, "invalid_request"),
    ("refused by the handler", dict(method="POST", url="/legal/accept",
                                    json={"version": "1999-01", "age_confirmed": True}),
     422, "terms_version_mismatch"),
]


def assert_failure_shape(body: dict) -> None:
    assert set(body) == {"success", "error", "error_code", "detail"}
    Failure.model_validate(body)
    assert body["error"].strip()


@answers_only
@pytest.mark.parametrize("request_args,status,code",
                         [case[1:] for case in FAILURES], ids=[case[0] for case in FAILURES])
def test_every_failure_kind_answers_in_the_one_shape(client, request_args, status, code):
    reply = client.request(**request_args)
    assert reply.status_code == status
    body = reply.json()
    assert_failure_shape(body)
    assert body["error_code"] == code
    if status == 405:
        assert "GET" in reply.headers["allow"]


@answers_only
def test_success_replies_have_the_declared_shape(client):
    for path in ("/projects", "/legal/status", "/health", "/settings/templates"):
        body = client.get(path).json()
        assert Success.model_validate(body).data is not None, path


@answers_only
def test_a_refused_request_names_the_fields_but_never_repeats_the_input(client):
    secret = "private-note-4711"
    reply = client.post("/hints/dismiss", json={"ids": [{"text": secret}] * 500})
    assert reply.status_code == 422
    assert secret not in reply.text
    body = reply.json()
    assert_failure_shape(body)
    assert 0 < len(body["detail"]) <= 20
    assert body["detail"][0]["loc"] == ["body", "ids", 0]
    assert body["error"].startswith("ids.0: ") and body["error"].endswith("and 480 more problems")


def test_an_unexpected_error_answers_500_without_its_inner_text(app, client):
    def boom():
        raise RuntimeError("secret path /home/someone/data.csv")

    app.router.add_api_route("/test-only/boom", boom)
    # A second client on the running application (no second start-up), which hands
    # back the 500 reply instead of raising the error into the test.
    loose = TestClient(app, base_url="http://127.0.0.1:8000", raise_server_exceptions=False)
    reply = loose.get("/test-only/boom", headers={"X-ORVEN-Token": client.headers["X-ORVEN-Token"],
                                                  "Origin": "orven://localhost"})
    assert reply.status_code == 500
    assert_failure_shape(reply.json())
    assert reply.json()["error_code"] == "internal" and "secret" not in reply.text
    # Labelled for the page like every other reply, so the page reads the failure
    # instead of meeting a network error.
    assert reply.headers["access-control-allow-origin"] == "orven://localhost"
    assert "X-ORVEN-Total-Rows" in reply.headers["access-control-expose-headers"]
    assert reply.headers["content-type"] == "application/json"


@answers_only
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


@answers_only
@pytest.mark.parametrize("body,code", [
    ({"version": "1999-01", "age_confirmed": True}, "terms_version_mismatch"),
    ({"version": "2026-01", "age_confirmed": False}, "age_not_confirmed"),
])
def test_terms_acceptance_is_refused_when_incomplete(client, body, code):
    reply = client.post("/legal/accept", json=body)
    assert reply.status_code == 422 and reply.json()["error_code"] == code
    assert client.get("/legal/status").json()["accepted"] is False


@answers_only
@pytest.mark.parametrize("origin,allowed", [
    ("orven://localhost", True),
    # The development server's origin is admitted only in a development run.
    ("http://localhost:5173", False),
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


@pytest.mark.parametrize("setting,origins", [
    (None, ("orven://localhost",)),
    ("http://localhost:5173", ("orven://localhost", "http://localhost:5173")),
    (" http://127.0.0.1:5173/ , http://localhost:5173,http://localhost:5173",
     ("orven://localhost", "http://127.0.0.1:5173", "http://localhost:5173")),
    # Only origins on this computer are taken, whatever the setting says.
    ("https://example.com,http://localhost.evil.example:5173,*,null,http://localhost:5173/x",
     ("orven://localhost",)),
])
def test_development_origins_come_only_from_the_setting(tmp_path, setting, origins):
    from orven_backend.core.settings import Settings
    env = {"ORVEN_DATA_DIR": str(tmp_path)}
    if setting is not None:
        env["ORVEN_ALLOWED_ORIGINS"] = setting
    chosen = Settings.from_env(env)
    assert chosen.allowed_origins == origins
    if setting == "http://localhost:5173":
        from fastapi.testclient import TestClient

        from orven_backend.main import create_app
        dev = Settings(data_dir=tmp_path / "dev", check_token_peer=False,
                       allowed_origins=chosen.allowed_origins)
        with TestClient(create_app(dev), base_url="http://127.0.0.1:8000") as c:
            reply = c.options("/projects", headers={
                "Origin": setting, "Access-Control-Request-Method": "GET"})
        assert reply.headers.get("access-control-allow-origin") == setting


@answers_only
@pytest.mark.parametrize("host,status", [
    ("127.0.0.1:8000", 200), ("localhost:8000", 200), ("LOCALHOST", 200), ("evil.example", 400),
    ("127.0.0.1.evil.example:8000", 400), ("localhost.:8000", 400), ("[::1]:8000", 400),
    ("127.0.0.1:8000:80", 400), ("", 400),
])
def test_requests_must_name_this_machine(client, host, status):
    # A site that re-points its own name at 127.0.0.1 sends that name as Host.
    assert client.get("/system/token", headers={"Host": host}).status_code == status


def test_peer_uid_reads_the_owner_of_the_client_socket(tmp_path):
    import os
    import socket

    from orven_backend.runtime.security import peer_uid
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

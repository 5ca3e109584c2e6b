"""Request bodies: their size per route, and numbers and text JSON does not allow."""

from __future__ import annotations

import json

import pytest

from orven_backend.runtime.request_guard import DEFAULT_BODY_LIMIT, body_limit, json_problem

# The refusals change nothing (the tests check so): the module's tests share one
# application, but for the one whose request is taken.
pytestmark = pytest.mark.shared_app


def post_raw(client, path: str, body: bytes, content_type: str = "application/json"):
    return client.post(path, content=body, headers={"Content-Type": content_type})


@pytest.mark.parametrize("body", [
    b'{"ids": [NaN]}',
    b'{"ids": ["a"], "x": Infinity}',
    b'{"ids": ["a"], "x": -Infinity}',
    b'{"ids": ["\\ud800"]}',
    b'{"ids": ["ok\\udfffok"]}',
    b'{"\\udc00": 1, "ids": []}',
    b'{"ids": ["\xff\xfe"]}',
    b'{"ids": ' + b"[" * 100_000 + b"]" * 100_000 + b"}",
])
def test_numbers_and_text_json_does_not_allow_get_422_and_change_nothing(client, body):
    reply = post_raw(client, "/hints/dismiss", body)
    assert reply.status_code == 422, reply.text
    assert reply.json()["success"] is False
    assert client.get("/hints/dismissed").json()["data"]["dismissed"] == []


@pytest.mark.shared_app(False)
def test_a_surrogate_pair_is_a_character_and_passes(client):
    reply = post_raw(client, "/hints/dismiss", b'{"ids": ["\\ud83d\\ude00 tour"]}')
    assert reply.status_code == 200
    assert reply.json()["data"]["dismissed"] == ["\U0001F600 tour"]


@pytest.mark.parametrize("path,body", [
    ("/telemetry/event", {"event_name": "opened", "payload": {"x": "y" * 5000}}),
    ("/hints/dismiss", {"ids": ["h" * 201]}),
    ("/settings/release-notes/installed", {"version": "1.0", "notes": "n" * 100_001}),
])
def test_string_fields_have_length_limits_and_the_refusal_does_not_echo(client, path, body):
    reply = client.post(path, json=body)
    assert reply.status_code == 422
    # The reply names the field, never the value sent.
    assert len(reply.text) < 2000


@pytest.mark.parametrize("path,chunked", [("/hints/dismiss", False), ("/hints/dismiss", True),
                                          ("/telemetry/event", False)])
def test_bodies_over_the_cap_get_413(client, path, chunked):
    big = json.dumps({"ids": ["x" * 100] * (DEFAULT_BODY_LIMIT // 100)}).encode()
    if chunked:
        reply = client.post(path, content=iter([big[i:i + 65536] for i in range(0, len(big), 65536)]),
                            headers={"Content-Type": "application/json"})
    else:
        reply = post_raw(client, path, big)
    assert reply.status_code == 413
    assert reply.json()["error_code"] == "body_too_large"
    assert client.get("/hints/dismissed").json()["data"]["dismissed"] == []


@pytest.mark.parametrize("path,large", [
    ("/janitor/upload", True), ("/janitor/upload-fixedwidth", True),
    ("/files/abc/refresh-upload", True), ("/system/upload-temp", True),
    ("/janitor/upload/confirm-replace", False), ("/projects", False), ("/janitor/uploadx", False),
])
def test_only_file_uploads_take_large_bodies(path, large):
    assert (body_limit(path) > DEFAULT_BODY_LIMIT) is large


@pytest.mark.parametrize("text,fine", [
    ('{"a": [1, 2.5e300, "x"]}', True), ("not json at all", True), ('{"a": NaN}', False),
    ('["\\ud800\\udc00"]', True), ('["\\udc00\\ud800"]', False),
])
def test_the_json_check_on_its_own(text, fine):
    assert (json_problem(text.encode()) is None) is fine
